#!/usr/bin/env bash
# scripts/testlan: the command's status comes back, the simulator sees the
# command's datagrams, and nothing is left behind, also after an interruption.
# Usage: testlan_test.sh TESTLAN DEVSIM
set -uo pipefail
testlan=$1
devsim=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
check() {
  if eval "$2"; then echo "ok: $1"; else echo "FAILED: $1"; failures=$((failures + 1)); fi
}
# The namespaces of the testlan run with process id $1.
namespaces_of() { ip netns list 2>/dev/null | grep -E "^zvk-[hd]-$1( |$)"; }

# The command ends once the simulator has logged its datagram.
"$testlan" --devsim "$devsim" --sim "--device decoder@192.168.66.1 --device repeater@192.168.66.4 --log $work/log" \
  -- bash -c 'echo -n ZARVIKO >/dev/udp/192.168.66.4/1309 &&
    until grep -q "\"event\":\"recv\",\"device\":\"192.168.66.4\"" "$0"; do sleep 0.05; done &&
    exit 3' "$work/log" &
runner=$!
wait "$runner"
status=$?
[ "$status" -eq 77 ] && { echo "skipped: needs network namespaces"; exit 77; }
check "the command's exit status is returned" '[ "$status" -eq 3 ]'
check "the second device address was added" 'grep -q "\"event\":\"recv\",\"device\":\"192.168.66.4\"" "$work/log"'
check "the simulator ended with its final lines" '[ "$(grep -c "\"event\":\"final\"" "$work/log")" -eq 2 ]'
check "the namespaces are gone" '! namespaces_of "$runner"'

"$testlan" --devsim "$devsim" --sim "--device decoder@192.168.66.1 --log $work/log2" -- sleep 600 &
runner=$!
until grep -q '"event":"ready"' "$work/log2" 2>/dev/null; do
  sleep 0.05
done
kill -TERM "$runner"
wait "$runner"
status=$?
check "an interrupted run ends with the signal's status" '[ "$status" -eq 143 ]'
check "an interrupted run stops the simulator cleanly" 'grep -q "\"event\":\"final\"" "$work/log2"'
check "an interrupted run removes the namespaces" '! namespaces_of "$runner"'

[ "$failures" -eq 0 ]
