# Sourced by guest.sh: what a pipe request costs, the program next to a
# minimal libusb client (vantrel-libusb-startup) making the same transfers on
# the same kernel. Needs guest-lib.sh's helpers and guest.sh's variables.
#
# cost_figure NAME LABEL [--printer PATH]: one start-up read (info) with the
# trace on gives the transfers the client makes; then, counted inside the
# machine and divided by the number of transfers:
#   - the system calls of each side by kind (strace -f -y, one run each):
#     ioctl, open, reads of sysfs, other reads, poll, futex, recvfrom, the rest;
#   - five alternated pairs (the program, then the client) of wall time and
#     processor time (user and system time of the process and its threads,
#     as the shell's `time` takes it from the kernel);
# printed with the ratios, the medians, the median of the pairs' ratios and
# the least of each side (on a loaded machine, the least disturbed run).
# Figures only: nothing here fails on a ratio.

# syscall_kinds FILE REQUESTS: "total T ioctl I open O ..." per request.
syscall_kinds() {
    awk -v n="$2" '
        /^[0-9]+ +<\.\.\. / { next }                  # the end of a call counted at its start
        match($0, /^[0-9]+ +[a-z_0-9]+\(/) {
            call = substr($0, 1, RLENGTH - 1); sub(/^[0-9]+ +/, "", call)
            args = substr($0, RLENGTH + 1)
            total++
            if (call == "ioctl") k["ioctl"]++
            else if (call ~ /^open/) k["open"]++
            else if (call == "read" || call == "pread64") k[args ~ /^[0-9]+<\/sys\// ? "sysfs-read" : "read"]++
            else if (call ~ /poll/) k["poll"]++
            else if (call == "futex") k["futex"]++
            else if (call ~ /^recv/) k["recvfrom"]++
            else k["rest"]++
        }
        END {
            printf "total %.2f", total / n
            split("ioctl open sysfs-read read poll futex recvfrom rest", order, " ")
            for (i = 1; i <= 8; i++) printf " %s %.2f", order[i], k[order[i]] / n
            printf " (in all %d)\n", total
        }' "$1"
}

cost_figure() {
    local name="$1" label="$2" mark requests run
    shift 2
    local -a printer=("$@")
    mark=$(wire_lines)
    VANTREL_TRACE=1 "$vantrel" "${printer[@]}" info >/dev/null 2>"$work/$name.trace" || fail "$name: info failed"
    sed -n "$((mark + 1)),\$p" "$wire" >"$work/$name.wire"
    requests="$(grep -c '^usb: \(bulk-\|device-id\)' "$work/$name.trace")"
    local -a program=(env -u VANTREL_TRACE "$vantrel" "${printer[@]}" info)
    local -a client=("$libusb_client" "${printer[@]}" "$work/$name.trace" "$work/$name.wire")

    strace -f -qq -y -o "$work/$name-program.strace" "${program[@]}" >/dev/null 2>&1 || fail "$name: info under strace failed"
    strace -f -qq -y -o "$work/$name-client.strace" "${client[@]}" >/dev/null 2>&1 || fail "$name: the client under strace failed"
    {
        echo "cost$label: start-up read of $requests transfers, per transfer:"
        echo "  system calls: program $(syscall_kinds "$work/$name-program.strace" "$requests")"
        echo "  system calls: client  $(syscall_kinds "$work/$name-client.strace" "$requests")"
    } | tee -a "$work/figure.txt"

    # Five alternated pairs: wall, user and system seconds of each side.
    local TIMEFORMAT="%3R %3U %3S"
    : >"$work/$name.txt"
    for run in 1 2 3 4 5; do
        { time "${program[@]}" >/dev/null 2>&1; } 2>"$work/$name-program.time" || fail "$name: info failed"
        { time "${client[@]}" >"$work/$name-client.out" 2>&1; } 2>"$work/$name-client.time" \
            || fail "$name: the client failed"
        echo "$requests $(cat "$work/$name-program.time") $(cat "$work/$name-client.time")" >>"$work/$name.txt"
    done
    awk -v label="$label" '
        function median(a, n,   i, j, t) {
            for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j - 1] > a[j]; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
            return a[int((n + 1) / 2)]
        }
        {
            n++; r = $1
            pw[n] = $2 * 1000 / r; pc[n] = ($3 + $4) * 1000 / r
            cw[n] = $5 * 1000 / r; cc[n] = ($6 + $7) * 1000 / r
            rw[n] = pw[n] / cw[n]; rc[n] = cc[n] > 0 ? pc[n] / cc[n] : 0
            printf "  pair %d: program wall %.3f ms, cpu %.3f ms (user %.3f, system %.3f); client wall %.3f ms, cpu %.3f ms (user %.3f, system %.3f); ratios wall %.2f, cpu %.2f\n",
                n, pw[n], pc[n], $3 * 1000 / r, $4 * 1000 / r, cw[n], cc[n], $6 * 1000 / r, $7 * 1000 / r, rw[n], rc[n]
        }
        END {
            mpw = median(pw, n); mcw = median(cw, n); mpc = median(pc, n); mcc = median(cc, n)
            printf "  median: wall program %.3f ms, client %.3f ms, median ratio %.2f; cpu program %.3f ms, client %.3f ms, median ratio %.2f\n",
                mpw, mcw, median(rw, n), mpc, mcc, median(rc, n)
            # The least of five: what each side costs when the machine lets it run.
            printf "  best of five: wall program %.3f ms, client %.3f ms, ratio %.2f; cpu program %.3f ms, client %.3f ms, ratio %.2f\n",
                pw[1], cw[1], pw[1] / cw[1], pc[1], cc[1], (cc[1] > 0 ? pc[1] / cc[1] : 0)
            printf "figure%s: start-up read of %d requests: program %.3f ms per request, minimal libusb client %.3f ms, ratio %.2f\n",
                label, r, mpw, mcw, median(rw, n)
        }' "$work/$name.txt" | tee -a "$work/figure.txt"
}
