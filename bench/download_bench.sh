#!/usr/bin/env bash
# Download engine against this machine's limits, over a local nginx on loopback.
#
#   bash bench/download_bench.sh
#
# Builds a Release configuration in build/bench, writes a data set of
# SMALL_FILES small files (1-64 KiB) and BIG_FILES files of 64 MiB into a
# temporary directory, serves it with nginx on 127.0.0.1 and runs ROUNDS
# interleaved rounds of:
#   cold   download_missing into an empty directory, concurrency CONCURRENCY,
#          in process and as a whole process; limit: `limits fetch` with
#          CONCURRENCY threads (fetch, digest, write); reference: curl
#          --parallel
#   check  download_missing over the present files, verify off, in process;
#          limit: `limits stat` with 2 x CONCURRENCY threads
#   verify download_missing, verify on, in process; limit: `limits hash sha1`
#          with 2 x CONCURRENCY threads; reference: sha1sum, xargs -P
# and prints min/median/max of each and engine ÷ limit (of the medians).
# Environment: SMALL_FILES (4000), BIG_FILES (4), CONCURRENCY (12),
# ROUNDS (5), BASELINE=<commit> (also run that commit's engine),
# KEEP=1 (keep the temporary directory).

set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=common.sh
source "$here/common.sh"

SMALL_FILES=${SMALL_FILES:-4000}
BIG_FILES=${BIG_FILES:-4}
CONCURRENCY=${CONCURRENCY:-12}
ROUNDS=${ROUNDS:-5}
checks=$((2 * CONCURRENCY))
command -v curl >/dev/null || { echo "curl not found" >&2; exit 1; }

bench_build download_bench
bench_workdir larkeno-bench

echo "== generating $SMALL_FILES small + $BIG_FILES large files in $work/www"
"$build/bench/download_bench" generate "$work/www" "$work/manifest.tsv" "$SMALL_FILES" "$BIG_FILES"
files=$(wc -l <"$work/manifest.tsv")
bytes=$(awk -F'\t' '{s += $2} END {printf "%d", s}' "$work/manifest.tsv")
echo "   $files files, $bytes bytes"
awk -F'\t' -v d="$work/engine" '{print d "/" $1}' "$work/manifest.tsv" >"$work/files.list"

nginx_start "$work" "$work/www"
base="$nginx_base"
curl -s -S --fail -o /dev/null "$base/$(head -1 "$work/manifest.tsv" | cut -f1)"
echo "   nginx $nginx_pid on $base"

awk -F'\t' -v base="$base" -v dest="$work/curl" \
  '{printf "url = \"%s/%s\"\noutput = \"%s/%s\"\n", base, $1, dest, $1}' "$work/manifest.tsv" >"$work/curl.conf"
curl_all() {
  curl -s -S --no-progress-meter --fail --create-dirs --parallel --parallel-max "$CONCURRENCY" -K "$work/curl.conf"
}

echo "== warm-up (untimed): one cold run of each"
fresh "$work/engine"
"$build/bench/download_bench" engine "$work/manifest.tsv" "$base" "$work/engine" 1 "$CONCURRENCY" >/dev/null
fresh "$work/limit"
"$build/bench/limits" fetch "$work/manifest.tsv" "$base" "$work/limit" "$CONCURRENCY" >/dev/null
note_load "start"

echo "== $ROUNDS rounds"
for r in $(seq "$ROUNDS"); do
  run_engine cold "fresh $work/engine" download_bench engine "$work/manifest.tsv" "$base" "$work/engine" 1 "$CONCURRENCY"
  run_limit cold.limit "fresh $work/limit" fetch "$work/manifest.tsv" "$base" "$work/limit" "$CONCURRENCY"
  fresh "$work/curl"
  run_ref cold.curl curl_all
  sync
  run_engine check : download_bench engine "$work/manifest.tsv" "$base" "$work/engine" 0 "$CONCURRENCY"
  run_limit check.limit : stat "$work/files.list" "$checks"
  run_engine verify : download_bench engine "$work/manifest.tsv" "$base" "$work/engine" 1 "$CONCURRENCY"
  run_limit verify.limit : hash "$work/files.list" "$checks" sha1
  run_ref verify.sha1sum hash_tree "$work/engine" -n 64 -P "$CONCURRENCY" sha1sum
  echo "   round $r done"
done
note_load "end"

# Every tool must have fetched the same bytes.
diff -r -q "$work/engine" "$work/curl" >/dev/null || { echo "engine and curl results differ" >&2; exit 1; }
diff -r -q "$work/engine" "$work/limit" >/dev/null || { echo "engine and limit results differ" >&2; exit 1; }

echo
echo "== results: $files files, $(mb "$bytes") MB, concurrency $CONCURRENCY, $ROUNDS rounds"
results_header
engine_row "cold download (in process)" cold.in cold.limit.in "<= 1.2"
engine_row "cold download (whole process)" cold.wall cold.limit.wall "-"
engine_row "cold: peak memory (KiB)" cold.rss cold.limit.rss "-"
ref_row "  curl --parallel (whole process)" cold.curl cold.limit.wall
engine_row "warm check, verify off (in proc.)" check.in check.limit.in "-"
engine_row "verify on (in process)" verify.in verify.limit.in "<= 1.3"
ref_row "  sha1sum, xargs -P $CONCURRENCY (whole)" verify.sha1sum
