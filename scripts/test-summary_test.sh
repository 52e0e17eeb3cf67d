#!/usr/bin/env bash
# Tests of scripts/test-summary.sh over small stage records: each case writes
# the stages' logs and exit statuses, runs the summary, and checks its exit
# status and its lines. Prints "summary test: N passed, N failed".
set -uo pipefail
summary=$(cd "$(dirname "$0")" && pwd)/test-summary.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0
failed=0

# stage DIR NAME KIND RC [LOG LINE...]
stage() {
  local dir=$1 name=$2 kind=$3 rc=$4
  shift 4
  mkdir -p "$dir"
  echo "$kind" >"$dir/$name.kind"
  [ "$rc" = none ] || echo "$rc" >"$dir/$name.rc"
  printf '%s\n' "$@" >"$dir/$name.log"
}

# check CASE WANT_STATUS WANT_LINE...: the summary of $work/CASE exits with
# WANT_STATUS (0 or "fail") and prints every wanted line.
check() {
  local name=$1 want=$2 out status line ok=1
  shift 2
  out=$(bash "$summary" "$work/$name" 2>&1)
  status=$?
  if [ "$want" = 0 ] && [ "$status" -ne 0 ]; then ok=0; fi
  if [ "$want" = fail ] && [ "$status" -eq 0 ]; then ok=0; fi
  for line in "$@"; do
    grep -qxF -- "$line" <<<"$out" || { ok=0; echo "  missing line: $line"; }
  done
  if [ "$ok" -eq 1 ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL: $name (exit status $status, wanted $want):"
    sed 's/^/  | /' <<<"$out"
  fi
}

ok_lines=("windows core_tests: 120 passed, 0 failed" "windows launcher_tests: 80 passed, 0 failed")
layout_ok="windows launcher_tests LayoutTest.* (Windows platform, Xvfb): 8 passed, 0 failed"
layout_bad="windows launcher_tests LayoutTest.* (Windows platform, Xvfb): 6 passed, 2 failed"

# Every stage sound: the counts add up.
stage "$work/sound" 1-linux counted 0 "some output" "100% tests passed, 0 tests failed out of 40"
stage "$work/sound" 2-windows-test counted 0 "${ok_lines[@]}" "$layout_ok"
stage "$work/sound" 3-screenshot plain 0 "screenshot of the sign-in page"
check sound 0 "tests: 248 passed, 0 failed"

# ctest's line counts its failures.
stage "$work/ctest" 1-linux counted 8 "95% tests passed, 2 tests failed out of 40"
check ctest fail "FAILED: 1-linux: 2 failed, exited with 8" "tests: 38 passed, 2 failed"

# A failing layout line fails, with its own exit status or without one.
stage "$work/layout" 2-windows-test counted 1 "${ok_lines[@]}" "$layout_bad"
check layout fail "FAILED: 2-windows-test: 2 failed, exited with 1" "tests: 206 passed, 2 failed"
stage "$work/layout-status-0" 2-windows-test counted 0 "${ok_lines[@]}" "$layout_bad"
check layout-status-0 fail "FAILED: 2-windows-test: 2 failed" "tests: 206 passed, 2 failed"

# A stage that exits non-zero behind "0 failed" counts as one failure.
stage "$work/installer" 4-windows-installer counted 1 "windows installer: 2 passed, 0 failed"
check installer fail "FAILED: 4-windows-installer: exited with 1" "tests: 2 passed, 1 failed"
stage "$work/windows-test-status" 2-windows-test counted 1 "${ok_lines[@]}" "$layout_ok"
check windows-test-status fail "FAILED: 2-windows-test: exited with 1" "tests: 208 passed, 1 failed"

# A counted stage that prints no count fails, even with status 0.
stage "$work/no-count" 4-windows-installer counted 0 "windows-build: installer made" "Segmentation fault"
check no-count fail "FAILED: 4-windows-installer: no count" "tests: 0 passed, 1 failed"

# A plain stage (the screenshot) fails by its exit status; one that never
# recorded a status has failed too.
stage "$work/screenshot" 2-windows-test counted 0 "${ok_lines[@]}" "$layout_ok"
stage "$work/screenshot" 3-windows-screenshot plain 1 "FAILED: no screenshot of the launcher's window"
check screenshot fail "FAILED: 3-windows-screenshot: exited with 1" "tests: 208 passed, 1 failed"
stage "$work/no-status" 3-windows-screenshot plain none "killed"
check no-status fail "FAILED: 3-windows-screenshot: exited with missing" "tests: 0 passed, 1 failed"

# Count-like lines of a plain stage are not counts; a line that only looks
# like a count in the middle of a text is not one either.
stage "$work/plain-counts" 1-fuzz plain 0 "json_record: 3 passed, 1 failed"
stage "$work/plain-counts" 2-checks counted 0 "checks: 1 passed, 0 failed" "note: 5 passed, 3 failed later"
check plain-counts 0 "tests: 1 passed, 0 failed"

echo "summary test: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
