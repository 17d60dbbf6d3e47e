# Sourced by guest.sh: the printer gadget, the kernel's events, and checks.
# Runs inside the kernel stage's machine as root.

udc="$(ls /sys/class/udc | head -n1)"
gadget=/sys/kernel/config/usb_gadget/vantrel
iface=1-1:1.0                      # the printer interface on the dummy host controller
events=/tmp/uevents.log            # every kernel event: SEQNUM ACTION DEVPATH DRIVER
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }
now_ms() { echo $(($(date +%s%N) / 1000000)); }

# The kernel's own events, through its netlink socket (no udev in here).
start_event_log() {
    : >"$events"
    busybox uevent sh -c 'echo "$SEQNUM $ACTION $DEVPATH ${DRIVER:--}" >> '"$events" &
    event_pid=$!
    sleep 0.2
}

# A printer gadget: the emulator's device ID as pnp_string, on the dummy controller.
make_gadget() {
    mkdir "$gadget"
    echo 0x1d6b >"$gadget/idVendor"
    echo 0x0104 >"$gadget/idProduct"
    mkdir "$gadget/strings/0x409"
    echo Vantrel >"$gadget/strings/0x409/manufacturer"
    echo "Vantrel LX-4200" >"$gadget/strings/0x409/product"
    mkdir "$gadget/functions/printer.usb0"
    "$gadget_printer" --pnp-string >"$gadget/functions/printer.usb0/pnp_string"
    mkdir "$gadget/configs/c.1"
    ln -s "$gadget/functions/printer.usb0" "$gadget/configs/c.1/"
}

driver_of_interface() {
    local link="/sys/bus/usb/devices/$iface/driver"
    if [ -e "$link" ]; then basename "$(readlink "$link")"; else echo none; fi
}

# Plugs the printer in and waits until usblp holds it (/dev/usb/lp0).
plug() { plug_only && usblp_holds; }
plug_only() { echo "$udc" >"$gadget/UDC"; }
usblp_holds() {
    local deadline=$((SECONDS + 20))
    until [ -e /dev/usb/lp0 ] && [ "$(driver_of_interface)" = usblp ]; do
        [ $SECONDS -lt $deadline ] || { fail "the printer did not come up"; return 1; }
        sleep 0.1
    done
}
unplug() { echo "" >"$gadget/UDC"; }

# The printer side: the emulator behind /dev/g_printer0, with its own options.
start_printer() {
    stop_printer
    wire="$work/wire-$((++printer_runs)).log"
    stats="$work/stats-$printer_runs.txt"
    "$gadget_printer" --wire-log "$wire" --stats "$stats" "$@" >>"$work/printer.log" 2>&1 &
    printer_pid=$!
}
stop_printer() {
    if [ -n "${printer_pid:-}" ]; then
        kill "$printer_pid" 2>/dev/null
        wait "$printer_pid" 2>/dev/null
        cat "$stats" >>"$work/coalescing.txt" 2>/dev/null
        printer_pid=
    fi
}
wire_lines() { cat "$wire" 2>/dev/null | wc -l; }

# usblp_events MARK DRIVER_BEFORE: "UNBINDS BINDS" of usblp on the interface
# in the events after line MARK. An unbind event names no driver: it counts
# for usblp when usblp was the one bound. (A program's claim through usbfs
# sends no event at all on the 6.1 kernel.)
usblp_events() {
    sed -n "$(($1 + 1)),\$p" "$events" | awk -v path="/$iface" -v bound="$2" '
        substr($3, length($3) - length(path) + 1) != path { next }
        $2 == "bind" { if ($4 == "usblp") binds++; bound = $4 }
        $2 == "unbind" { if (bound == "usblp") unbinds++; bound = "none" }
        END { printf "%d %d\n", unbinds, binds }'
}

# Runs a program as: action NAME EXPECTED_EXIT COMMAND...; leaves its
# standard output in $work/NAME.out, standard error (with the USB trace) in
# $work/NAME.err, its exit code in $code, and checks the desktop: per user
# action (one claim in the trace) at most one usblp unbind and one bind, as
# many binds as unbinds, and the interface's driver after the exit as it was
# before.
action() {
    local name="$1" expected="$2"
    shift 2
    local before_driver mark started
    before_driver="$(driver_of_interface)"
    mark="$(wc -l <"$events")"
    started=$(now_ms)
    code=0
    "$@" >"$work/$name.out" 2>"$work/$name.err" || code=$?
    elapsed_ms=$(($(now_ms) - started))
    sleep 0.3   # the kernel's events of the exit
    read -r unbinds binds < <(usblp_events "$mark" "$before_driver")
    after_driver="$(driver_of_interface)"
    claims="$(grep -c 'usb: claim .* LIBUSB_SUCCESS' "$work/$name.err")"
    echo "usblp $name: $claims actions, unbind $unbinds bind $binds, driver $before_driver -> $after_driver," \
        "exit $code, $elapsed_ms ms" | tee -a "$work/usblp-counts.txt"
    [ "$code" = "$expected" ] || { fail "$name: exit $code, expected $expected"; grep -v '^usb: ' "$work/$name.err" | head -n 20; }
    [ "$unbinds" -le "$claims" ] && [ "$binds" = "$unbinds" ] \
        || fail "$name: $unbinds unbinds and $binds binds of usblp in $claims actions"
    [ "$before_driver" = "$after_driver" ] || fail "$name: usblp was $before_driver before, $after_driver after"
}

# usblp_moved NAME N: the last action unbound usblp N times and bound it N times.
usblp_moved() {
    [ "$unbinds $binds" = "$2 $2" ] && pass "$1: usblp unbound and bound $2 time(s)" \
        || fail "$1: usblp unbound $unbinds and bound $binds times, expected $2 each"
}

same_file() {
    if cmp -s "$1" "$2"; then pass "$3"; else fail "$3 ($1 differs from $2)"; diff "$1" "$2" | head -n 10; fi
}

# wait_for SECONDS COMMAND...: until COMMAND succeeds; false after SECONDS.
wait_for() {
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        [ $SECONDS -lt $deadline ] || return 1
        sleep 0.1
    done
}

# imported: whether an interface on a bus of the virtual host controller has
# usblp bound (then its name in remote_iface).
imported() {
    local bus d
    for bus in $vhci_buses; do
        for d in /sys/bus/usb/drivers/usblp/"$bus"-*:1.0; do
            [ -e "$d" ] && remote_iface="${d##*/}" && return 0
        done
    done
    return 1
}

# share_over_usbip: the printer exported over USB/IP and imported again over
# loopback, with usblp bound to the imported interface; the printer side
# started again. Sets device, local_iface, remote_iface, exported and remote.
share_over_usbip() {
    stop_printer
    ip link set lo up
    device="${iface%%:*}"
    usbip bind -b "$device" >"$work/usbip.log" 2>&1 || fail "usbip: bind failed"
    usbipd -D --pid="$work/usbipd.pid" >>"$work/usbip.log" 2>&1 || fail "usbip: usbipd did not start"
    wait_for 20 eval 'usbip list -r 127.0.0.1 2>/dev/null | grep -q "$device:"' || fail "usbip: the device is not exported"
    usbip attach -r 127.0.0.1 -b "$device" >>"$work/usbip.log" 2>&1 || fail "usbip: attach failed"
    # The imported printer: an interface on a bus of the virtual host controller
    # (it has 16), with usblp bound. Globs only: a program started per bus takes
    # seconds in this machine.
    local bus
    vhci_buses=""
    for bus in /sys/devices/platform/vhci_hcd.*/usb*; do [ -d "$bus" ] && vhci_buses="$vhci_buses ${bus##*/usb}"; done
    remote_iface=""
    wait_for 30 imported || fail "usbip: no imported printer with usblp bound"
    # The printer side starts now: the export and the import set the gadget's
    # configuration again, and a read of its device file that waits across that
    # never gets data (its receive requests are queued again only by the next
    # read or poll).
    start_printer
    sed 's/^/    /' "$work/usbip.log"
    echo "usbip: $device exported (driver $(basename "$(readlink "/sys/bus/usb/devices/$device/driver")")), imported as $remote_iface"
    local_iface="$iface"
    exported="usb:$local_iface"
    remote="usb:$remote_iface"
}
