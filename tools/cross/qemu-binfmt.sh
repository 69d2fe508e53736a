# Sourced by the scripts that let this machine run the Wine of another
# architecture: the kernel cannot execute those Linux programs itself, so
# their ELF files are handed to qemu-user through binfmt_misc, with the
# fix-binary flag F (the interpreter is opened once, at registration). The
# registration is kernel state and lasts until reboot, across shells and
# sessions: an existing one with the right interpreter is kept while the
# given check passes. Fails, saying why, when refused.
#
#   register_qemu SCRIPT ARCH REGISTRATION CHECK [ARGS...]
#
# ARCH names both the entry (qemu-ARCH) and the interpreter
# (/usr/bin/qemu-ARCH, from qemu-user of bookworm-backports); REGISTRATION is
# the line written, as literal text, to binfmt_misc's register file.
register_qemu() {
    local script=$1 name=qemu-$2 registration=$3
    shift 3
    local binfmt=/proc/sys/fs/binfmt_misc
    local entry=$binfmt/$name interpreter=/usr/bin/$name
    if [ -f "$entry" ] && grep -qx "interpreter $interpreter" "$entry" && "$@" >/dev/null 2>&1; then
        return 0
    fi
    [ -x "$interpreter" ] || { echo "$script: $interpreter is missing (install qemu-user from bookworm-backports)"; return 1; }
    if [ ! -e "$binfmt/register" ]; then
        mount -t binfmt_misc binfmt_misc "$binfmt" 2>/dev/null || { echo "$script: cannot mount binfmt_misc"; return 1; }
    fi
    # Debian's qemu-user-static 7.2 registers itself too, and is far too slow.
    if [ -f "$entry" ]; then
        echo -1 >"$entry" 2>/dev/null || { echo "$script: cannot remove the old $entry"; return 1; }
    fi
    printf '%s\n' "$registration" >"$binfmt/register" 2>/dev/null ||
        { echo "$script: binfmt_misc registration refused"; return 1; }
    "$@" >/dev/null 2>&1 || { echo "$script: registered, but the check still fails: $*"; return 1; }
}
