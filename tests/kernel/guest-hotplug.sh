# Sourced by guest.sh: the printer unplugged and plugged in again while
# `vantrel list --watch`, `vantrel backup --all --watch` and the window follow
# it. libusb's hotplug listens to the udev daemon's events, not the kernel's:
# these cases run systemd-udevd (without systemd) and stop it afterwards, so
# that the other cases see the machine as before. Needs guest-lib.sh's helpers
# and guest.sh's variables; leaves the printer plugged in, usblp bound and the
# printer side running.

hotplug_started=$SECONDS
unset VANTREL_TRACE   # the timings without the trace's clock reads
clock_ms() { printf -v "$1" %d $((${EPOCHREALTIME/./} / 1000)); }   # no process started

# next_line FD PATTERN LIMIT_MS: reads the lines of a file that is being
# written (open on FD) until one matches the extended regular expression
# PATTERN, looking again every 20 ms at its end, for LIMIT_MS at most. The
# line in $line and the time it was seen in $line_ms; false at the limit.
next_line() {
    local fd="$1" pattern="$2" until chunk part=""
    clock_ms until
    until=$((until + $3))
    while :; do
        if IFS= read -r -u "$fd" chunk; then
            line="$part$chunk"
            part=""
            clock_ms line_ms
            [[ $line =~ $pattern ]] && return 0
            continue
        fi
        part+="$chunk"   # a line not yet written whole
        clock_ms line_ms
        [ "$line_ms" -lt "$until" ] || return 1
        sleep 0.02
    done
}

# acting_now: a second after the last change (no one plugs a printer in
# sooner, and under TCG the window still painting its last notice would be
# timed too), the time of the action about to be taken, by the wall clock
# (acted_ms) and by the kernel's monotonic clock in 10 ms steps (acted_up, ms).
acting_now() {
    local up rest
    sleep 1
    read -r up rest </proc/uptime
    clock_ms acted_ms
    acted_up=$((10#${up/./} * 10))
}

# figure NAME ACTION: prints the time from the action to $line_ms and keeps
# it, with where it went: the kernel's event (ACTION: add or remove) of the
# printer's USB device and the udev daemon's, as its monitor saw them.
figure() {
    local ms=$((line_ms - acted_ms)) device="/devices/platform/dummy_hcd.0/usb1/${iface%%:*}" seen
    seen="$(sed -E -n 's/^(KERNEL|UDEV) *\[([0-9]+)\.([0-9]{3})[0-9]*\] +([a-z]+) +([^ ]+) .*/\1 \2\3 \4 \5/p' "$work/udev-monitor.log" |
        awk -v action="$2" -v device="$device" -v at="$acted_up" '
            $2 + 10 >= at && $3 == action && $4 == device && !($1 in seen) { seen[$1] = $2 - at }
            END { printf "the kernel'"'"'s event at %s ms, udev'"'"'s at %s ms", seen["KERNEL"], seen["UDEV"] }')"
    echo "figure: $1 $ms ms ($seen)" | tee -a "$work/hotplug-figures.txt"
    last_ms=$ms
}

# within NAME MS: says whether the last figure met the goal of MS. A figure,
# not a check: on a loaded host the machine's clock is no measure of the
# program (the event seen at all, within 10 s, is the check).
within() {
    if [ "$last_ms" -le "$2" ]; then
        echo "figure: $1 within the $2 ms goal ($last_ms ms)"
    else
        echo "figure: $1 after $last_ms ms, over the $2 ms goal (a loaded host?)" | tee -a "$work/hotplug-figures.txt"
    fi
}

# end_signalled PID NAME: SIGTERM, then its exit status must be 0 (10 s at most).
end_signalled() {
    kill -TERM "$1"
    local deadline=$((SECONDS + 10))
    while kill -0 "$1" 2>/dev/null && [ $SECONDS -lt $deadline ]; do sleep 0.05; done
    kill -0 "$1" 2>/dev/null && { kill -9 "$1"; fail "$2: still running 10 s after SIGTERM"; }
    local code=0
    wait "$1" || code=$?
    [ "$code" = 0 ] && pass "$2: exit 0 after SIGTERM" || fail "$2: exit $code after SIGTERM"
}

# --- the udev daemon ----------------------------------------------------------
echo "hotplug: the udev daemon, after $(cut -d' ' -f1 /proc/uptime) s"
# Without rules: libusb needs only the daemon's passing on of each event, and
# under TCG, on a busy host, Debian's rules took 0.1 to 0.9 s per event (its
# own work, which a real machine does in milliseconds). Each rules file is
# masked in /run (the machine's own scratch space).
mkdir -p /run/udev/rules.d
for rules in /lib/udev/rules.d/*.rules /etc/udev/rules.d/*.rules; do
    [ -e "$rules" ] && ln -sf /dev/null "/run/udev/rules.d/${rules##*/}"
done
/lib/systemd/systemd-udevd >"$work/udevd.log" 2>&1 &
udevd_pid=$!
# Ready once its control socket is there (udevadm's own requests do nothing
# here: it sees that it runs in a chroot).
deadline=$((SECONDS + 30))
until [ -S /run/udev/control ]; do
    [ $SECONDS -lt $deadline ] && kill -0 $udevd_pid 2>/dev/null || { fail "udevd did not start"; cat "$work/udevd.log"; break; }
    sleep 0.1
done
# Its monitor: the kernel's events and udev's, for where each figure's time goes.
SYSTEMD_IGNORE_CHROOT=1 udevadm monitor --kernel --udev >"$work/udev-monitor.log" 2>&1 &
monitor_pid=$!
deadline=$((SECONDS + 30))
until grep -q '^UDEV - ' "$work/udev-monitor.log"; do
    [ $SECONDS -lt $deadline ] || { fail "udevadm monitor did not start"; break; }
    sleep 0.1
done
[ "$(driver_of_interface)" = usblp ] && pass "udevd started: usblp still bound" || fail "udevd started: usblp is no longer bound"

# --- list --watch: the unplug and the plug, each within 1 s -------------------
# The printer side lets go of the gadget before each unplug (see guest.sh) and
# is not needed here: the arrival's device ID is usblp's copy.
stop_printer
: >"$work/watch.out"   # there before the reader opens it
"$vantrel" list --watch --json >"$work/watch.out" 2>"$work/watch.err" &
watch_pid=$!
exec {watch_fd}<"$work/watch.out"
if next_line $watch_fd '^\[' 30000; then
    mark="$(wc -l <"$events")"
    acting_now
    unplug
    if next_line $watch_fd '"event":"left"' 10000; then
        figure "unplug -> left line" remove
        within "list --watch: the unplug" 1000
        read -r unbinds binds < <(usblp_events "$mark" usblp)
        echo "hotplug unplug: usblp unbind $unbinds bind $binds" | tee -a "$work/usblp-counts.txt"
    else
        fail "list --watch: no left line within 10 s of the unplug"
    fi
    mark="$(wc -l <"$events")"
    acting_now
    plug_only
    if next_line $watch_fd '"event":"arrived"' 10000; then
        figure "plug -> arrived line" add
        within "list --watch: the plug" 1000
        echo "$line" >"$work/watch-arrived.json"
        python3 - "$work/watch-arrived.json" "$exp/list.json" <<'CHECK' && pass "list --watch: the arrival names the printer and its device ID's fields as list does" || fail "list --watch: the arrival's fields: $line"
import json, sys
arrived = json.load(open(sys.argv[1]))
listed = json.load(open(sys.argv[2]))[0]
sys.exit(not all(arrived[key] == listed[key] for key in ("path", "manufacturer", "model", "serial")))
CHECK
    else
        fail "list --watch: no arrived line within 10 s of the plug"
    fi
    usblp_holds
    sleep 0.3   # the kernel's events of the plug
    read -r unbinds binds < <(usblp_events "$mark" none)
    echo "hotplug plug: usblp unbind $unbinds bind $binds" | tee -a "$work/usblp-counts.txt"
    [ "$binds" = 1 ] && [ "$unbinds" = 0 ] && pass "plugged in under udevd: usblp bound once, by the kernel" \
        || fail "plugged in under udevd: usblp unbound $unbinds and bound $binds times"
else
    fail "list --watch: the printers present did not come within 30 s"
fi
exec {watch_fd}<&-
end_signalled $watch_pid "list --watch"
sed 's/^/    /' "$work/watch.out"
head -n 5 "$work/watch.err"

# --- list --watch idle: its processor time -------------------------------------
idle_s=60
: >"$work/idle.out"
"$vantrel" list --watch >"$work/idle.out" 2>"$work/idle.err" &
idle_pid=$!
exec {idle_fd}<"$work/idle.out"
if next_line $idle_fd '^usb:' 30000; then
    sleep 0.5   # the watcher's first look
    # cpu_of PID: "TICKS NANOSECONDS RUNS": utime+stime of /proc/PID/stat, and
    # the time on the processor and the times run summed over its threads' schedstat.
    cpu_of() {
        local ticks
        ticks="$(sed 's/^.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }')"
        cat /proc/"$1"/task/*/schedstat | awk -v ticks="$ticks" '{ ns += $1; runs += $3 } END { print ticks, ns, runs }'
    }
    read -r ticks0 ns0 runs0 < <(cpu_of $idle_pid)
    sleep $idle_s
    read -r ticks1 ns1 runs1 < <(cpu_of $idle_pid)
    hz="$(getconf CLK_TCK)"
    echo "figure: list --watch idle for $idle_s s: utime+stime $(((ticks1 - ticks0) * 1000 / hz)) ms," \
        "$(((ns1 - ns0) / 1000)) µs on the processor, woken $((runs1 - runs0)) times (its $(ls /proc/$idle_pid/task | wc -l) threads' schedstat)" \
        | tee -a "$work/hotplug-figures.txt"
else
    fail "list --watch (idle): the printers present did not come within 30 s"
fi
exec {idle_fd}<&-
end_signalled $idle_pid "list --watch (idle)"

# --- backup --all --watch: the printer backed up as it is plugged in ----------
unplug
rm -rf "$work/watch-bk" && mkdir -p "$work/watch-bk"
: >"$work/backup-watch.out"
"$vantrel" backup --all --watch "$work/watch-bk" >"$work/backup-watch.out" 2>"$work/backup-watch.err" &
backup_pid=$!
start_printer   # waits for the gadget's device file
sleep 1   # started, with no printer to serve
kill -0 $backup_pid 2>/dev/null && pass "backup --all --watch: waits with no printer plugged in" \
    || fail "backup --all --watch: ended with no printer plugged in"
exec {backup_fd}<"$work/backup-watch.out"
acting_now
plug_only
if next_line $backup_fd '^usb:' 60000; then
    figure "plug -> backup --all --watch outcome line" add
    echo "    $line"
    [[ $line =~ "ok: saved" ]] && pass "backup --all --watch: the printer plugged in is backed up" \
        || fail "backup --all --watch: $line"
else
    fail "backup --all --watch: no outcome within 60 s of the plug"
fi
exec {backup_fd}<&-
usblp_holds
end_signalled $backup_pid "backup --all --watch"
saved=("$work"/watch-bk/*.bk)
[ ${#saved[@]} = 1 ] && [ -f "${saved[0]}" ] || fail "backup --all --watch: not one file: $(ls "$work/watch-bk")"
same_file "${saved[0]}" "$exp/office.bk" "backup --all --watch: the file is the one a single backup writes"
[ "$(driver_of_interface)" = usblp ] && pass "backup --all --watch: usblp bound again" || fail "backup --all --watch: usblp not bound after it"

# --- the window: its printer unplugged and back --------------------------------
# The window writes each notice about its printer to standard error too.
if [ "${VT_CASES:-all}" != nogui ]; then
    start_printer
    rm -f "$work/window-follow.hold"
    : >"$work/window-follow.out"; : >"$work/window-follow.err"
    xvfb-run -a -s "-screen 0 1280x1024x24" bash "$src/tests/kernel/window-startup.sh" \
        "$vantrel_tool" "$work/window-follow.png" --hold "$work/window-follow.hold" \
        >"$work/window-follow.out" 2>"$work/window-follow.err" &
    window_pid=$!
    exec {window_out}<"$work/window-follow.out" {window_err}<"$work/window-follow.err"
    if next_line $window_out '^main window open' 300000; then
        stop_printer
        acting_now
        unplug
        if next_line $window_err 'was unplugged' 10000; then
            figure "unplug -> the window's notice" remove
            within "window: the unplug" 1000
            echo "    $line"
        else
            fail "window: no \"was unplugged\" within 10 s of the unplug"
        fi
        start_printer
        acting_now
        plug_only
        if next_line $window_err 'is back' 10000; then
            figure "plug -> the window's notice" add
            within "window: the plug" 1000
            echo "    $line"
        else
            fail "window: no \"is back\" within 10 s of the plug"
        fi
        usblp_holds
    else
        fail "window: the main window did not open within 300 s"
    fi
    touch "$work/window-follow.hold"
    exec {window_out}<&- {window_err}<&-
    deadline=$((SECONDS + 60))
    while kill -0 $window_pid 2>/dev/null && [ $SECONDS -lt $deadline ]; do sleep 0.1; done
    kill -0 $window_pid 2>/dev/null && { kill $window_pid; fail "window: did not close within 60 s"; }
    code=0
    wait $window_pid || code=$?
    sed 's/^/    /' "$work/window-follow.out"
    [ "$code" = 0 ] && pass "window: closed, exit 0" || { fail "window: exit $code"; tail -n 20 "$work/window-follow.err"; }
fi

# --- the udev daemon stopped -----------------------------------------------------
kill $monitor_pid
wait $monitor_pid 2>/dev/null
kill -TERM $udevd_pid
deadline=$((SECONDS + 30))
while kill -0 $udevd_pid 2>/dev/null && [ $SECONDS -lt $deadline ]; do sleep 0.1; done
kill -0 $udevd_pid 2>/dev/null && { kill -9 $udevd_pid; fail "udevd did not stop"; }
wait $udevd_pid 2>/dev/null
start_printer
[ "$(driver_of_interface)" = usblp ] || fail "after the hotplug cases: usblp not bound"
echo "hotplug: the cases took $((SECONDS - hotplug_started)) s"
