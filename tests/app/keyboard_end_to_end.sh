#!/usr/bin/env bash
# The real program driven by keys alone under Xvfb, against the printer that
# vantrel-usb-printer presents through umockdev (see keyboard_run.py).
#   keyboard_end_to_end.sh VANTREL_TOOL LAUNCHER
set -u
exe="$1"
launcher="${2:-}"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/../support/xvfb-test.sh"
require_launcher "$launcher"
source "$here/../support/a11y-session.sh"
under_xvfb "$0" "$@"
under_a11y_bus "$0" "$@"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
suppress_desktop_leaks "$work"
# The file dialogs start in the work folder and find no desktop settings.
export HOME="$work"
run_driver "$here/keyboard_run.py" "$exe" "$launcher" "$work"
