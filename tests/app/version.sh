#!/usr/bin/env bash
# The program's name and version, from project() in CMakeLists.txt:
#   version.sh VANTREL_TOOL DESKTOP_FILE VERSION
# `Vantrel_Tool --version` prints "Vantrel_Tool VERSION" and ends with 0, also
# without a display; the desktop entry that `cmake --install` puts in place
# carries the same version and is a valid desktop entry.
set -u
exe="$1"
desktop="$2"
version="$3"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

out="$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$exe" --version 2>&1)"
status=$?
[ "$status" = 0 ] || fail "--version ended with $status"
[ "$out" = "Vantrel_Tool $version" ] || fail "--version printed '$out', not 'Vantrel_Tool $version'"

grep -qx "X-Vantrel-Tool-Version=$version" "$desktop" || fail "the desktop entry does not carry version $version"
if grep -q '^Version=' "$desktop" && ! grep -qx 'Version=1\.[0-5]' "$desktop"; then
    fail "Version= in the desktop entry is the desktop entry format's version, not the program's"
fi
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$desktop" || fail "desktop-file-validate"
fi

[ $failures -eq 0 ] || exit 1
echo "version: $out"
