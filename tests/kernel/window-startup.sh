#!/bin/bash
# Inside the kernel stage's machine, under xvfb-run: starts Vantrel_Tool,
# answers its start-up message, waits for the main window after the start-up
# read, saves a screenshot and closes it.
#   window-startup.sh PROGRAM SHOT [--busy | --hold FILE]
# --busy: the printer is busy; the window asks whether to wait, answered No.
# --hold FILE: the main window stays open until FILE exists (10 minutes at
# most), while the caller acts on the printer.
set -u
source "$(dirname "$0")/../support/xvfb-test.sh"
# find_window NAME SECONDS [OTHER_THAN]: a visible window of that name.
find_window() {
    local deadline=$((SECONDS + $2)) id
    while [ $SECONDS -lt $deadline ]; do
        id="$(xdotool search --onlyvisible --name "$1" 2>/dev/null | grep -vx "${3:-}" | head -n1)"
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.3
    done
    return 1
}
"$1" &
pid=$!
box="$(find_window '^Vantrel_Tool$' 120)" || { echo "the start-up message did not appear"; kill $pid; exit 1; }
focus_window "$box"; xdotool key Return
if [ "${3:-}" = --busy ]; then
    question="$(find_window '^Vantrel_Tool$' 120 "$box")" || { echo "the busy question did not appear"; kill $pid; exit 1; }
    echo "asked whether to wait for the printer"
    focus_window "$question"; xdotool key Escape   # No: stop now
fi
main="$(find_window '^RozovarEder_Iviri$' 180)" || { echo "the main window did not open"; kill $pid; exit 1; }
echo "main window open"
if [ "${3:-}" = --hold ]; then
    deadline=$((SECONDS + 600))
    until [ -e "$4" ] || [ $SECONDS -ge $deadline ] || ! kill -0 $pid 2>/dev/null; do sleep 0.1; done
fi
sleep 1   # painted, for the screenshot only
import -window root "$2" 2>/dev/null || true
focus_window "$main"; xdotool key Escape
wait_exit $pid 30
echo "exit $status"
[ "$status" = 0 ]
