# Sourced by guest.sh: the program beside others that use the printer. A print
# job through the kernel printer driver's device file, the printing system's
# USB backend, and the printer exported over USB/IP (to this machine itself,
# over loopback) and imported again. Needs guest-lib.sh's helpers and
# guest.sh's variables; leaves the printer plugged in, usblp bound, and no
# USB/IP export or import.

export VANTREL_TRACE=1   # the figure before turned it off
job="$work/big-job.bin"
job_size=$((2 * 1024 * 1024))
job_hold=$((job_size - 512 * 1024))   # the printer side waits there until the case opens the gate
head -c "$job_size" /dev/urandom >"$job"
job_text="the printer is printing a job (the kernel printer driver has it open); /dev/usb/lp0 is held by"
backend=/usr/lib/cups/backend/usb

file_size() { stat -c %s "$1" 2>/dev/null || echo 0; }
has_bytes() { [ "$(file_size "$1")" -ge "$2" ]; }
# end_child PID SECONDS: waits for a child, killed after SECONDS; its exit status in $status.
end_child() {
    wait_for "$2" eval "! kill -0 $1 2>/dev/null" || kill -9 "$1" 2>/dev/null
    wait "$1"
    status=$?
}

# The printer side of a job named NAME: the gadget's device file read slowly
# into $work/NAME.got, held before the job's end until $work/NAME.gate exists.
start_job_reader() {
    sleep 0.5   # the printer side reads what the last action sent
    stop_printer
    rm -f "$work/$1.gate" "$work/$1.got"
    timeout 300 python3 "$src/tests/kernel/job-reader.py" /dev/g_printer0 "$work/$1.got" \
        "$job_size" "$job_hold" "$work/$1.gate" &
    reader_pid=$!
}
# finish_job NAME WRITER_PID WRITER: opens the gate, and checks that the
# writer ended well and the printer side got the job byte-exact.
finish_job() {
    touch "$work/$1.gate"
    end_child "$2" 120
    [ "$status" = 0 ] && pass "$1: $3 ended without an error" || fail "$1: $3 ended with status $status"
    end_child "$reader_pid" 30
    same_file "$work/$1.got" "$job" "$1: the job reached the printer whole"
    cmp -s "$work/$1.got" "$job" && rm -f "$work/$1.got"   # kept for the logs only when it differs
}

says_job() {
    grep -qF "$job_text dd (process $writer)" "$work/$1.err" && pass "$1: names the job and its writer" \
        || { fail "$1: does not say that dd (process $writer) is printing"; grep -v 'usb: ' "$work/$1.err" | head -n 5; }
}

# --- a print job through usblp: never cut ---------------------------------------
echo "sharing: a print job, after $(cut -d' ' -f1 /proc/uptime) s"
# One job through /dev/usb/lp0, written by dd, while the four commands run one
# after the other: it must be printing before the first starts and after the
# last ends, come through whole, and keep usblp bound all along.
start_job_reader print-job
mark_job="$(wc -l <"$events")"
dd if="$job" of=/dev/usb/lp0 bs=4096 2>"$work/print-job-dd.err" &
writer=$!
wait_for 30 has_bytes "$work/print-job.got" $((64 * 1024)) || fail "job: it did not start printing"
action job-list 0 "$vantrel" list --json
sed 's/"ready"/"busy"/' "$exp/list.json" >"$work/list-busy.json"
same_file "$work/job-list.out" "$work/list-busy.json" "job-list: the printer listed busy, with its device ID"
action job-info 3 "$vantrel" info
says_job job-info
action job-backup 3 "$vantrel" backup "$work/job.bk"
says_job job-backup
[ ! -e "$work/job.bk" ] && pass "job-backup: no file written" || fail "job-backup: a file was written"
if [ "${VT_CASES:-all}" != nogui ]; then
    action job-window 0 xvfb-run -a -s "-screen 0 1280x1024x24" bash "$src/tests/kernel/window-startup.sh" \
        "$vantrel_tool" "$work/job-window.png" --busy
    grep -ao 'asked whether[a-z ]*\|main window open\|the [a-z -]* did not [a-z ]*\|exit [0-9a-z]*' "$work/job-window.out" | sed 's/^/    /'
    grep -q 'usb: claim usb:1-1:1.0 .* LIBUSB_ERROR_BUSY' "$work/job-window.err" \
        && ! grep -q 'usb: claim .* LIBUSB_SUCCESS' "$work/job-window.err" \
        && pass "job-window: the start-up read was refused, the window asked whether to wait and opened" \
        || fail "job-window: the start-up read was not refused as busy"
fi
kill -0 "$writer" 2>/dev/null && pass "job: printing before the first command and after the last" \
    || fail "job: it ended before the commands did"
finish_job print-job "$writer" "its writer (dd)"
sleep 0.3
read -r unbinds binds < <(usblp_events "$mark_job" usblp)
[ "$unbinds$binds" = 00 ] && pass "job: usblp stayed bound all along" \
    || fail "job: usblp unbound $unbinds and bound $binds times during the job"

# --- the printing system's USB backend ---------------------------------------------
echo "sharing: the printing system's backend, after $(cut -d' ' -f1 /proc/uptime) s"
start_printer
uri="$("$backend" 2>"$work/cups-list.err" | sed -n 's/^direct \(usb:[^ ]*\) .*/\1/p' | head -n1)"
echo "cups: the backend finds $uri"
[ -n "$uri" ] || fail "cups: the backend finds no printer"
# It took the printer from usblp to read the device ID and gives it back.
wait_for 10 eval '[ "$(driver_of_interface)" = usblp ] && [ -e /dev/usb/lp0 ]' || fail "cups: usblp not bound again"
print_with_cups() { DEVICE_URI="$uri" "$backend" 1 root "$1" 1 "" "$job" 2>"$work/$1-cups.err" & }

# A job under way: the program says another program holds the printer.
start_job_reader cups-info
print_with_cups cups-info
cups_pid=$!
wait_for 30 has_bytes "$work/cups-info.got" $((64 * 1024)) || fail "cups-info: the job did not start printing"
action cups-info 3 "$vantrel" info
grep -q "cause: .*the printer is held by another program" "$work/cups-info.err" \
    && pass "cups-info: the printer is held by another program" \
    || { fail "cups-info: does not say another program holds the printer"; grep -v '^usb: ' "$work/cups-info.err" | head -n 5; }
kill -0 $cups_pid 2>/dev/null && pass "cups-info: the job was printing before and after" \
    || fail "cups-info: the job ended before the command did"
finish_job cups-info $cups_pid "the backend"

# A job sent during a backup: the backend waits and prints after it. The
# printer side stops answering first, so the backup holds the printer until
# the backend has said it waits; the backend is held in its wait until the
# printer side is ready for the job.
start_printer
wait_for 10 eval '[ "$(readlink /proc/$printer_pid/fd/* 2>/dev/null | grep -c g_printer0)" = 1 ]'
sleep 0.5
kill -STOP "$printer_pid"
"$vantrel" backup "$work/cups.bk" >"$work/cups-backup.out" 2>"$work/cups-backup.err" &
backup_pid=$!
wait_for 20 grep -q 'usb: claim .* LIBUSB_SUCCESS' "$work/cups-backup.err" || fail "cups-backup: the backup did not claim"
print_with_cups cups-backup
cups_pid=$!
# Within the backup's read time-out (10 s).
if wait_for 7 grep -q "Waiting for printer to become available" "$work/cups-backup-cups.err"; then
    pass "cups-backup: the backend waits for the printer"
else
    fail "cups-backup: the backend did not wait"
fi
kill -STOP $cups_pid
kill -CONT "$printer_pid"
end_child $backup_pid 60
[ "$status" = 0 ] && pass "cups-backup: the backup ended well" || { fail "cups-backup: exit $status"; tail -n 5 "$work/cups-backup.err"; }
same_file "$work/cups.bk" "$exp/office.bk" "cups-backup: the same file"
start_job_reader cups-backup
kill -CONT $cups_pid
finish_job cups-backup $cups_pid "the backend"
grep -c "Waiting for printer to become available" "$work/cups-backup-cups.err" | sed 's/^/cups-backup: waiting messages: /'

# --- USB/IP: the printer exported and imported over loopback --------------------
echo "sharing: USB/IP, after $(cut -d' ' -f1 /proc/uptime) s"
wait_for 10 eval '[ "$(driver_of_interface)" = usblp ]' || fail "usbip: usblp not bound again after the job"
share_over_usbip

action usbip-list-text 0 "$vantrel" list
grep -q "^$exported .*exported .*(exported over USB/IP)\$" "$work/usbip-list-text.out" \
    && grep -q "^$remote .*ready .*MDL:Vantrel LX-4200.*(remote: imported over USB/IP)\$" "$work/usbip-list-text.out" \
    && pass "usbip: list names the exported and the imported printer" \
    || { fail "usbip: list"; cat "$work/usbip-list-text.out"; }
action usbip-list 0 "$vantrel" list --json
python3 - "$work/usbip-list.out" "$exp/list.json" "$exported" "$remote" <<'PY' && pass "usbip: list --json: the imported printer as the local one, the exported one exported" || fail "usbip: list --json"
import json, sys
got, expected = json.load(open(sys.argv[1])), json.load(open(sys.argv[2]))[0]
by_path = {entry["path"]: entry for entry in got}
imported = dict(expected, path=sys.argv[4], sharing="remote")
exported = by_path.get(sys.argv[3], {})
ok = len(got) == 2 and by_path.get(sys.argv[4]) == imported
ok = ok and exported.get("status") == "exported" and exported.get("sharing") == "exported"
if not ok:
    print(json.dumps(got, indent=2))
sys.exit(0 if ok else 1)
PY

iface="$remote_iface"   # the counts of usblp now on the imported interface
mark=$(wire_lines)
# Its system calls show what it did to each device: usbfs requests (claims,
# the driver's detach, transfers) go to the device's node.
usbfs_node() { printf '/dev/bus/usb/%03d/%03d' "$(cat "/sys/bus/usb/devices/$1/busnum")" "$(cat "/sys/bus/usb/devices/$1/devnum")"; }
action usbip-info 0 strace -f -qq -y --seccomp-bpf -e trace=ioctl -o "$work/usbip-info.strace" "$vantrel" info --json
usblp_moved usbip-info 1
same_file "$work/usbip-info.out" "$exp/info.json" "usbip: info --json without --printer, the printer's values"
sed -n "$((mark + 1)),\$p" "$wire" >"$work/usbip-info.wire"
same_file "$work/usbip-info.wire" "$exp/info.wire" "usbip: info: every OUT transfer"
grep -q "usb: claim $remote .* LIBUSB_SUCCESS" "$work/usbip-info.err" \
    && ! grep -q "usb: claim $exported .* LIBUSB_SUCCESS" "$work/usbip-info.err" \
    && pass "usbip: info claims the imported printer, never the exported one" \
    || { fail "usbip: info's claims"; grep -o 'usb: claim .*' "$work/usbip-info.err" | sort | uniq -c; }
exported_node="$(usbfs_node "$device")" imported_node="$(usbfs_node "${remote_iface%%:*}")"
grep -q "<$imported_node>, USBDEVFS_CLAIMINTERFACE" "$work/usbip-info.strace" \
    && ! grep -q "<$exported_node>, USBDEVFS" "$work/usbip-info.strace" \
    && pass "usbip: info's usbfs requests went to the imported device ($imported_node) only, none to the exported one ($exported_node)" \
    || { fail "usbip: info's usbfs requests"; grep -o '<[^>]*>, USBDEVFS_[A-Z_]*' "$work/usbip-info.strace" | sort | uniq -c; }
mkdir -p "$work/remote" && cd "$work/remote"
action usbip-backup 0 "$vantrel" --printer "$remote" backup office.bk
usblp_moved usbip-backup 1
same_file "$work/remote/office.bk" "$exp/office.bk" "usbip: backup: the same file"
mark=$(wire_lines)
action usbip-restore 0 "$vantrel" --printer "$remote" restore office.bk
usblp_moved usbip-restore 2
same_file "$work/usbip-restore.out" "$exp/restore.out" "usbip: restore: its message"
sed -n "$((mark + 1)),\$p" "$wire" >"$work/usbip-restore.wire"
same_file "$work/usbip-restore.wire" "$exp/restore.wire" "usbip: restore: every OUT transfer"

# The figure over USB/IP: per request, the program next to the minimal client.
start_printer --extra-lines 100
cost_figure usbip-bench " over USB/IP" --printer "$remote"

# --- undone: the import detached, the export ended, usblp bound again ----------
echo "sharing: USB/IP undone, after $(cut -d' ' -f1 /proc/uptime) s"
iface="$local_iface"
stop_printer
for port in $(usbip port 2>/dev/null | sed -n 's/^Port \([0-9]*\): <Port in Use>.*/\1/p'); do
    usbip detach -p "$port" >>"$work/usbip.log" 2>&1 || fail "usbip: detach of port $port failed"
done
wait_for 20 eval '! imported' || fail "usbip: the imported printer did not go"
usbip unbind -b "$device" >>"$work/usbip.log" 2>&1 || fail "usbip: unbind failed"
kill "$(cat "$work/usbipd.pid")" 2>/dev/null
wait_for 20 eval '[ "$(driver_of_interface)" = usblp ] && [ -e /dev/usb/lp0 ]' \
    && pass "usbip: the printer is local again, usblp bound" || fail "usbip: usblp not bound again"
start_printer
action after-sharing 0 "$vantrel" info --json
same_file "$work/after-sharing.out" "$exp/info.json" "after the sharing cases: info as before"
rm -f "$job"
