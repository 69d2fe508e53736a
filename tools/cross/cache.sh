# Sourced by the scripts that set up and run arm64 Wine. What the project
# keeps once per machine goes in one cache folder: the C and C++ runtime of
# the ARM64 test programs (tools/cross/arm64-runtime) and arm64 Wine's loader and
# server, unpacked from wine64:arm64 at the version of the installed
# libwine:arm64 (installing wine64:arm64 would replace the amd64 wine64).
zelb_cache=${ZELB_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/zelb-import}

# The folder of the unpacked wine64:arm64 that matches libwine:arm64; fails
# when libwine:arm64 is not installed.
arm64_wine_dir() {
    local version
    version=$(dpkg-query -W -f='${Version}' libwine:arm64 2>/dev/null) || return 1
    echo "$zelb_cache/wine64-arm64-$version"
}
