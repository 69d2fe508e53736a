# Sourced by scripts/install-toolchain and by the scripts that set up and
# run arm64 Wine and Wine 10. What the project keeps once per machine goes in
# one cache folder: the C and C++ runtime of the ARM64 test programs
# (tools/cross/arm64-runtime), arm64 Wine's loader and server, unpacked from
# wine64:arm64 at the version of the installed libwine:arm64 (installing
# wine64:arm64 would replace the amd64 wine64), and the Debian 13 tree that
# holds Wine 10 (tools/cross/wine10-tree).
zelb_cache=${ZELB_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/zelb-import}

# The folder of the unpacked wine64:arm64 that matches libwine:arm64; fails
# when libwine:arm64 is not installed.
arm64_wine_dir() {
    local version
    version=$(dpkg-query -W -f='${Version}' libwine:arm64 2>/dev/null) || return 1
    echo "$zelb_cache/wine64-arm64-$version"
}

# The folder of the ARM64 runtime (tools/cross/arm64-runtime), named by the
# versions of its two source packages: mingw-w64's, of the installed
# headers, and llvm-toolchain-16's, of the installed clang-16. The epoch's
# colon would make a poor file name.
arm64_runtime_dir() {
    local mingw llvm
    mingw=$(dpkg-query -W -f='${source:Version}' mingw-w64-common) || return 1
    llvm=$(dpkg-query -W -f='${source:Version}' clang-16) || return 1
    echo "$zelb_cache/aarch64-w64-mingw32-$mingw-llvm-${llvm//:/_}"
}

# The Debian 13 tree that holds Wine 10 for x64, x86 and ARM64
# (tools/cross/wine10-tree), named by the version of its wine64: the newest
# there is. Fails when there is none.
wine10_tree_prefix=debian13-wine-x64-x86-arm64-
wine10_tree_dir() {
    local tree
    tree=$(printf '%s\n' "$zelb_cache/$wine10_tree_prefix"10.* | sort -V | tail -n 1)
    [ -d "$tree" ] && echo "$tree"
}

# The Debian mirror this machine's apt already uses, which the project's own
# apt sources and the Debian trees reuse; nothing when it has none.
debian_mirror() { debian_suite_mirrors | awk 'NR == 1 { print $1 }'; }

# Each Debian mirror this machine's apt uses, with a suite it serves from
# it, as "URI SUITE" lines: from the deb entries of debian.sources (the
# archive and the security archive are stanzas of their own), else of
# sources.list.
debian_suite_mirrors() {
    local list=/etc/apt/sources.list.d/debian.sources
    if [ -f "$list" ]; then
        awk 'BEGIN { RS = ""; FS = "\n" }
            { types = uris = suites = ""
              for (i = 1; i <= NF; i++) {
                  if ($i ~ /^Types:/) types = substr($i, 7)
                  else if ($i ~ /^URIs:/) uris = substr($i, 6)
                  else if ($i ~ /^Suites:/) suites = substr($i, 8)
              }
              if (types !~ /(^|[ \t])deb([ \t]|$)/) next
              n = split(uris, uri, /[ \t]+/); m = split(suites, suite, /[ \t]+/)
              for (j = 1; j <= n; j++) for (k = 1; k <= m; k++) if (uri[j] != "" && suite[k] != "") print uri[j], suite[k] }' "$list"
    elif [ -f /etc/apt/sources.list ]; then
        # deb [OPTIONS] URI SUITE COMPONENT...
        awk '$1 == "deb" { i = 2; if ($i ~ /^\[/) { while (i < NF && $i !~ /\]$/) i++; i++ } print $i, $(i + 1) }' /etc/apt/sources.list
    fi
}
