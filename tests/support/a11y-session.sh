# Sourced by the tests that read the program's accessibility tree: runs the
# calling script again inside a private session D-Bus, whose accessibility
# bus (at-spi2-core) starts on demand. Exits 77 (skipped) when the tools are
# missing.
# Usage: under_a11y_bus "$0" "$@"   (returns only when already inside)
under_a11y_bus() {
    local script="$1"
    shift
    if [ -n "${VANTREL_A11Y_BUS:-}" ]; then
        return 0
    fi
    if ! command -v dbus-run-session >/dev/null || [ ! -x /usr/libexec/at-spi-bus-launcher ] ||
        ! /usr/bin/python3 -c 'import pyatspi' 2>/dev/null; then
        echo "SKIP: dbus-run-session, at-spi2-core or python3-pyatspi is not installed"
        exit 77
    fi
    export VANTREL_A11Y_BUS=1
    # Qt's bridge and pyatspi both find the accessibility bus through the session bus.
    export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 NO_AT_BRIDGE=0
    exec dbus-run-session -- "$script" "$@"
}

# Runs a python driver of the program ($@) and exits with its status; on a
# failure prints the program's output, which the driver writes to
# $work/program.log.
run_driver() {
    /usr/bin/python3 "$@"
    local status=$?
    if [ $status -ne 0 ]; then
        echo "--- program output ---"
        cat "$work/program.log"
    fi
    exit $status
}
