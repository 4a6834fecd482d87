#!/usr/bin/env bash
# scripts/testlan: the command's status comes back, the simulator sees the
# command's datagrams, and nothing is left behind, also after an interruption.
# Every wait here ends: after its deadline (far beyond what a loaded machine
# needs) it fails with what did not come.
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
# True when no namespace of the testlan run with process id $1 is left; false
# also when they cannot be listed.
namespaces_gone() {
  local list
  list=$(ip netns list) || { echo "cannot list the namespaces" >&2; return 1; }
  ! grep -qE "^zvk-[hd]-$1( |$)" <<<"$list"
}
# Waits for testlan run $1 to end and sets `status`; after 30 s it reports the
# run as hung and kills it, its namespaces' processes and what it started.
await_run() {
  local give_up=$((SECONDS + 30))
  while kill -0 "$1" 2>/dev/null; do
    if [ "$SECONDS" -ge "$give_up" ]; then
      echo "FAILED: testlan did not end within 30 s"
      failures=$((failures + 1))
      local ns
      for ns in "zvk-h-$1" "zvk-d-$1"; do
        # shellcheck disable=SC2046  # one word per process id
        kill -KILL $(ip netns pids "$ns" 2>/dev/null) 2>/dev/null
      done
      pkill -KILL -P "$1"
      kill -KILL "$1" 2>/dev/null
      break
    fi
    sleep 0.05
  done
  wait "$1"
  status=$?
}

# The command ends once the simulator has logged its datagram, which it sends
# again until then: a datagram may be lost.
"$testlan" --devsim "$devsim" --sim "--device decoder@192.168.66.1 --device repeater@192.168.66.4 --log $work/log" \
  -- bash -c 'give_up=$((SECONDS + 30))
    until grep -q "\"event\":\"recv\",\"device\":\"192.168.66.4\"" "$0"; do
      [ "$SECONDS" -lt "$give_up" ] || { echo "the simulator logged no datagram within 30 s" >&2; exit 4; }
      echo -n ZARVIKO >/dev/udp/192.168.66.4/1309
      sleep 0.1
    done
    exit 3' "$work/log" &
runner=$!
await_run "$runner"
[ "$status" -eq 77 ] && { echo "skipped: needs network namespaces"; exit 77; }
check "the command's exit status is returned" '[ "$status" -eq 3 ]'
check "the second device address was added" 'grep -q "\"event\":\"recv\",\"device\":\"192.168.66.4\"" "$work/log"'
check "the simulator ended with its final lines" '[ "$(grep -c "\"event\":\"final\"" "$work/log")" -eq 2 ]'
check "the namespaces are gone" 'namespaces_gone "$runner"'

# Interrupted the moment the simulator is ready, maybe before the command has
# entered its namespace.
"$testlan" --devsim "$devsim" --sim "--device decoder@192.168.66.1 --log $work/log2" -- sleep 600 &
runner=$!
give_up=$((SECONDS + 30))
until grep -q '"event":"ready"' "$work/log2" 2>/dev/null; do
  kill -0 "$runner" 2>/dev/null ||
    { echo "FAILED: testlan ended before the simulator was ready"; failures=$((failures + 1)); break; }
  [ "$SECONDS" -lt "$give_up" ] ||
    { echo "FAILED: the simulator was not ready within 30 s"; failures=$((failures + 1)); break; }
  sleep 0.05
done
kill -TERM "$runner"
await_run "$runner"
check "an interrupted run ends with the signal's status" '[ "$status" -eq 143 ]'
check "an interrupted run stops the simulator cleanly" 'grep -q "\"event\":\"final\"" "$work/log2"'
check "an interrupted run removes the namespaces" 'namespaces_gone "$runner"'

# A simulator that cannot start fails the run with a message, at once.
"$testlan" --devsim /bin/false --sim "--device decoder@192.168.66.1" -- sleep 600 2>"$work/err3" &
runner=$!
await_run "$runner"
check "a simulator that ends before it is ready fails the run" '[ "$status" -eq 1 ]'
check "that failure is told" 'grep -q "the simulator ended before it was ready" "$work/err3"'
check "a failed start removes the namespaces" 'namespaces_gone "$runner"'

[ "$failures" -eq 0 ]
