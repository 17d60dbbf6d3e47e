#!/usr/bin/env bash
# The real program on a Wayland compositor: weston with its X11 backend inside
# Xvfb (which gives it a keyboard: xdotool types into weston's window, weston
# hands the keys to the focused Wayland window), the program with
# QT_QPA_PLATFORM=wayland. Start-up, the Backup and Restore page, Add to
# File (a dialog with its parent) and out, read through AT-SPI.
#   wayland_end_to_end.sh VANTREL_TOOL LAUNCHER
set -u
exe="$1"
launcher="${2:-}"
if ! command -v weston >/dev/null || [ ! -e /usr/lib/x86_64-linux-gnu/qt6/plugins/platforms/libqwayland-generic.so ]; then
    echo "SKIP: weston or qt6-wayland is not installed"
    exit 77
fi
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/../support/xvfb-test.sh"
require_launcher "$launcher"
source "$here/../support/a11y-session.sh"
under_xvfb "$0" "$@"
under_a11y_bus "$0" "$@"

work="$(mktemp -d)"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
weston --backend=x11-backend.so --socket=vantrel-wayland --idle-time=0 --width=1024 --height=768 \
    >"$work/weston.log" 2>&1 &
weston_pid=$!
trap 'kill $weston_pid 2>/dev/null; wait $weston_pid 2>/dev/null; rm -rf "$work"' EXIT
deadline=$((SECONDS + 60))   # weston's socket: generous on a loaded machine
until [ -S "$XDG_RUNTIME_DIR/vantrel-wayland" ] || [ $SECONDS -ge $deadline ]; do
    sleep 0.1
done
if [ ! -S "$XDG_RUNTIME_DIR/vantrel-wayland" ]; then
    echo "FAIL: weston did not start"
    cat "$work/weston.log"
    exit 1
fi
suppress_desktop_leaks "$work"
export HOME="$work" WAYLAND_DISPLAY=vantrel-wayland QT_QPA_PLATFORM=wayland
/usr/bin/python3 "$here/keyboard_run.py" "$exe" "$launcher" "$work" weston
status=$?
if grep -q 'could not connect to display\|Failed to create wl_display\|qt.qpa.plugin' "$work/program.log"; then
    echo "FAIL: the program did not run on Wayland"
    status=1
fi
if [ $status -ne 0 ]; then
    echo "--- program output ---"
    cat "$work/program.log"
    echo "--- weston ---"
    tail -n 30 "$work/weston.log"
fi
exit $status
