# Sourced by the end-to-end scripts that drive real windows under Xvfb.

# Exits 77 (skipped) unless $1 is the built vantrel-usb-printer launcher.
require_launcher() {
    if [ -z "${1:-}" ] || [ ! -x "$1" ]; then
        echo "SKIP: the vantrel-usb-printer launcher is not built"
        exit 77
    fi
}

# Re-runs the calling script under xvfb-run (once), with its arguments and a
# last argument --inside-x; exits 77 (skipped) when the X tools are missing.
# Usage: under_xvfb "$0" "$@"   (returns only when already inside X)
under_xvfb() {
    local script="$1"
    shift
    if [ "${!#}" = "--inside-x" ]; then
        return 0
    fi
    for tool in xvfb-run xdotool; do
        if ! command -v "$tool" >/dev/null; then
            echo "SKIP: $tool is not installed"
            exit 77
        fi
    done
    # From a random display number up: runs of other suites at the same time
    # must not race this one for the same server number.
    exec xvfb-run -a -n $((100 + RANDOM % 800)) -s "-screen 0 1280x1024x24" "$script" "$@" --inside-x
}

# Sanitizer builds: the desktop libraries' own leaks at exit are not ours.
# Writes the joined suppressions into folder $1 and points LSAN_OPTIONS at them.
suppress_desktop_leaks() {
    local support
    support="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
    cat "$support/../lsan.supp" "$support/../app/lsan-desktop.supp" >"$1/lsan.supp" 2>/dev/null
    local rest
    rest="$(printf '%s' "${LSAN_OPTIONS:-}" | tr ':' '\n' | grep -v '^suppressions=' | paste -sd: -)"
    export LSAN_OPTIONS="suppressions=$1/lsan.supp${rest:+:$rest}"
}

# A test's work folder in $work, removed when the script ends, with the
# desktop leak suppressions in it; failures=0 for fail().
make_work_folder() {
    work="$(mktemp -d)"
    trap 'rm -rf "$work"' EXIT
    suppress_desktop_leaks "$work"
    failures=0
}

# Notes a failure; the script ends with status 1 when $failures is not 0.
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Waits up to $2 seconds (30 when not given) until X window $1 has the
# keyboard focus; false when it does not.
wait_focus_on() {
    local deadline=$((SECONDS + ${2:-30}))
    until [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]; do
        [ $SECONDS -lt $deadline ] || return 1
        sleep 0.05
    done
}

# Gives X window $1 the keyboard focus and waits (up to $2 seconds, 30 when
# not given) until the X server says it has it: without a window manager
# nothing activates by itself, and a key sent earlier would go elsewhere.
focus_window() {
    local deadline=$((SECONDS + ${2:-30}))
    timeout "${2:-30}" xdotool windowfocus --sync "$1" 2>/dev/null
    until [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]; do
        [ $SECONDS -lt $deadline ] || return 1
        xdotool windowfocus "$1" 2>/dev/null
        sleep 0.05
    done
}

# Waits up to $2 seconds for child $1; sets status to its exit code (or "timeout").
# Not in a subshell: only this shell can wait for its child.
wait_exit() {
    local deadline=$((SECONDS + $2))
    while kill -0 "$1" 2>/dev/null; do
        if [ $SECONDS -ge $deadline ]; then
            kill "$1" 2>/dev/null
            wait "$1" 2>/dev/null
            status=timeout
            return
        fi
        sleep 0.2
    done
    status=0
    wait "$1" || status=$?
}

# Waits up to $2 seconds for a visible window whose title matches $1 and, when
# $3 is given, whose id is not $3 (a window of that title that is going away);
# prints its id.
wait_window() {
    local deadline=$((SECONDS + $2)) id
    while [ $SECONDS -lt $deadline ]; do
        id="$(xdotool search --onlyvisible --name "$1" 2>/dev/null | grep -vx "${3:-none}" | head -n1)"
        if [ -n "$id" ]; then
            echo "$id"
            return 0
        fi
        sleep 0.2
    done
    return 1
}

# Without a window manager nothing activates by itself: focus, then type.
press() {
    focus_window "$1" || echo "window $1 did not get the focus"
    xdotool key "$2"
}

viewable() { xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }

# Presses key $2 in window $1 until the window goes (a key may be lost to a
# window that is still being set up). At most 4 tries, each waiting 15 s.
press_to_close() {
    local try deadline
    for try in 1 2 3 4; do
        press "$1" "$2"
        deadline=$((SECONDS + 15))
        while [ $SECONDS -lt $deadline ]; do
            viewable "$1" || return 0
            sleep 0.1
        done
    done
    return 1
}
