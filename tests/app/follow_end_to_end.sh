#!/usr/bin/env bash
# The real window following its printer: Vantrel_Tool under Xvfb over libusb,
# its printer unplugged and plugged in again through the launcher's control
# FIFO (umockdev's uevents reach libusb's hotplug), and another printer
# plugged in beside it. Each event must show in the window; the time from the
# event to the window's notice and the window's CPU time over an idle minute
# are printed as figures.
#   follow_end_to_end.sh VANTREL_TOOL LAUNCHER
# VANTREL_IDLE_SECONDS sets the idle time (60); VANTREL_SHOTS a folder that
# gets the window's screenshots.
set -u
exe="$1"
launcher="${2:-}"

source "$(dirname "$0")/../support/xvfb-test.sh"
require_launcher "$launcher"
under_xvfb "$0" "$@"

make_work_folder
now_ms() { echo $(($(date +%s%N) / 1000000)); }
idle="${VANTREL_IDLE_SECONDS:-60}"
fifo="$work/control"
log="$work/run.log"

control() { timeout 20 bash -c 'echo "$2" >"$1"' _ "$fifo" "$1" || fail "the launcher did not take '$1'"; }

# Waits (at most 20 s) for a line of the window's standard error holding $2,
# timed from $1 (ms); prints the time it took.
notice_after() {
    local from="$1" text="$2" deadline=$((SECONDS + 20))
    until grep -qF "$text" "$log"; do
        if [ $SECONDS -ge $deadline ]; then
            fail "the window never said '$text'"
            return 1
        fi
        sleep 0.01
    done
    echo "figure: $3 -> the window says so: $(($(now_ms) - from)) ms"
}

shoot() { [ -n "${VANTREL_SHOTS:-}" ] && import -window "$main" "$VANTREL_SHOTS/$1.png" 2>/dev/null; true; }

"$launcher" --control "$fifo" --printers 1 -- "$exe" >"$log" 2>&1 &
pid=$!
status=""
if box="$(wait_window '^Vantrel_Tool$' 60)" && press_to_close "$box" Return &&
    main="$(wait_window '^RozovarEder_Iviri$' 120)"; then
    program="$(pgrep -n -x Vantrel_Tool)"
    ticks() { awk '{print $14 + $15}' "/proc/$program/stat"; }
    before="$(ticks)"
    sleep "$idle"
    used=$(($(ticks) - before))
    hz="$(getconf CLK_TCK)"
    echo "figure: the window idle for ${idle} s used $((used * 1000 / hz)) ms of CPU" \
         "($(awk -v t="$used" -v hz="$hz" -v s="$idle" 'BEGIN { printf "%.3f", 100 * t / hz / s }') %)"

    at="$(now_ms)"
    control "unplug 1"
    notice_after "$at" "was unplugged. Plug it in again to go on." "unplug"
    shoot printer-unplugged
    at="$(now_ms)"
    control "plug 1"
    notice_after "$at" "is back." "plug in again"
    at="$(now_ms)"
    control "plug 2"
    notice_after "$at" "Another printer arrived: Vantrel LX-4200 at usb:" "another printer"
    shoot printer-arrived
    press_to_close "$main" Escape || fail "the main window did not close"
else
    fail "the main window did not show"
fi
wait_exit "$pid" 30
[ "$status" = 0 ] || fail "the launcher ended with $status"
if [ "$failures" -gt 0 ]; then
    echo "--- the run's output:"
    cat "$log"
    exit 1
fi
echo "the window followed its printer"
