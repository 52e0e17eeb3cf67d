#!/usr/bin/env bash
# Download engine against this machine's limits, over a local nginx on loopback.
#
#   bash bench/download_bench.sh
#
# Builds a Release configuration in build/bench, writes two data sets into a
# temporary directory and serves them with nginx on 127.0.0.1:
#   main   SMALL_FILES small files (1-64 KiB) and BIG_FILES files of 64 MiB
#   tiny   TINY_FILES files of 100-300 bytes, where the work per file is
#          all there is
# For each set it runs ROUNDS interleaved rounds of:
#   cold   download_missing into an empty directory, concurrency CONCURRENCY,
#          in process and as a whole process; limit: `limits fetch` with
#          CONCURRENCY threads (fetch, digest, write); reference: curl
#          --parallel
#   check  download_missing over the present files, verify off, in process;
#          limit: `limits stat` with 2 x CONCURRENCY threads
#   verify download_missing, verify on, in process; limit: `limits hash sha1`
#          with 2 x CONCURRENCY threads; reference: sha1sum, xargs -P
# and prints min/median/max of each and engine ÷ limit (of the medians), of
# wall time and of CPU time.
# Environment: SMALL_FILES (4000), BIG_FILES (4), TINY_FILES (20000; empty
# to skip the set; SMALL_FILES=0 BIG_FILES=0 skips the main set), CONCURRENCY (12), ROUNDS (5), BASELINE=<commit> (also run
# that commit's engine), KEEP=1 (keep the temporary directory).

set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=common.sh
source "$here/common.sh"

SMALL_FILES=${SMALL_FILES:-4000}
BIG_FILES=${BIG_FILES:-4}
TINY_FILES=${TINY_FILES-20000}
CONCURRENCY=${CONCURRENCY:-12}
ROUNDS=${ROUNDS:-5}
checks=$((2 * CONCURRENCY))
command -v curl >/dev/null || { echo "curl not found" >&2; exit 1; }

bench_build download_bench
bench_workdir larkeno-bench

mkdir -p "$work/www"
nginx_start "$work" "$work/www"
echo "   nginx $nginx_pid on $nginx_base"

# measure <name> <small> <big> <small-min> <small-max> <cold target>: one
# data set, its series prefixed "<name>.".
measure() {
  local name=$1 p="$1." set="$work/$1"
  local www="$work/www/$name" base="$nginx_base/$name"
  mkdir -p "$set"
  echo "== $name: generating $2 small files of $4-$5 bytes + $3 large files in $www"
  "$build/bench/download_bench" generate "$www" "$set/manifest.tsv" "$2" "$3" "$4" "$5"
  local files bytes
  files=$(wc -l <"$set/manifest.tsv")
  bytes=$(awk -F'\t' '{s += $2} END {printf "%d", s}' "$set/manifest.tsv")
  echo "   $files files, $bytes bytes"
  awk -F'\t' -v d="$set/engine" '{print d "/" $1}' "$set/manifest.tsv" >"$set/files.list"
  curl -s -S --fail -o /dev/null "$base/$(head -1 "$set/manifest.tsv" | cut -f1)"

  awk -F'\t' -v base="$base" -v dest="$set/curl" \
    '{printf "url = \"%s/%s\"\noutput = \"%s/%s\"\n", base, $1, dest, $1}' "$set/manifest.tsv" >"$set/curl.conf"
  curl_all() {
    curl -s -S --no-progress-meter --fail --create-dirs --parallel --parallel-max "$CONCURRENCY" -K "$set/curl.conf"
  }

  local engine=(download_bench engine "$set/manifest.tsv" "$base" "$set/engine")
  echo "== warm-up (untimed): one cold run of each"
  fresh "$set/engine"
  "$build/bench/download_bench" engine "$set/manifest.tsv" "$base" "$set/engine" 1 "$CONCURRENCY" >/dev/null
  fresh "$set/limit"
  "$build/bench/limits" fetch "$set/manifest.tsv" "$base" "$set/limit" "$CONCURRENCY" >/dev/null
  note_load "start"

  echo "== $ROUNDS rounds"
  for r in $(seq "$ROUNDS"); do
    run_engine "${p}cold" "fresh $set/engine" "${engine[@]}" 1 "$CONCURRENCY"
    run_limit "${p}cold.limit" "fresh $set/limit" fetch "$set/manifest.tsv" "$base" "$set/limit" "$CONCURRENCY"
    fresh "$set/curl"
    run_ref "${p}cold.curl" curl_all
    sync
    run_engine "${p}check" : "${engine[@]}" 0 "$CONCURRENCY"
    run_limit "${p}check.limit" : stat "$set/files.list" "$checks"
    run_engine "${p}verify" : "${engine[@]}" 1 "$CONCURRENCY"
    run_limit "${p}verify.limit" : hash "$set/files.list" "$checks" sha1
    run_ref "${p}verify.sha1sum" hash_tree "$set/engine" -n 64 -P "$CONCURRENCY" sha1sum
    echo "   round $r done"
  done
  note_load "end"

  # Every tool must have fetched the same bytes.
  diff -r -q "$set/engine" "$set/curl" >/dev/null || { echo "engine and curl results differ" >&2; exit 1; }
  diff -r -q "$set/engine" "$set/limit" >/dev/null || { echo "engine and limit results differ" >&2; exit 1; }

  echo
  echo "== results ($name): $files files, $(mb "$bytes") MB, concurrency $CONCURRENCY, $ROUNDS rounds"
  results_header
  engine_row "cold download (in process)" "${p}cold.in" "${p}cold.limit.in" "$6"
  engine_row "cold download (whole process)" "${p}cold.wall" "${p}cold.limit.wall" "-"
  engine_row "cold: peak memory (KiB)" "${p}cold.rss" "${p}cold.limit.rss" "-"
  ref_row "  curl --parallel (whole process)" "${p}cold.curl" "${p}cold.limit.wall"
  engine_row "warm check, verify off (in proc.)" "${p}check.in" "${p}check.limit.in" "-"
  engine_row "verify on (in process)" "${p}verify.in" "${p}verify.limit.in" "<= 1.3"
  ref_row "  sha1sum, xargs -P $CONCURRENCY (whole)" "${p}verify.sha1sum"
  echo
  rm -rf "$set" "$www"
}

if ((SMALL_FILES + BIG_FILES > 0)); then
  measure main "$SMALL_FILES" "$BIG_FILES" 1024 65536 "<= 1.10, cpu <= 1.25"
fi
[[ -z "$TINY_FILES" ]] && exit 0
measure tiny "$TINY_FILES" 0 100 300 "<= 1.15"
