#!/usr/bin/env bash
# Whole Play preparation (run_pipeline up to the prepared command) against
# this machine's limits, over a local nginx on loopback.
#
#   bash bench/play_bench.sh
#
# Builds a Release configuration in build/bench and writes, as static files
# in a temporary directory, the synthetic game version of install_bench
# (ASSETS assets, LIBRARIES libraries, a CLIENT_MIB MiB client jar, the
# loader profile) and the community side of play_bench (MODS mods of
# MOD_MIN_KIB-MOD_MAX_KIB KiB in the profile's file manifest, the game
# session answer, the authentication metadata, the agent jar). nginx serves
# all of it on 127.0.0.1; the game session POST is answered with its static
# file. The Java executable is a small script given as the settings' Java
# path, so no runtime download is measured. Then, in ROUNDS interleaved
# rounds:
#   cold   Play into an empty data directory, whole process (COLD_ROUNDS
#          of the rounds)
#   warm   Play with everything present: its mods stage (every mod hashed)
#          in process; limit: `limits hash sha256` of the mods with 12
#          threads; reference: sha256sum, xargs -P 12
# and prints min/median/max of each and engine ÷ limit (of the medians).
#
# With SCALE_MODS set (default "200 2000"; empty to skip), the warm mods
# stage is measured again for each count of mods of SCALE_MIN_KIB to
# SCALE_MAX_KIB KiB (default 64-512), and the time per mod at the largest
# count ÷ at the smallest follows (1.0 is linear).
# Environment: MODS (200), MOD_MIN_KIB (1024), MOD_MAX_KIB (8192), ASSETS
# (4000), LIBRARIES (300), CLIENT_MIB (20), ROUNDS (5), COLD_ROUNDS (2),
# SCALE_MODS, SCALE_MIN_KIB, SCALE_MAX_KIB, SCALE_ROUNDS (3),
# BASELINE=<commit> (also run that commit's engine), KEEP=1 (keep the
# temporary directory).

set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=common.sh
source "$here/common.sh"

MODS=${MODS:-200}
MOD_MIN_KIB=${MOD_MIN_KIB:-1024}
MOD_MAX_KIB=${MOD_MAX_KIB:-8192}
ASSETS=${ASSETS:-4000}
LIBRARIES=${LIBRARIES:-300}
CLIENT_MIB=${CLIENT_MIB:-20}
ROUNDS=${ROUNDS:-5}
COLD_ROUNDS=${COLD_ROUNDS:-2}
SCALE_MODS=${SCALE_MODS-200 2000}
SCALE_MIN_KIB=${SCALE_MIN_KIB:-64}
SCALE_MAX_KIB=${SCALE_MAX_KIB:-512}
SCALE_ROUNDS=${SCALE_ROUNDS:-3}

bench_build install_bench play_bench
bench_workdir larkeno-play-bench

port=$(nginx_free_port)
origin="http://127.0.0.1:$port"
echo "== generating $ASSETS assets, $LIBRARIES libraries, a $CLIENT_MIB MiB client jar in $work/www"
"$build/bench/install_bench" generate "$work/www" "$origin" "$work/game.tsv" "$ASSETS" "$LIBRARIES" "$CLIENT_MIB" >/dev/null

# A POST to a static file is 405 in nginx; the error page turns it into a GET
# of the same file, answered 200.
NGINX_SERVER_EXTRA='    location = /api/launcher/v1/game/session {
      default_type application/json;
      error_page 405 =200 $uri;
    }'
nginx_start "$work" "$work/www" "$port"
echo "   nginx $nginx_pid on $nginx_base"

java="$work/java/bin/java"
mkdir -p "$(dirname "$java")"
printf '#!/bin/sh\nexit 0\n' >"$java"
chmod 755 "$java"

data="$work/data"
mods_dir="$data/instances/bench-main/mods"
play=(play_bench play "$origin" "$data" "$java")

# mods_set <count> <min-kib> <max-kib>: the community side with these mods,
# played once into the data directory (untimed); sets mod_bytes.
mods_set() {
  rm -rf "$work/www/files" "$work/www/manifests" "$mods_dir"
  local summary
  summary=$("$build/bench/play_bench" generate "$work/www" "$1" "$2" "$3")
  mod_bytes=$(awk '{print $4}' <<<"$summary")
  echo "== $1 mods of $2-$3 KiB, $(mb "$mod_bytes") MB"
  "$build/bench/play_bench" play "$origin" "$data" "$java" >/dev/null
  local installed
  installed=$(find "$mods_dir" -type f | wc -l)
  [[ "$installed" == "$1" ]] || { echo "installed $installed mods, expected $1" >&2; exit 1; }
  find "$mods_dir" -type f >"$work/mods.list"
}

# Adds the mods stage of T_OUT, and its CPU time, to <series> (with <suffix>).
record_mods() {
  local stages
  stages=$(tr '=' ' ' <<<"$T_OUT")
  add "$1.mods${2:-}" "$(field mods "$stages")"
  add "$1.mods_cpu${2:-}" "$(field mods_cpu "$stages")"
}

# warm_round <prefix>: one warm Play (and the baseline's), the limit and the reference.
warm_round() {
  timed "$build/bench/play_bench" play "$origin" "$data" "$java"
  record_mods "$1warm"
  if [[ -n "$baseline_bin" ]]; then
    timed "$baseline_bin/play_bench" play "$origin" "$data" "$java"
    record_mods "$1warm" .before
  fi
  run_limit "$1warm.limit" : hash "$work/mods.list" 12 sha256
  run_ref "$1warm.sha256sum" hash_tree "$mods_dir" -P 12 -n "$(( ($2 + 11) / 12 ))" sha256sum
}

mods_set "$MODS" "$MOD_MIN_KIB" "$MOD_MAX_KIB"
note_load "start"
for r in $(seq "$ROUNDS"); do
  if ((r <= COLD_ROUNDS)); then
    run_engine cold "fresh $data" "${play[@]}"
    sync
  fi
  warm_round "" "$MODS"
  echo "   round $r done"
done
note_load "end"

echo
echo "== results: $MODS mods, $(mb "$mod_bytes") MB; $ROUNDS rounds ($COLD_ROUNDS cold)"
results_header
engine_row "Play cold (whole process)" cold.wall - -
engine_row "Play warm: mods stage (in process)" warm.mods warm.limit.in "<= 1.1"
ref_row "  sha256sum, xargs -P 12 (whole)" warm.sha256sum warm.limit.in

[[ -z "$SCALE_MODS" ]] && exit 0
echo
declare -a counts
read -r -a counts <<<"$SCALE_MODS"
for n in "${counts[@]}"; do
  mods_set "$n" "$SCALE_MIN_KIB" "$SCALE_MAX_KIB"
  for r in $(seq "$SCALE_ROUNDS"); do warm_round "m$n." "$n"; done
  results_header
  engine_row "$n mods: mods stage (in process)" "m$n.warm.mods" "m$n.warm.limit.in" "<= 1.1"
done
small=${counts[0]}
large=${counts[-1]}
per_mod() {
  awk -v a="$(series_median "m$large.$1")" -v b="$(series_median "m$small.$1")" -v na="$large" -v nb="$small" \
    'BEGIN {printf "%.2f", (a / na) / (b / nb)}'
}
line=$(per_mod warm.mods)
has_series "m$large.warm.mods.before" && line+="   before: $(per_mod warm.mods.before)"
printf '%-52s %s   limit: %s   (target about 1.0)\n' "mods stage, time per mod ($large ÷ $small)" "$line" \
  "$(per_mod warm.limit.in)"
