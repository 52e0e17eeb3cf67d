#!/usr/bin/env bash
# Whole Play preparation (run_pipeline up to the prepared command) against
# sha256sum, over a local nginx on loopback.
#
#   bash bench/play_bench.sh
#
# Builds a Release configuration in build/bench and writes, as static files
# in a temporary directory, the synthetic game version of install_bench
# (ASSETS assets, LIBRARIES libraries, a CLIENT_MIB MiB client jar, the
# loader profile) and the community side of play_bench (MODS mods of
# MOD_MIN_MIB-MOD_MAX_MIB MiB in the profile's file manifest, the game
# session answer, the authentication metadata, the agent jar). nginx serves
# all of it on 127.0.0.1; the game session POST is answered with its static
# file. The Java executable is a small script given as the settings' Java
# path, so no runtime download is measured. Prints, in one run:
#   1. Play, cold (empty data directory), best of COLD_ROUNDS
#   2. Play, warm (everything present), best of WARM_ROUNDS
#   each with the time of every stage of its best round;
#   3. sha256sum over the installed mods, xargs -0 -P PARALLEL -n <k> with
#      k = ceil(MODS / PARALLEL), best of WARM_ROUNDS, and the ratio of the
#      warm Play to it: the warm Play hashes every mod, so this is its floor.
# Environment: MODS (200), MOD_MIN_MIB (1), MOD_MAX_MIB (8), ASSETS (4000),
# LIBRARIES (300), CLIENT_MIB (20), COLD_ROUNDS (3), WARM_ROUNDS (3),
# PARALLEL (12), KEEP=1 (keep the temporary directory).

set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build="$root/build/bench"

MODS=${MODS:-200}
MOD_MIN_MIB=${MOD_MIN_MIB:-1}
MOD_MAX_MIB=${MOD_MAX_MIB:-8}
ASSETS=${ASSETS:-4000}
LIBRARIES=${LIBRARIES:-300}
CLIENT_MIB=${CLIENT_MIB:-20}
COLD_ROUNDS=${COLD_ROUNDS:-3}
WARM_ROUNDS=${WARM_ROUNDS:-3}
PARALLEL=${PARALLEL:-12}

# shellcheck source=nginx.sh
source "$here/nginx.sh"
nginx_check

echo "== building (Release) in $build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLARKENO_BENCH=ON \
  -DLARKENO_TESTS=OFF -DLARKENO_LAUNCHER=OFF >/dev/null
cmake --build "$build" -j16 --target install_bench play_bench >/dev/null
install_bench="$build/bench/install_bench"
play_bench="$build/bench/play_bench"

work=$(mktemp -d "${TMPDIR:-/tmp}/larkeno-play-bench.XXXXXX")
cleanup() {
  nginx_stop
  if [[ "${KEEP:-0}" == 1 ]]; then echo "kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Bash's own clock: forking date(1) would add its start-up to every figure.
now_us() { echo "${EPOCHREALTIME/./}"; }
ms_since() { local end=${EPOCHREALTIME/./}; awk -v a="$1" -v b="$end" 'BEGIN {printf "%.1f", (b - a) / 1000}'; }
min_of() { printf '%s\n' "$@" | sort -g | head -1; }
fresh() { rm -rf "$1"; mkdir -p "$1"; sync; }

port=$(nginx_free_port)
origin="http://127.0.0.1:$port"
echo "== generating $ASSETS assets, $LIBRARIES libraries, a $CLIENT_MIB MiB client jar, $MODS mods in $work/www"
game_summary=$("$install_bench" generate "$work/www" "$origin" "$ASSETS" "$LIBRARIES" "$CLIENT_MIB")
mod_summary=$("$play_bench" generate "$work/www" "$MODS" "$MOD_MIN_MIB" "$MOD_MAX_MIB")
game_files=$(awk '{print $3}' <<<"$game_summary")
game_bytes=$(awk '{print $5}' <<<"$game_summary")
mod_bytes=$(awk '{print $4}' <<<"$mod_summary")
echo "   game: $game_files files, $game_bytes bytes; mods: $MODS files, $mod_bytes bytes"

# A POST to a static file is 405 in nginx; the error page turns it into a GET
# of the same file, answered 200.
NGINX_SERVER_EXTRA='    location = /api/launcher/v1/game/session {
      default_type application/json;
      error_page 405 =200 $uri;
    }'
nginx_start "$work" "$work/www" "$port"
curl -s -S --fail -o /dev/null -X POST -d '{}' "$origin/api/launcher/v1/game/session"
echo "   nginx $nginx_pid on $nginx_base"

java="$work/java/bin/java"
mkdir -p "$(dirname "$java")"
printf '#!/bin/sh\nexit 0\n' >"$java"
chmod 755 "$java"

data="$work/data"
mods_dir="$data/instances/bench-main/mods"
run_play() {  # rounds -> the "best" line without its label; the rounds go to stderr
  local out
  out=$("$play_bench" play "$origin" "$data" "$java" "$1")
  awk '$1 == "round" {print "   " $0}' <<<"$out" >&2
  awk '$1 == "best" {$1 = ""; print substr($0, 2)}' <<<"$out"
}

echo "== cold: $COLD_ROUNDS rounds (empty data directory each)"
cold_lines=()
for r in $(seq "$COLD_ROUNDS"); do
  fresh "$data"
  cold_lines+=("$(run_play 1 2>/dev/null)")
  echo "   round $r: ${cold_lines[-1]%% *} ms  ${cold_lines[-1]#* }"
done
sync

[[ -d "$mods_dir" ]] || { echo "no mods directory at $mods_dir" >&2; exit 1; }
installed=$(find "$mods_dir" -type f | wc -l)
[[ "$installed" == "$MODS" ]] || { echo "installed $installed mods, expected $MODS" >&2; exit 1; }

echo "== warm: $WARM_ROUNDS rounds"
warm_line=$(run_play "$WARM_ROUNDS")

per_process=$(( (MODS + PARALLEL - 1) / PARALLEL ))
sha=()
for _ in $(seq "$WARM_ROUNDS"); do
  t=$(now_us)
  (cd "$mods_dir" && find . -type f -print0 | xargs -0 -P "$PARALLEL" -n "$per_process" sha256sum >/dev/null)
  sha+=("$(ms_since "$t")")
done

cold_best=$(printf '%s\n' "${cold_lines[@]}" | sort -g | head -1)
cold_ms=${cold_best%% *}
warm_ms=${warm_line%% *}
sha_best=$(min_of "${sha[@]}")
total_bytes=$((game_bytes + mod_bytes))

echo
echo "== results: game $(awk -v b="$game_bytes" 'BEGIN {printf "%.1f", b / 1e6}') MB in $game_files files," \
  "mods $(awk -v b="$mod_bytes" 'BEGIN {printf "%.1f", b / 1e6}') MB in $MODS files"
row() {  # label ms bytes
  awk -v l="$1" -v ms="$2" -v b="$3" 'BEGIN {printf "%-44s %9.1f ms %9.1f MB/s\n", l, ms, b / 1e6 * 1000 / ms}'
}
row "1. Play cold (MB/s over game and mods)" "$cold_ms" "$total_bytes"
echo "   stages: ${cold_best#* }"
row "2. Play warm (MB/s over the mods)" "$warm_ms" "$mod_bytes"
echo "   stages: ${warm_line#* }"
row "3. sha256sum over the mods (xargs -P $PARALLEL -n $per_process)" "$sha_best" "$mod_bytes"
echo
awk -v a="$warm_ms" -v b="$sha_best" 'BEGIN {printf "%-44s %9.2f   (target <= 1.2)\n", "Play warm / sha256sum", a / b}'
