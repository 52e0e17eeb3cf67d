#!/usr/bin/env bash
# Download engine against curl and sha1sum, over a local nginx on loopback.
#
#   bash bench/download_bench.sh
#
# Builds a Release configuration in build/bench, writes a data set of 4000
# small files (1-64 KiB) and 4 files of 64 MiB into a temporary directory,
# serves it with nginx on 127.0.0.1 and prints, in one run:
#   1. download_missing, cold (every file missing), concurrency 12
#   2. curl --parallel --parallel-max 12 of the same URLs
#   3. download_missing, warm (every file present), verify off
#   4. download_missing, warm, verify on (every file hashed)
#   5. sha1sum over the same files, one process and xargs -P 12
# Cold figures are the best of COLD_ROUNDS (default 3) alternating runs after
# one warm-up each; the warm and hashing figures are the best of WARM_ROUNDS
# (default 3). Environment: SMALL_FILES, BIG_FILES, CONCURRENCY, KEEP=1 (keep
# the temporary directory).

set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=common.sh
source "$here/common.sh"

SMALL_FILES=${SMALL_FILES:-4000}
BIG_FILES=${BIG_FILES:-4}
CONCURRENCY=${CONCURRENCY:-12}
COLD_ROUNDS=${COLD_ROUNDS:-3}
WARM_ROUNDS=${WARM_ROUNDS:-3}
command -v curl >/dev/null || { echo "curl not found" >&2; exit 1; }

bench_build download_bench
bench="$build/bench/download_bench"
bench_workdir larkeno-bench

echo "== generating $SMALL_FILES small + $BIG_FILES large files in $work/www"
"$bench" generate "$work/www" "$work/manifest.tsv" "$SMALL_FILES" "$BIG_FILES"
files=$(wc -l <"$work/manifest.tsv")
bytes=$(awk -F'\t' '{s += $2} END {printf "%d", s}' "$work/manifest.tsv")
echo "   $files files, $bytes bytes"

nginx_start "$work" "$work/www"
base="$nginx_base"
curl -s -S --fail -o /dev/null "$base/$(head -1 "$work/manifest.tsv" | cut -f1)"
echo "   nginx $nginx_pid on $base"

# curl's configuration: one url/output pair per file.
curl_config() {
  awk -F'\t' -v base="$base" -v dest="$1" \
    '{printf "url = \"%s/%s\"\noutput = \"%s/%s\"\n", base, $1, dest, $1}' "$work/manifest.tsv"
}
curl_config "$work/curl" >"$work/curl.conf"
curl_config "$work/curl-warmup" >"$work/curl-warmup.conf"

run_engine() {  # dest verify rounds -> best ms
  "$bench" engine "$work/manifest.tsv" "$base" "$1" "$2" "$CONCURRENCY" "$3" | awk '$1 == "best" {print $2}'
}
run_curl() {  # config -> ms
  time_ms curl -s -S --no-progress-meter --fail --create-dirs --parallel --parallel-max "$CONCURRENCY" -K "$1"
}

echo "== warm-up (untimed): one cold run of each"
fresh "$work/engine-warmup"
run_engine "$work/engine-warmup" 1 1 >/dev/null
fresh "$work/curl-warmup"
run_curl "$work/curl-warmup.conf" >/dev/null
rm -rf "$work/engine-warmup" "$work/curl-warmup"

echo "== cold: $COLD_ROUNDS rounds, engine and curl alternating"
engine_cold=()
curl_cold=()
for r in $(seq "$COLD_ROUNDS"); do
  fresh "$work/engine"
  engine_cold+=("$(run_engine "$work/engine" 1 1)")
  fresh "$work/curl"
  curl_cold+=("$(run_curl "$work/curl.conf")")
  echo "   round $r: engine ${engine_cold[-1]} ms, curl ${curl_cold[-1]} ms"
done
sync

# Both tools must have fetched the same bytes.
diff -r -q "$work/engine" "$work/curl" >/dev/null || { echo "engine and curl results differ" >&2; exit 1; }

echo "== warm: $WARM_ROUNDS rounds each"
warm_off=$(run_engine "$work/engine" 0 "$WARM_ROUNDS")
warm_on=$(run_engine "$work/engine" 1 "$WARM_ROUNDS")

sha_single=()
sha_parallel=()
for _ in $(seq "$WARM_ROUNDS"); do
  sha_single+=("$(time_ms hash_tree "$work/engine" sha1sum)")
  sha_parallel+=("$(time_ms hash_tree "$work/engine" -n 64 -P "$CONCURRENCY" sha1sum)")
done

engine_best=$(min_of "${engine_cold[@]}")
curl_best=$(min_of "${curl_cold[@]}")
sha1_best=$(min_of "${sha_single[@]}")
sha1p_best=$(min_of "${sha_parallel[@]}")

row() { bench_row "$1" "$2" "$files" "$bytes" 44 10; }
ratio() { bench_ratio "$1" "$2" "$3" "$4" 44 10 3; }

echo
echo "== results: $files files, $(mb "$bytes") MB, concurrency $CONCURRENCY"
row "1. engine cold (verify on)" "$engine_best"
row "2. curl --parallel --parallel-max $CONCURRENCY" "$curl_best"
row "3. engine warm, verify off" "$warm_off"
row "4. engine warm, verify on" "$warm_on"
row "5a. sha1sum (one process)" "$sha1_best"
row "5b. sha1sum (xargs -P $CONCURRENCY)" "$sha1p_best"
echo
ratio "engine cold / curl" "$engine_best" "$curl_best" "<= 1.1"
awk -v ms="$warm_off" 'BEGIN {printf "%-44s %10.1f ms (target well under 1000 ms)\n", "warm check, verify off", ms}'
ratio "verify on / sha1sum (one process)" "$warm_on" "$sha1_best" "<= 1.0"
ratio "verify on / sha1sum (xargs -P $CONCURRENCY)" "$warm_on" "$sha1p_best" "for reference"
