#!/usr/bin/env bash
# The test command's verdict over the stages it ran:
#
#   bash scripts/test-summary.sh DIR
#
# DIR holds, for each stage, NAME.log (its output), NAME.rc (its exit
# status) and NAME.kind: "counted" for a stage that prints count lines
# ("LABEL: N passed, N failed", or ctest's "...% tests passed, N tests
# failed out of N"), "plain" for one judged by its exit status alone.
# Prints a FAILED line for each failed stage, then "tests: N passed, N
# failed" over every stage, and exits non-zero when any stage failed.
#
# A stage fails when it exited non-zero, when one of its counts has a
# failure, or, counted, when it printed no count. A failed stage whose
# counts show no failure counts as one failed test: an exit status is never
# hidden behind a "0 failed".
set -uo pipefail
if [ $# -ne 1 ] || [ ! -d "$1" ]; then
  echo "usage: $0 DIR" >&2
  exit 2
fi
dir=$1
passed=0
failed=0
failures=()

# "passed failed" for each count line of log $1.
count_lines() {
  awk '
    /^[a-z][^:]*: [0-9]+ passed, [0-9]+ failed$/ { print $(NF - 3), $(NF - 1) + 0 }
    /^[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+$/ { print $NF - $4, $4 }
  ' "$1"
}

for kind_file in "$dir"/*.kind; do
  [ -e "$kind_file" ] || continue
  stage=$(basename "$kind_file" .kind)
  kind=$(cat "$kind_file")
  log=$dir/$stage.log
  rc=$(cat "$dir/$stage.rc" 2>/dev/null || echo missing)
  [ -f "$log" ] || : >"$log"
  stage_passed=0
  stage_failed=0
  counts=0
  reasons=()
  if [ "$kind" = counted ]; then
    while read -r p f; do
      stage_passed=$((stage_passed + p))
      stage_failed=$((stage_failed + f))
      counts=$((counts + 1))
    done < <(count_lines "$log")
    [ "$counts" -gt 0 ] || reasons+=("no count")
  elif [ "$kind" != plain ]; then
    reasons+=("unknown kind \"$kind\"")
  fi
  [ "$stage_failed" -eq 0 ] || reasons+=("$stage_failed failed")
  [ "$rc" = 0 ] || reasons+=("exited with $rc")
  if [ ${#reasons[@]} -gt 0 ] && [ "$stage_failed" -eq 0 ]; then
    stage_failed=1
  fi
  passed=$((passed + stage_passed))
  failed=$((failed + stage_failed))
  if [ ${#reasons[@]} -gt 0 ]; then
    failures+=("$stage: $(IFS=,; echo "${reasons[*]}" | sed 's/,/, /g')")
  fi
done

for f in ${failures[@]+"${failures[@]}"}; do echo "FAILED: $f"; done
echo "tests: ${passed} passed, ${failed} failed"
[ ${#failures[@]} -eq 0 ]
