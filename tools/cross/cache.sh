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
# apt sources and the Wine 10 tree reuse; nothing when it has none.
debian_mirror() {
    local uri
    uri=$(awk '/^URIs:/ {print $2; exit}' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)
    [ -n "$uri" ] || uri=$(awk '/^deb / {print $2; exit}' /etc/apt/sources.list 2>/dev/null || true)
    echo "$uri"
}
