# Sourced by scripts/kernel-test (bash, on the host) and by the machine's init
# (busybox sh): where the machine mounts file systems of its own over the
# host's root, and so which host paths it shows at their own place.

# Scratch space of the machine's own (tmpfs). A host folder below one of
# them that the machine needs (the checkout, the build tree) is carried over:
# bound from the host's view before the tmpfs hides it.
vt_guest_scratch="/tmp /run"
# The machine's own kernel file systems: nothing of the host's below them.
vt_guest_kernel="/proc /sys /dev"

# Why the machine cannot show PATH at the same path; prints nothing when it can.
vt_unseen_reason() {
    case "$1" in
        /*) ;;
        *) echo "$1 is not an absolute path"; return ;;
    esac
    case "$1" in
        *[[:space:]]*) echo "'$1' has a blank, which the kernel command line cannot carry"; return ;;
    esac
    for top in $vt_guest_kernel; do
        case "$1" in
            "$top" | "$top"/*) echo "$1 lies under $top, where the machine mounts its own"; return ;;
        esac
    done
}

# True when PATH lies in the machine's own scratch space.
vt_in_scratch() {
    for top in $vt_guest_scratch; do
        case "$1" in
            "$top" | "$top"/*) return 0 ;;
        esac
    done
    return 1
}
