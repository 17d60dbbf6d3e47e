#!/usr/bin/env bash
# Every interactive control of the program's windows has a name and every
# field a label, as a screen reader reads them (AT-SPI under Xvfb).
#   atspi_walk.sh VANTREL_TOOL LAUNCHER [--count-only]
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
count_only=""
for arg in "$@"; do [ "$arg" = "--count-only" ] && count_only="--count-only"; done
run_driver "$here/atspi_walk.py" "$exe" "$launcher" "$work" $count_only
