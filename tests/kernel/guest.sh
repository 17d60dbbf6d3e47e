#!/bin/bash
# The guest side of the kernel stage (scripts/kernel-test): runs as the test
# machine's only program, as root, with the host's root read-only under a
# tmpfs overlay.   guest.sh SOURCE_DIR BUILD_DIR OUT_DIR
# OUT_DIR/expected holds what the same commands gave through umockdev on the
# host; the logs of this run are copied to OUT_DIR at the end.
set -u
src="$1"; build="$2"; out="$3"
work=/tmp/kernel-test
mkdir -p "$work"
source "$src/tests/kernel/guest-lib.sh"
source "$src/tests/kernel/guest-cost.sh"
exp="$out/expected"
source "$out/programs.sh"   # where the build tree keeps vantrel, Vantrel_Tool and the helpers
printer_runs=0
export VANTREL_TRACE=1   # the USB trace on standard error: one claim per user action
echo "guest: up after $(cut -d' ' -f1 /proc/uptime) s"

# The logs to OUT_DIR, and the outcome.
finish_guest() {
    stop_printer
    kill "$event_pid" 2>/dev/null
    echo "coalesced reads at the gadget (per printer run):"; sed 's/^/    /' "$work/coalescing.txt"
    cp -r "$work"/. "$out"/ 2>/dev/null
    cp "$events" "$out/uevents.log"
    echo "guest: $failures failure(s) after $(cut -d' ' -f1 /proc/uptime) s"
    [ "$failures" = 0 ]
}

start_event_log
make_gadget
plug || exit 1
start_printer
if [ "${VT_CASES:-all}" = sharing ]; then   # only the cases beside other users of the printer
    source "$src/tests/kernel/guest-sharing.sh"
    finish_guest
    exit
fi
if [ "${VT_CASES:-all}" = cost ]; then   # only the figures of what a request costs, locally and over USB/IP
    start_printer --extra-lines 1500
    cost_figure bench ""
    share_over_usbip
    start_printer --extra-lines 100
    cost_figure usbip-bench " over USB/IP" --printer "$remote"
    finish_guest
    exit
fi
if [ "${VT_CASES:-all}" = provision ]; then   # only provisioning from a plan
    cd "$work" && action backup 0 "$vantrel" backup office.bk
    source "$src/tests/kernel/guest-provision.sh"
    finish_guest
    exit
fi
if [ "${VT_CASES:-all}" = hotplug ]; then   # only the cases of the printer plugged in and out
    source "$src/tests/kernel/guest-hotplug.sh"
    finish_guest
    exit
fi

# --- list, info, backup, restore, set: the bytes and the outcome ---------------
action list 0 "$vantrel" list --json
usblp_moved list 0
same_file "$work/list.out" "$exp/list.json" "list --json names the printer as through umockdev"
# The probe takes the device ID from usblp's copy (sysfs ieee1284_id), which
# usblp reads with GET_DEVICE_ID at bind. The gadget answers with its
# pnp_string's length as the length prefix and only that many bytes in all
# (the string carries two bytes of padding), and usblp ends its copy where the
# prefix says: the pnp_string less its last two bytes, with no line break.
pnp_length="$(cat "$gadget/functions/printer.usb0/pnp_string" | tr -d '\n' | wc -c)"
"$gadget_printer" --pnp-string | head -c $((pnp_length - 2)) >"$work/device-id.expected"
cat "/sys/bus/usb/devices/$iface/ieee1284_id" >"$work/device-id.sysfs"   # whole: sysfs gives every file one size
echo "usblp: device file $(ls "/sys/bus/usb/devices/$iface/usbmisc"), ieee1284_id $(wc -c <"$work/device-id.sysfs") bytes"
same_file "$work/device-id.sysfs" "$work/device-id.expected" \
    "usblp's copy of the device ID is the pnp_string less its last two bytes"
grep -q "^usb: kernel-device-id usb:$iface asked 0 got $((pnp_length - 2)) LIBUSB_SUCCESS" "$work/list.err" \
    && pass "the probe takes the device ID from usblp's copy, whole ($((pnp_length - 2)) bytes)" \
    || fail "the probe did not take the $((pnp_length - 2))-byte device ID from usblp's copy"

mark=$(wire_lines)
action info 0 "$vantrel" info --json
usblp_moved info 1
same_file "$work/info.out" "$exp/info.json" "info --json: the printer's values"
sed -n "$((mark + 1)),\$p" "$wire" >"$work/info.wire"
same_file "$work/info.wire" "$exp/info.wire" "info: every OUT transfer as through umockdev"

cd "$work"
action backup 0 "$vantrel" backup office.bk
usblp_moved backup 1
same_file "$work/office.bk" "$exp/office.bk" "backup: the same file"

mark=$(wire_lines)
action restore 0 "$vantrel" restore office.bk
usblp_moved restore 2
same_file "$work/restore.out" "$exp/restore.out" "restore: its message"
sed -n "$((mark + 1)),\$p" "$wire" >"$work/restore.wire"
same_file "$work/restore.wire" "$exp/restore.wire" "restore: every OUT transfer"

head -c 100 "$work/office.bk" >"$work/cut.bk"
mark=$(wire_lines)
action restore-damaged 2 "$vantrel" restore cut.bk
grep -q "Serialize error" "$work/restore-damaged.err" || fail "restore of a damaged file: no Serialize error"
[ "$(wire_lines)" = "$mark" ] && [ "$unbinds" = 0 ] && pass "a damaged file is refused with nothing sent" \
    || fail "a damaged file sent something or touched the driver"

mark=$(wire_lines)
action set 0 "$vantrel" set --ip 192.168.0.20 --gateway 192.168.0.1
usblp_moved set 1
same_file "$work/set.out" "$exp/set.out" "set: its message"
sed -n "$((mark + 1)),\$p" "$wire" >"$work/set.wire"
same_file "$work/set.wire" "$exp/set.wire" "set: every OUT transfer"
action info-after-set 0 "$vantrel" info --json
grep -q '"ip_address": "192.168.0.20"' "$work/info-after-set.out" && pass "set: the printer holds the new address" \
    || fail "set: the new address did not arrive"

source "$src/tests/kernel/guest-provision.sh"

# --- captures of the bus by usbmon, made with tcpdump ---------------------------
# The host replays each through umockdev after the run (scripts/kernel-test).
usbmon_bus="$(cat "/sys/bus/usb/devices/${iface%%:*}/busnum")"
# captured NAME EXPECTED_EXIT COMMAND...: the action, with tcpdump capturing
# the printer's bus into $work/NAME.pcap from before it starts until after
# usblp took the printer back.
captured() {
    local name="$1" capture_pid deadline=$((SECONDS + 20))
    tcpdump -i "usbmon$usbmon_bus" -U -Z root -w "$work/$name.pcap" 2>"$work/$name.tcpdump" &
    capture_pid=$!
    until grep -q "listening on" "$work/$name.tcpdump"; do
        [ $SECONDS -lt $deadline ] || { fail "$name: tcpdump did not start"; cat "$work/$name.tcpdump"; break; }
        sleep 0.05
    done
    action "$@"
    kill -INT "$capture_pid"
    wait "$capture_pid"
    echo "$name: $(grep -o '[0-9]* packets captured' "$work/$name.tcpdump")"
}
start_printer
captured usbmon-info 0 "$vantrel" info --json
same_file "$work/usbmon-info.out" "$exp/info.json" "info under tcpdump: the printer's values"
captured usbmon-backup 0 "$vantrel" backup usbmon.bk
same_file "$work/usbmon.bk" "$exp/office.bk" "backup under tcpdump: the same file"

# --- the window program's start-up read ----------------------------------------
if [ "${VT_CASES:-all}" != nogui ]; then
    start_printer
    mark=0
    action window 0 xvfb-run -a -s "-screen 0 1280x1024x24" bash "$src/tests/kernel/window-startup.sh" \
        "$vantrel_tool" "$work/window.png"
    usblp_moved window 1
    sed 's/^/    /' "$work/window.out"
    cp "$wire" "$work/window.wire"
    same_file "$work/window.wire" "$exp/info.wire" "window: the start-up read's OUT transfers"
fi

# --- a record whose payload is 512 bytes: a zero-length packet follows ---------
start_printer --first-line-bytes 512
action zlp 0 "$vantrel" info --json
grep -q "\"$(printf 'L%.0s' $(seq 512))\"" "$work/zlp.out" && pass "a 512-byte record arrives whole" \
    || fail "the 512-byte record did not arrive"
# The trace's IN transfers: the 512-byte payload, then the zero-length packet.
grep 'usb: bulk-in' "$work/zlp.err" | grep -A1 ' asked 512 got 512 ' | head -n 2 | sed 's/^/    /'
zero_reads="$(grep 'usb: bulk-in' "$work/zlp.err" | grep -A1 ' asked 512 got 512 ' | grep -c ' got 0 LIBUSB_SUCCESS')"
[ "$zero_reads" -ge 1 ] && pass "a zero-length packet follows the 512-byte payload; the next read gets it and reads again" \
    || fail "no zero-length read after the 512-byte payload"

# --- the driver left as found, when nobody had bound it ------------------------
start_printer
echo -n "$iface" >/sys/bus/usb/drivers/usblp/unbind
action info-unbound 0 "$vantrel" info --json
[ "$binds" = 0 ] && [ "$(driver_of_interface)" = none ] && pass "usblp not bound by us when it was not bound" \
    || fail "usblp was bound by the program"
echo -n "$iface" >/sys/bus/usb/drivers/usblp/bind

# --- printing through usblp between two actions --------------------------------
stop_printer
head -c 100000 /dev/urandom >"$work/job.bin"
timeout 20 head -c 100000 /dev/g_printer0 >"$work/job.got" &
reader=$!
sleep 0.5
timeout 20 cp "$work/job.bin" /dev/usb/lp0 || fail "printing to /dev/usb/lp0 failed"
wait "$reader"
same_file "$work/job.got" "$work/job.bin" "a print job through /dev/usb/lp0 reaches the gadget byte-exact"
start_printer
action list-after-print 0 "$vantrel" list
usblp_moved list-after-print 0

# --- unplugged in the middle of an action, then plugged in again ---------------
# The printer side lets go of /dev/g_printer0 before the controller is
# unplugged: the 6.1 gadget frees its device at the unplug even while it is
# open, and closing it afterwards corrupts the kernel's lists (a kernel BUG).
start_printer --extra-lines 4000
"$vantrel" info >"$work/unplug.out" 2>"$work/unplug.err" &
pid=$!
# Cut while the long error log is being read: its command is in the wire log.
error_log_command="$(printf 'SPI_GET_ERROR_LOG_DATA' | od -An -tx1 | tr -d ' \n')"
until grep -q "$error_log_command" "$wire" 2>/dev/null || ! kill -0 $pid 2>/dev/null; do sleep 0.05; done
sleep 1
kill -0 $pid 2>/dev/null || fail "unplug: the read ended before the unplug"
stop_printer
mark="$(wc -l <"$events")"
cut_at=$(now_ms)
unplug
for _ in $(seq 100); do kill -0 $pid 2>/dev/null || break; sleep 0.05; done
if kill -0 $pid 2>/dev/null; then kill -9 $pid; fail "unplug: the program did not end within 5 s"; fi
code=0; wait $pid || code=$?
ended_ms=$(($(now_ms) - cut_at))
echo "unplug: ended $ended_ms ms after the unplug with exit $code; stderr:"; sed 's/^/    /' "$work/unplug.err" | head -n 8
# Exit 3 when a request of the action found the printer gone. The transfer
# under way at the unplug ends with an I/O error, and when the kernel's removal
# of the device lags, the stop after it fails the same way: exit 1 then.
case "$code" in 1|3) code_ok=1 ;; *) code_ok="" ;; esac
[ -n "$code_ok" ] && [ "$ended_ms" -le 5000 ] && pass "unplug: exit $code within 5 s" || fail "unplug: exit $code after $ended_ms ms"
grep -q "^  text:  === .*===" "$work/unplug.err" && pass "unplug: the transport's failure text" \
    || fail "unplug: no failure text"
grep -qE "^  cause: (the printer is gone .*LIBUSB_ERROR_NO_DEVICE|the bulk (IN|OUT) transfer failed .*LIBUSB_ERROR_IO)" "$work/unplug.err" \
    && pass "unplug: the cause" || fail "unplug: no cause"
# A request, not the release: the release at the end answers "no device" once
# the removal has caught up, whichever way the requests ended.
{ [ "$code" = 3 ] || ! awk '!/^usb: release / && /LIBUSB_ERROR_NO_DEVICE/ { gone = 1 } END { exit !gone }' "$work/unplug.err"; } \
    && pass "unplug: exit 3 whenever a request found the printer gone" \
    || fail "unplug: a request found the printer gone, exit $code"
sleep 0.3
read -r unbinds binds < <(usblp_events "$mark" usbfs)
echo "usblp unplug: unbind $unbinds bind $binds" | tee -a "$work/usblp-counts.txt"
[ "$binds" = 0 ] && pass "unplug: nothing bound usblp to the departing device" \
    || fail "unplug: usblp bound to the departing device"
start_printer
plug && action info-replugged 0 "$vantrel" info --json
grep -q '"model": "Vantrel LX-4200"' "$work/info-replugged.out" && pass "plugged in again: an action succeeds"

# --- the figure: per request, the program next to a minimal libusb client -------
start_printer --extra-lines 1500
cost_figure bench ""

# --- plugged in and out while vantrel and the window follow the printer ------------
source "$src/tests/kernel/guest-hotplug.sh"

# --- beside a print job, the printing system, and USB/IP --------------------------
source "$src/tests/kernel/guest-sharing.sh"
finish_guest
