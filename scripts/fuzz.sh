#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs them.
#
#   scripts/fuzz.sh [SECONDS] [NAME...]
#
# Runs every target (fuzz/<name>_fuzz.cpp), or the named ones, for SECONDS
# each (default 20), all at once in the background. Each run first replays
# fuzz/regressions/<name>/ once, then fuzzes from a fresh scratch copy of
# fuzz/corpus/<name>/ in fuzz/corpus-run/, so the seeds in the repository stay
# as they are. A crash, leak, timeout or memory blow-up leaves its input in
# fuzz/artifacts/<name>/ and makes the script fail.
#
# A target's source may carry a line "// fuzz options: -max_len=N ..." with
# libFuzzer options of its own; otherwise -max_len=4096.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

seconds=${1:-20}
if ! [[ "$seconds" =~ ^[0-9]+$ ]]; then
  echo "usage: $0 [SECONDS] [NAME...]" >&2
  exit 2
fi
shift || true

build=build/fuzz
if [ ! -f "$build/CMakeCache.txt" ]; then
  # -O1 without NDEBUG: assertions stay on and the sanitizers stay quick.
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" \
    -DLARKENO_FUZZ=ON -DLARKENO_TESTS=OFF -DLARKENO_LAUNCHER=OFF >/dev/null
fi
cmake --build "$build" -j "${FUZZ_BUILD_JOBS:-16}"

names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for src in fuzz/*_fuzz.cpp; do
    n=$(basename "$src" .cpp)
    names+=("${n%_fuzz}")
  done
fi
for n in "${names[@]}"; do
  if [ ! -x "$build/fuzz/${n}_fuzz" ]; then
    echo "no fuzz target named $n (expected fuzz/${n}_fuzz.cpp)" >&2
    exit 2
  fi
done

# The fuzzer's own settings, not those the test suite exports.
export ASAN_OPTIONS=detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

logs=$build/logs
mkdir -p "$logs"

run_target() {
  local n=$1 exe=$build/fuzz/${1}_fuzz
  local artifacts=fuzz/artifacts/$n/ scratch=fuzz/corpus-run/$n
  local log=$logs/$n.log
  local options
  options=$(sed -n 's|^// fuzz options:||p' "fuzz/${n}_fuzz.cpp" | head -n 1)
  [[ "$options" == *-max_len=* ]] || options="$options -max_len=4096"
  local common=(-rss_limit_mb=2048 -timeout=10 -artifact_prefix="$artifacts")
  # shellcheck disable=SC2206 # the options are words by design
  common+=($options)
  mkdir -p "$artifacts"
  : >"$log"

  local regressions=()
  if [ -d "fuzz/regressions/$n" ]; then
    while IFS= read -r -d '' f; do regressions+=("$f"); done \
      < <(find "fuzz/regressions/$n" -type f ! -name .gitkeep -print0 | sort -z)
  fi
  if [ ${#regressions[@]} -gt 0 ]; then
    if ! "$exe" "${common[@]}" "${regressions[@]}" >>"$log" 2>&1; then
      echo "a regression input of fuzz/regressions/$n/ failed" >>"$log"
      return 1
    fi
  fi

  rm -rf "$scratch"
  mkdir -p "$scratch"
  [ -d "fuzz/corpus/$n" ] && cp -r "fuzz/corpus/$n/." "$scratch/"
  "$exe" "${common[@]}" -max_total_time="$seconds" -print_final_stats=1 "$scratch" >>"$log" 2>&1
}

declare -A pids
for n in "${names[@]}"; do
  run_target "$n" &
  pids[$n]=$!
done

failed=()
for n in "${names[@]}"; do
  if wait "${pids[$n]}"; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$logs/$n.log" | tail -n 1)
    echo "fuzz $n: ok (${runs:-0} inputs in ${seconds}s)"
  else
    failed+=("$n")
    echo "fuzz $n: FAILED (log $logs/$n.log; inputs found by fuzzing go to fuzz/artifacts/$n/)" >&2
    grep -E '^(==[0-9]+==ERROR|SUMMARY|.*runtime error|artifact_prefix|Test unit written|a regression input)' \
      "$logs/$n.log" \
      | head -n 20 >&2 || true
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing failed: ${failed[*]}" >&2
  exit 1
fi
