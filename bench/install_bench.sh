#!/usr/bin/env bash
# Game installer against this machine's limits, over a local nginx on loopback.
#
#   bash bench/install_bench.sh
#
# Builds a Release configuration in build/bench, writes a synthetic game
# version (ASSETS asset objects of 1-64 KiB, LIBRARIES libraries of
# 10-500 KiB, a client jar of CLIENT_MIB MiB, the loader profile) as static
# files into a temporary directory, serves it with nginx on 127.0.0.1 and
# runs ROUNDS interleaved rounds of:
#   cold   install_minecraft into an empty data directory, whole process,
#          with its peak memory; limit: `limits fetch` of the same files
#          with 12 threads
#   check  install_minecraft, normal mode (presence and size), in process
#          and as a whole process; limit: `limits stat` of the installed
#          files with 24 threads; reference: find -printf '%s'
#   verify install_minecraft, verify mode (digests; refetches the version
#          file and the loader profile), in process; limit: `limits hash
#          sha1` with 24 threads
# and prints min/median/max of each and engine ÷ limit (of the medians).
#
# With SCALE_ASSETS set (default 40000; empty to skip) the same is done for
# a second version with that many assets (SCALE_ROUNDS rounds), and two more
# lines follow: the warm check's time per file at the larger size ÷ at the
# smaller (1.0 is linear), and the cold installation's peak memory per file
# above a fixed base: (peak at the larger - peak at the smaller) ÷ (files at
# the larger - files at the smaller).
# Environment: ASSETS (4000), LIBRARIES (300), CLIENT_MIB (20), ROUNDS (5),
# SCALE_ASSETS (40000), SCALE_ROUNDS (3), BASELINE=<commit> (also run that
# commit's engine), KEEP=1 (keep the temporary directory).

set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=common.sh
source "$here/common.sh"

ASSETS=${ASSETS:-4000}
LIBRARIES=${LIBRARIES:-300}
CLIENT_MIB=${CLIENT_MIB:-20}
ROUNDS=${ROUNDS:-5}
SCALE_ASSETS=${SCALE_ASSETS-40000}
SCALE_ROUNDS=${SCALE_ROUNDS:-3}

bench_build install_bench
bench_workdir larkeno-install-bench

port=$(nginx_free_port)
mkdir -p "$work/www"
nginx_start "$work" "$work/www" "$port"
echo "   nginx $nginx_pid on $nginx_base"

declare -A set_files=()

# measure <assets> <rounds>: one data set, its series prefixed "a<assets>.".
measure() {
  local n=$1 rounds=$2 p="a$1."
  local origin="$nginx_base/s$n" www="$work/www/s$n" data="$work/data" limit="$work/limit"
  echo "== generating $n assets, $LIBRARIES libraries, a $CLIENT_MIB MiB client jar in $www"
  local summary
  summary=$("$build/bench/install_bench" generate "$www" "$origin" "$work/s$n.tsv" "$n" "$LIBRARIES" "$CLIENT_MIB")
  set_files[$n]=$(awk '{print $3}' <<<"$summary")
  echo "   ${set_files[$n]} files to install, $(awk '{print $5}' <<<"$summary") bytes"
  awk -F'\t' -v d="$data" '{print d "/" $2}' "$work/s$n.tsv" >"$work/s$n.list"
  curl -s -S --fail -o /dev/null "$origin/mc/game/version_manifest_v2.json"

  local install=(install_bench install "$origin" "$data")
  echo "== warm-up (untimed)"
  fresh "$data"
  "$build/bench/install_bench" install "$origin" "$data" 0 >/dev/null
  note_load "start"
  for r in $(seq "$rounds"); do
    run_engine "${p}cold" "fresh $data" "${install[@]}" 0
    run_limit "${p}cold.limit" "fresh $limit" fetch "$work/s$n.tsv" "$origin" "$limit" 12
    rm -rf "$limit"
    sync
    run_engine "${p}check" : "${install[@]}" 0
    run_limit "${p}check.limit" : stat "$work/s$n.list" 24
    run_ref "${p}check.find" find "$data" -type f -printf '%s\n'
    run_engine "${p}verify" : "${install[@]}" 1
    run_limit "${p}verify.limit" : hash "$work/s$n.list" 24 sha1
    echo "   round $r done"
  done
  note_load "end"
  local installed
  # Lock files of the installation are not installed files.
  installed=$(find "$data" -type f ! -name '*.lock' | wc -l)
  [[ "$installed" == "${set_files[$n]}" ]] || { echo "installed $installed files, expected ${set_files[$n]}" >&2; exit 1; }

  echo
  echo "== results: $n assets, ${set_files[$n]} files, $rounds rounds"
  results_header
  engine_row "cold install (in process)" "${p}cold.in" "${p}cold.limit.in" "-"
  engine_row "cold install (whole process)" "${p}cold.wall" "${p}cold.limit.wall" "-"
  engine_row "cold: peak memory (KiB)" "${p}cold.rss" "${p}cold.limit.rss" "-"
  engine_row "warm check (in process)" "${p}check.in" "${p}check.limit.in" "<= 2.0"
  engine_row "warm check (whole process)" "${p}check.wall" "${p}check.limit.wall" "-"
  ref_row "  find -printf (whole process)" "${p}check.find" "${p}check.limit.wall"
  engine_row "warm check ÷ find (whole process)" "${p}check.wall" "${p}check.find" "<= 1.0"
  engine_row "verify (in process)" "${p}verify.in" "${p}verify.limit.in" "<= 1.3"
  echo
  rm -rf "$data" "$www"
}

measure "$ASSETS" "$ROUNDS"
[[ -z "$SCALE_ASSETS" ]] && exit 0
measure "$SCALE_ASSETS" "$SCALE_ROUNDS"

small=$ASSETS
large=$SCALE_ASSETS
# scale_line <label> <series> <target>: time per file at the larger size ÷ at the smaller.
scale_line() {
  local s=$2 line
  line=$(awk -v a="$(series_median "a$large.$s")" -v b="$(series_median "a$small.$s")" \
    -v fa="${set_files[$large]}" -v fb="${set_files[$small]}" 'BEGIN {printf "%.2f", (a / fa) / (b / fb)}')
  if has_series "a$large.$s.before"; then
    line+="   before: $(awk -v a="$(series_median "a$large.$s.before")" -v b="$(series_median "a$small.$s.before")" \
      -v fa="${set_files[$large]}" -v fb="${set_files[$small]}" 'BEGIN {printf "%.2f", (a / fa) / (b / fb)}')"
  fi
  printf '%-52s %s   (target %s)\n' "$1" "$line" "$3"
}
# memory_line <series>: peak memory per file above a fixed base, in KiB.
per_file_kib() {
  awk -v a="$(series_median "a$large.$1")" -v b="$(series_median "a$small.$1")" \
    -v fa="${set_files[$large]}" -v fb="${set_files[$small]}" 'BEGIN {printf "%.2f", (a - b) / (fa - fb)}'
}
echo "== scaling from $small to $large assets"
scale_line "warm check, time per file ($large ÷ $small)" check.in "about 1.0"
scale_line "verify, time per file ($large ÷ $small)" verify.in "about 1.0"
scale_line "cold install, time per file ($large ÷ $small)" cold.wall "about 1.0"
line="$(per_file_kib cold.rss)"
has_series "a$large.cold.rss.before" && line+="   before: $(per_file_kib cold.rss.before)"
printf '%-52s %s   limit: %s   (target <= 1)\n' "cold install, peak KiB per file above a base" "$line" \
  "$(per_file_kib cold.limit.rss)"
