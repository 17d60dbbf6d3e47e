#!/usr/bin/env bash
# The bash completion of vantrel, as bash calls it: commands, each command's
# options, and backup files for the commands that read them.
#   bash_completion_test.sh COMPLETION_SCRIPT
set -uo pipefail
framework=/usr/share/bash-completion/bash_completion
[ -r "$framework" ] || { echo "bash-completion is not installed"; exit 77; }
source "$framework"
source "$1"

folder="$(mktemp -d)"
trap 'rm -rf "$folder"' EXIT
touch "$folder/office.bk" "$folder/notes.txt" "$folder/run.pcap" "$folder/shops.csv"
mkdir "$folder/bench"

failures=0
# expect "WORDS..." "EXPECTED": the last word is the one being completed.
expect() {
    local line="$1" expected="$2"
    # bash splits words at blanks and at the colons of COMP_WORDBREAKS.
    read -r -a COMP_WORDS <<<"${line//:/ : }"
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="$line"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _vantrel
    local got
    got=""
    [ ${#COMPREPLY[@]} -gt 0 ] && got="$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ')"
    if [ "$got" != "$expected" ]; then
        echo "FAIL: '$line' gives '$got', expected '$expected'"
        failures=$((failures + 1))
    fi
}

expect "vantrel " "backup diff info list provision restore set show wait "
expect "vantrel d" "diff "
expect "vantrel --" "--help --printer --record --trace --version --wait-busy "
expect "vantrel backup --" "--all --help --jobs --json --printer --record --trace --wait-busy --watch "
expect "vantrel backup --all --jobs " ""
expect "vantrel info --all --w" "--wait-busy --watch "
# The printer's path is split at its colons by bash; it is still passed over.
expect "vantrel --printer usb:1-2:1.0 diff --a" "--all "
expect "vantrel --printer usb:1-2:1.0 " "backup diff info list provision restore set show wait "
expect "vantrel restore --" "--dry-run --force --help --printer --record --trace --wait-busy "
expect "vantrel restore $folder/" "$folder/bench $folder/office.bk "
expect "vantrel diff --all $folder/" "$folder/bench $folder/office.bk "
expect "vantrel set --ip " ""
expect "vantrel provision --d" "--dry-run "
expect "vantrel provision --all $folder/" "$folder/bench $folder/shops.csv "
expect "vantrel provision --undo $folder/" "$folder/bench "
expect "vantrel list --w" "--wait-busy --watch "
expect "vantrel wait --t" "--timeout --trace "
expect "vantrel wait --timeout " ""
# A capture to record into; its name is passed over to reach the command.
expect "vantrel --record $folder/" "$folder/bench $folder/run.pcap "
expect "vantrel --record run.pcap i" "info "

[ "$failures" -eq 0 ] && echo "bash completion: all cases pass"
exit $((failures > 0))
