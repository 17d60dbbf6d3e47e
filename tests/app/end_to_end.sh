#!/usr/bin/env bash
# The real program end to end: Vantrel_Tool under Xvfb, talking libusb to the
# emulated printer that vantrel-usb-printer presents through umockdev.
#   end_to_end.sh VANTREL_TOOL LAUNCHER
# Checks the bytes of the start-up read on the wire and a clean exit, that a
# recording of it plays back to the same window, and that
# without a printer the program ends with code 0 and never opens its window.
# Exits 77 (skipped) when the launcher or the X tools are not there.
set -u
exe="$1"
launcher="${2:-}"

source "$(dirname "$0")/../support/xvfb-test.sh"
require_launcher "$launcher"
under_xvfb "$0" "$@"

make_work_folder

hex_of() { printf '%b' "$1" | od -An -tx1 -v | tr -d ' \n'; echo; }

# startup_read NAME LAUNCHER_OPTIONS... -- PROGRAM_OPTIONS...: the start-up
# read through the launcher, the main window shot into $work/NAME.png and
# closed; the output in $work/NAME-run.log.
startup_read() {
    local name="$1"
    shift
    local launcher_options=()
    while [ "$1" != -- ]; do launcher_options+=("$1"); shift; done
    shift
    "$launcher" "${launcher_options[@]}" -- "$exe" "$@" >"$work/$name-run.log" 2>&1 &
    pid=$!
    if box="$(wait_window '^Vantrel_Tool$' 60)"; then
        press_to_close "$box" Return
        if main="$(wait_window '^RozovarEder_Iviri$' 120)"; then
            import -window "$main" "$work/$name.png" 2>/dev/null
            press_to_close "$main" Escape
        else
            fail "$name: the main window did not open"
        fi
    else
        fail "$name: the start-up message did not appear"
    fi
    wait_exit "$pid" 30
    [ "$status" = 0 ] || fail "$name: exit status $status"
}

# --- a printer that answers --------------------------------------------------
startup_read run --wire-log "$work/wire.log" --usb-report "$work/usb.txt" -- --record "$work/run.pcap"

{
    hex_of '\x1bwMAASTART'
    hex_of 'Flash_Vantrel_Tool("GET_IP_Address",0,"1")\n'
    hex_of 'Flash_Vantrel_Tool("GET_Gateway",0,"1")\n'
    hex_of 'Flash_Vantrel_Tool("GET_SerialNumber",0,"1")\n'
    hex_of 'SPI_GET_SYSTEM_DATA()\n'
    hex_of 'SPI_GET_NETWORK_CONFIG_DATA()\n'
    hex_of 'SPI_GET_SUPPLIES_DATA()\n'
    hex_of 'SPI_GET_ERROR_LOG_DATA()\n'
    hex_of 'GhostRead()\n'
    hex_of 'MAA-STOP\n'
} >"$work/expected.log"
if ! diff -u "$work/expected.log" "$work/wire.log"; then
    fail "the start-up read on the wire differs (expected - / seen +)"
fi
# The probe reads the device ID from the kernel driver's copy and takes
# nothing; the start-up read is one claim with one kernel-driver detach and
# re-attach; no control request; the kernel driver holds the printer again
# once the program has ended.
printf 'detaches 1\nreattaches 1\nclaims 1\nreleases 1\nset-interface 0\ncontrol 0\nkernel-driver bound\n' \
    >"$work/usb-expected.txt"
if ! diff -u "$work/usb-expected.txt" "$work/usb.txt"; then
    fail "the run's USB operations differ (expected - / seen +)"
fi

# --- the recorded start-up read, played back --------------------------------------
# The replayed printer gets the same requests and gives the same answers, as
# the two captures show them, and the window shows the same.
startup_read replay --replay "$work/run.pcap" --wire-log "$work/replay.log" -- --record "$work/replay.pcap"
cmp -s "$work/wire.log" "$work/replay.log" || fail "played back, the start-up read sent other requests"
if command -v tshark >/dev/null; then
    for capture in run replay; do
        tshark -r "$work/$capture.pcap" -T fields -e usb.endpoint_address -e usb.capdata 2>/dev/null \
            | awk -F'\t' '$2 != ""' >"$work/$capture.payloads"
    done
    [ -s "$work/run.payloads" ] && cmp -s "$work/run.payloads" "$work/replay.payloads" \
        || fail "tshark shows other payloads in the replayed start-up read"
fi
[ "$(compare -metric AE "$work/run.png" "$work/replay.png" null: 2>&1)" = 0 ] \
    || fail "played back, the main window shows something else"

# --- no printer ------------------------------------------------------------------
"$launcher" --wire-log "$work/silent.log" --no-printer -- "$exe" >"$work/silent-run.log" 2>&1 &
pid=$!
if box="$(wait_window '^Vantrel_Tool$' 60)"; then
    press_to_close "$box" Return
else
    fail "no message without a printer"
fi
wait_exit "$pid" 30
[ "$status" = 0 ] || fail "without a printer: exit status $status"
if xdotool search --name '^RozovarEder_Iviri$' >/dev/null 2>&1; then
    fail "without a printer the main window appeared"
fi
[ ! -s "$work/silent.log" ] || fail "without a printer something was written"

# --- a printer that stops answering: the progress window shows, Cancel ends the read ---
# Request 3 is the first reply header of "GET_IP_Address": it would wait 10 s.
"$launcher" --silent-at 3 --wire-log "$work/cancel.log" --usb-report "$work/cancel-usb.txt" -- "$exe" \
    >"$work/cancel-run.log" 2>&1 &
pid=$!
if box="$(wait_window '^Vantrel_Tool$' 60)"; then
    press_to_close "$box" Return
    # The progress window carries the program's name too; it replaces the box.
    if progress="$(wait_window '^Vantrel_Tool$' 10 "$box")"; then
        [ -n "${VANTREL_SHOTS:-}" ] && import -window root "$VANTREL_SHOTS/progress-window.png" 2>/dev/null
        cancelled=$SECONDS
        press_to_close "$progress" Escape
        if main="$(wait_window '^RozovarEder_Iviri$' 8)"; then
            # Without Cancel the read alone would wait 10 s for the silent printer.
            [ $((SECONDS - cancelled)) -le 6 ] || fail "the main window came $((SECONDS - cancelled)) s after Cancel"
            press_to_close "$main" Escape
        else
            fail "after Cancel the main window did not open"
        fi
    else
        fail "no progress window at start-up"
    fi
else
    fail "the start-up message did not appear (silent printer)"
fi
wait_exit "$pid" 30
[ "$status" = 0 ] || fail "after Cancel: exit status $status"
# The read stopped at the unanswered request, and the stop tail still went out.
[ "$(tail -n1 "$work/cancel.log")" = "$(hex_of 'MAA-STOP\n')" ] || fail "after Cancel the stop tail did not go out last"
[ "$(wc -l <"$work/cancel.log")" = 3 ] || fail "after Cancel more than the start, one command and the stop went out"
grep -qx 'kernel-driver bound' "$work/cancel-usb.txt" || fail "after Cancel the kernel driver was not bound again"

# --- --printer names an interface that is not there: the first printer is not used ---
"$launcher" --wire-log "$work/chosen.log" -- "$exe" --printer usb:1-2:1.0 >"$work/chosen-run.log" 2>&1 &
pid=$!
if box="$(wait_window '^Vantrel_Tool$' 60)"; then
    press_to_close "$box" Return
else
    fail "no message for a chosen printer that is not there"
fi
wait_exit "$pid" 30
[ "$status" = 0 ] || fail "with a missing chosen printer: exit status $status"
[ ! -s "$work/chosen.log" ] || fail "with a missing chosen printer something was written"

if [ $failures -ne 0 ]; then
    echo "--- program output ---"
    cat "$work/run-run.log" "$work/replay-run.log" "$work/silent-run.log" "$work/cancel-run.log" "$work/chosen-run.log"
    exit 1
fi
echo "end to end: start-up read and clean exit as expected"
