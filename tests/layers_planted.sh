#!/usr/bin/env bash
# scripts/check-layers against planted violations: each case copies the
# folders' sources and CMakeLists.txt files, adds one line that breaks a rule,
# and expects check-layers to fail naming the file and the offence. The
# unplanted copy must pass.
# Usage: layers_planted.sh <repository root>
set -euo pipefail
root="$(cd "${1:-$(dirname "$0")/..}" && pwd)"
check="$root/scripts/check-layers"
folders="link store maa params backup res emulator cli ui pages app"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/pristine"
(cd "$root" && find $folders \( -name '*.h' -o -name '*.cpp' -o -name '*.in' -o -name CMakeLists.txt \) -print0 |
    tar --null -T - -cf -) | tar -C "$work/pristine" -xf -

failures=0
output="$("$check" "$work/pristine" 2>&1)" || {
    echo "FAIL: check-layers rejects the unplanted copy:"; echo "$output"; failures=1
}

# name | file (appended to, created if new) | line planted | expected in the output
cases=(
    "angle include|link/BusyWait.cpp|#include <backup/X.h>|link/BusyWait.cpp:[0-9]+: angle-bracket include <backup/X.h>"
    "relative include|params/SettingRules.cpp|#include \"../pages/X.h\"|params/SettingRules.cpp:[0-9]+: relative include \"../pages/X.h\""
    "upward include|maa/MaaSession.cpp|#include \"params/X.h\"|maa/MaaSession.cpp:[0-9]+ includes from params/"
    "forbidden link line|link/CMakeLists.txt|target_link_libraries(vantrel_link PUBLIC vantrel_backup)|link/CMakeLists.txt:[0-9]+ links vantrel_backup, which brings backup/"
    "core in the emulator|emulator/CMakeLists.txt|target_link_libraries(vantrel_emulator PUBLIC vantrel_core)|emulator/CMakeLists.txt:[0-9]+ links vantrel_core, which brings store/ params/ backup/"
    ".cpp outside its namespace|params/Stray.cpp|int Stray() { return 1; }|params/Stray.cpp does not declare namespace vantrel::params"
    "subfolder namespace|link/libusb/Stray.cpp|namespace vantrel::link { int Stray() { return 1; } }|link/libusb/Stray.cpp does not declare namespace vantrel::link::libusb"
)
for entry in "${cases[@]}"; do
    IFS='|' read -r name file line expected <<<"$entry"
    copy="$work/case"
    rm -rf "$copy"
    cp -a "$work/pristine" "$copy"
    printf '%s\n' "$line" >>"$copy/$file"
    if output="$("$check" "$copy" 2>&1)"; then
        echo "FAIL: $name: check-layers passed with \"$line\" in $file"
        failures=1
    elif ! grep -qE -- "$expected" <<<"$output"; then
        echo "FAIL: $name: check-layers failed without naming it (expected /$expected/):"
        echo "$output"
        failures=1
    elif [ "$(grep -c '^check-layers: ' <<<"$output")" -ne 1 ]; then
        echo "FAIL: $name: more than the planted violation reported:"
        echo "$output"
        failures=1
    else
        echo "ok: $name"
    fi
done
exit "$failures"
