#!/usr/bin/env bash
# The folder browser of "Add to File" through the real window system: Xvfb,
# keys and clicks sent to the real windows by xdotool, the Qt-drawn browser.
#   browser_end_to_end.sh DRIVER [SHOTS_DIR]
# DRIVER is add_to_file_browser_driver (AddToFileBrowserDriver.cpp). Checks:
#  - with the browser open, "Add to File" still takes typed input;
#  - Escape closes the browser and the dialog goes on;
#  - Browse, choose a folder: its path appears in "Output File Name:"; a name
#    typed behind it and OK save the file in that folder;
#  - Cancel while the browser is open closes both, and the program ends.
# Leaves a screenshot of the browser over the dialog in SHOTS_DIR.
# Exits 77 (skipped) when the X tools are not there.
set -u
driver="$1"
shots="${2:-}"

source "$(dirname "$0")/../support/xvfb-test.sh"
under_xvfb "$0" "$@"

make_work_folder
# A desktop without a file-dialog service: no platform theme, a private home.
unset QT_QPA_PLATFORMTHEME XDG_CURRENT_DESKTOP DESKTOP_SESSION
export QT_QPA_PLATFORM=xcb HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
mkdir -p "$HOME/Desktop" "$work/cwd" "$work/chosen folder"


# Waits up to $2 seconds for a line of the driver's output matching $1.
wait_line() {
    local deadline=$((SECONDS + $2))
    while [ $SECONDS -lt $deadline ]; do
        grep -qE "$1" "$log" && return 0
        sleep 0.1
    done
    return 1
}
last_field() { grep '^field ' "$log" | tail -n1 | cut -c7-; }
# Centre of control $1 as "X Y", from the driver's geometry lines.
centre() { awk -v n="$1" '$1 == "geometry" && $2 == n { print int($3 + $5 / 2), int($4 + $6 / 2) }' "$log" | tail -n1; }
click() {
    local xy
    xy="$(centre "$1")"
    [ -n "$xy" ] || { fail "no geometry for $1"; return; }
    # The pointer where it should be, then the click (mousemove --sync would
    # wait for a motion that never comes when the pointer is there already).
    # shellcheck disable=SC2086
    xdotool mousemove $xy
    local deadline=$((SECONDS + 30))
    until xdotool getmouselocation | grep -q "^x:${xy% *} y:${xy#* } "; do
        [ $SECONDS -lt $deadline ] || { fail "the pointer did not reach $1"; return; }
        sleep 0.05
    done
    xdotool click 1
}
dialog_window() { xdotool search --onlyvisible --name '^Add to File$' 2>/dev/null | head -n1; }
# A click into the field; typing waits until the click has given "Add to File" the focus.
click_edit() {
    click edit
    wait_focus_on "$(dialog_window)" || fail "$1: the click did not give \"Add to File\" the focus"
}
focus() { focus_window "$1" || fail "window $1 did not get the focus"; }
start_driver() {
    log="$work/$1.log"
    (cd "$work/cwd" && exec "$driver") >"$log" 2>"$work/$1.err" &
    pid=$!
    wait_line '^geometry edit ' 30 || fail "$1: \"Add to File\" did not appear"
}
open_browser() {
    click browse
    wait_line '^browser shown ' 30 || fail "$1: Browse opened no browser"
    browser="$(grep '^browser shown ' "$log" | tail -n1 | cut -d' ' -f3)"
    xdotool getwindowname "$browser" >/dev/null 2>&1 || fail "$1: the browser window is not on the screen"
}

# --- 1: the dialog takes typing while the browser is open; Escape closes the browser
start_driver typing
open_browser typing
click_edit typing
xdotool type --delay 30 "early"
wait_line '^field early$' 30
[ "$(last_field)" = "early" ] || fail "typing: with the browser open, the field shows '$(last_field)', not 'early'"
if [ -n "$shots" ] && command -v import >/dev/null; then
    mkdir -p "$shots"
    import -window root "$shots/browser-over-add-to-file.png" 2>/dev/null || fail "typing: no screenshot"
fi
[ -n "$browser" ] && focus "$browser"
xdotool key Escape
wait_line '^browser hidden' 30 || fail "typing: Escape did not close the browser"
click_edit typing
# Coming back to the dialog may select the field's text (Qt gives the focus
# as by Tab when the window had none): End puts the cursor after it, as a
# user would before typing on.
xdotool key End
xdotool type --delay 30 "2"
wait_line '^field early2$' 30
# The dialog took the typing after the Escape: it is still there, its field
# kept what it had, and it did not end.
[ -n "$(dialog_window)" ] || fail "typing: \"Add to File\" went with the browser"
[ "$(last_field)" = "early2" ] || fail "typing: after the browser, the field shows '$(last_field)', not 'early2'"
grep -q '^result' "$log" && fail "typing: \"Add to File\" ended with the browser"
click ok
wait_line '^result 1' 30 || fail "typing: OK did not end the dialog with 1"
wait_exit "$pid" 15
[ "$status" = 0 ] || fail "typing: driver exit status $status"
[ -f "$work/cwd/early2.bk" ] || fail "typing: early2.bk was not saved in the current folder"

# --- 2: choose a folder in the browser; it shows in the field; save there
start_driver choose
open_browser choose
[ -n "$browser" ] && focus "$browser"
# The browser's file name field has the focus: type the folder and press Enter.
xdotool key ctrl+a
xdotool type --delay 20 "$work/chosen folder"
xdotool key Return
wait_line '^browser hidden' 30 || fail "choose: Enter did not close the browser"
wait_line "^field $work/chosen folder/\$" 30 || fail "choose: the field shows '$(last_field)', not '$work/chosen folder/'"
click_edit choose
xdotool key End
xdotool type --delay 30 "backup"
wait_line '/backup$' 30
[ "$(last_field)" = "$work/chosen folder/backup" ] || fail "choose: the field shows '$(last_field)'"
click ok
wait_line '^result 1' 30 || fail "choose: OK did not end the dialog with 1"
wait_exit "$pid" 15
[ "$status" = 0 ] || fail "choose: driver exit status $status"
[ -s "$work/chosen folder/backup.bk" ] || fail "choose: backup.bk was not saved in the chosen folder"

# --- 3: Cancel while the browser is open ends both, and the program
start_driver cancel
open_browser cancel
click cancel
wait_line '^result 0' 30 || fail "cancel: Cancel with the browser open did not end the dialog"
wait_line '^browser hidden' 30 || fail "cancel: the browser stayed open"
wait_exit "$pid" 15
[ "$status" = 0 ] || fail "cancel: the program did not end (status $status)"

if [ $failures -ne 0 ]; then
    for f in "$work"/*.log "$work"/*.err; do
        echo "--- $f"
        cat "$f"
    done
    exit 1
fi
echo "folder browser of Add to File: usable beside the dialog, chosen folder shown, closes with the dialog"
