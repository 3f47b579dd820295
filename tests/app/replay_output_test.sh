#!/usr/bin/env bash
# The replay tool ends with status 1 and says so on standard error when its state lines cannot be
# written: standard output full (/dev/full), closed, or a pipe whose reader has gone.
set -uo pipefail
replay="$1"
game="$2"
work=$(mktemp -d /tmp/dorokan-replay-output.XXXXXX)
trap 'rm -rf "$work"' EXIT
failed=0
yes click | head -n 20000 >"$work/events"

check() {
  local what="$1" status="$2" says="$3"
  if [ "$status" -ne 1 ]; then
    echo "replay_output_test: $what: status $status, not 1" >&2
    failed=1
  fi
  if ! grep -q "^dorokan-replay: $says" "$work/err"; then
    echo "replay_output_test: $what: standard error does not say \"$says\":" >&2
    cat "$work/err" >&2
    failed=1
  fi
}

"$replay" "$game" "$work/events" >/dev/full 2>"$work/err"
check "/dev/full" "$?" "write error on standard output: No space left on device"

"$replay" "$game" "$work/events" >&- 2>"$work/err"
check "closed" "$?" "standard output is closed"

"$replay" "$game" "$work/events" 2>"$work/err" | head -n 1 >/dev/null
check "a broken pipe" "${PIPESTATUS[0]}" "write error on standard output: Broken pipe"

# And a run whose output all arrives still ends with 0.
"$replay" "$game" "$work/events" >"$work/out" 2>"$work/err"
status=$?
lines=$(wc -l <"$work/out")
if [ "$status" -ne 0 ] || [ "$lines" -ne 20001 ]; then
  echo "replay_output_test: a full run: status $status with $lines lines, not 0 with 20001" >&2
  failed=1
fi
exit "$failed"
