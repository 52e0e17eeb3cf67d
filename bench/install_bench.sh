#!/usr/bin/env bash
# Game installer against find and sha1sum, over a local nginx on loopback.
#
#   bash bench/install_bench.sh
#
# Builds a Release configuration in build/bench, writes a synthetic game
# version (ASSETS asset objects of 1-64 KiB, LIBRARIES libraries of
# 10-500 KiB, a client jar of CLIENT_MIB MiB, the loader profile) as static
# files into a temporary directory, serves it with nginx on 127.0.0.1 and
# prints, in one run:
#   1. install_minecraft, cold (empty data directory), best of COLD_ROUNDS
#   2. install_minecraft, warm, normal mode (presence and size), best of WARM_ROUNDS
#   3. install_minecraft, warm, verify mode (digests; refetches the version
#      file and the loader profile), best of WARM_ROUNDS
#   4. find -printf '%s' over the installed files, best of WARM_ROUNDS
#   5. sha1sum over the installed files, one process at a time and
#      xargs -P PARALLEL, best of WARM_ROUNDS
# Environment: ASSETS (4000), LIBRARIES (300), CLIENT_MIB (20), COLD_ROUNDS
# (3), WARM_ROUNDS (3), PARALLEL (12), KEEP=1 (keep the temporary directory).

set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=common.sh
source "$here/common.sh"

ASSETS=${ASSETS:-4000}
LIBRARIES=${LIBRARIES:-300}
CLIENT_MIB=${CLIENT_MIB:-20}
COLD_ROUNDS=${COLD_ROUNDS:-3}
WARM_ROUNDS=${WARM_ROUNDS:-3}
PARALLEL=${PARALLEL:-12}

bench_build install_bench
bench="$build/bench/install_bench"
bench_workdir larkeno-install-bench

port=$(nginx_free_port)
origin="http://127.0.0.1:$port"
echo "== generating $ASSETS assets, $LIBRARIES libraries, a $CLIENT_MIB MiB client jar in $work/www"
summary=$("$bench" generate "$work/www" "$origin" "$ASSETS" "$LIBRARIES" "$CLIENT_MIB")
files=$(awk '{print $3}' <<<"$summary")
bytes=$(awk '{print $5}' <<<"$summary")
echo "   $files files to install, $bytes bytes"

nginx_start "$work" "$work/www" "$port"
curl -s -S --fail -o /dev/null "$origin/mc/game/version_manifest_v2.json"
echo "   nginx $nginx_pid on $nginx_base"

data="$work/data"
run_install() {  # verify rounds -> best ms
  "$bench" install "$origin" "$data" "$1" "$2" | awk '$1 == "best" {print $2}'
}

echo "== cold: $COLD_ROUNDS rounds (empty data directory each)"
cold=()
for r in $(seq "$COLD_ROUNDS"); do
  fresh "$data"
  cold+=("$(run_install 0 1)")
  echo "   round $r: ${cold[-1]} ms"
done
sync

installed=$(find "$data" -type f | wc -l)
[[ "$installed" == "$files" ]] || { echo "installed $installed files, expected $files" >&2; exit 1; }

echo "== warm: $WARM_ROUNDS rounds each"
warm=$(run_install 0 "$WARM_ROUNDS")
verify=$(run_install 1 "$WARM_ROUNDS")

find_t=()
sha_single=()
sha_parallel=()
for _ in $(seq "$WARM_ROUNDS"); do
  find_t+=("$(time_ms find "$data" -type f -printf '%s\n')")
  sha_single+=("$(time_ms hash_tree "$data" sha1sum)")
  sha_parallel+=("$(time_ms hash_tree "$data" -n 64 -P "$PARALLEL" sha1sum)")
done

cold_best=$(min_of "${cold[@]}")
find_best=$(min_of "${find_t[@]}")
sha1_best=$(min_of "${sha_single[@]}")
sha1p_best=$(min_of "${sha_parallel[@]}")

row() { bench_row "$1" "$2" "$files" "$bytes" 40 9; }
ratio() { bench_ratio "$1" "$2" "$3" "$4" 40 9 2; }

echo
echo "== results: $files files, $(mb "$bytes") MB (MB/s over all of them)"
row "1. install cold" "$cold_best"
row "2. install warm, normal mode" "$warm"
row "3. install warm, verify mode" "$verify"
row "4. find -printf '%s'" "$find_best"
row "5a. sha1sum (one process at a time)" "$sha1_best"
row "5b. sha1sum (xargs -P $PARALLEL)" "$sha1p_best"
echo
ratio "normal mode / find" "$warm" "$find_best" "<= 3"
ratio "sha1sum (one process) / verify mode" "$sha1_best" "$verify" ">= 1.5"
ratio "sha1sum (xargs -P $PARALLEL) / verify mode" "$sha1p_best" "$verify" "for reference"
