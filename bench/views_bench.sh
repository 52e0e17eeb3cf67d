#!/usr/bin/env bash
# The views' GUI-thread cost and the launcher's start, offscreen, Release.
#
#   bash bench/views_bench.sh
#
# Prints, in one run:
#   1. with 6 servers of 4 profiles and the news loaded: the GUI-thread cost
#      of one progress tick, of one change of each kind (session, servers,
#      news, images, launch, remote configuration, settings, skin, update,
#      page, language), each from the change to its painted result, and the
#      GUI thread's busy share (its CPU time over the wall time) during a
#      simulated 10-second launch at the progress rate of one update per
#      50 ms;
#   2. the time from the process start to the first painted window of the
#      launcher and of Qt Linguist (an ordinary Qt Widgets program from
#      Debian, installed when missing), each measured by first_paint_hook,
#      RUNS interleaved runs of each, medians and their ratio; beside it, when
#      the program's libraries were loaded and when it made its application
#      object.
# Environment: RUNS (15).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
# A build of its own: the other benchmarks configure build/bench without
# the launcher.
build="$root/build/bench-views"
RUNS=${RUNS:-15}

# shellcheck source=../scripts/packages.sh
. "$root/scripts/packages.sh"
install_missing linguist-qt6
anchor=/usr/lib/qt6/bin/linguist
[[ -x "$anchor" ]] || { echo "no Qt Linguist at $anchor" >&2; exit 1; }

echo "== building (Release) in $build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLARKENO_BENCH=ON -DLARKENO_TESTS=OFF >/dev/null
cmake --build "$build" -j 10 --target views_bench first_paint_hook larkeno_launcher >/dev/null
bench="$build/bench/views_bench"
hook="$build/bench/libfirst_paint_hook.so"
launcher="$build/launcher/larkeno_launcher"

work=$(mktemp -d "${TMPDIR:-/tmp}/larkeno-views-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"

echo
"$bench" gui 2>/dev/null

# The launcher on a data directory of its own, its API on a loopback port
# that nothing answers, its session in a file: no network, no keyring.
# The anchor ignores these variables.
export LARKENO_DATA_DIR="$work/data" LARKENO_API_URL=http://127.0.0.1:9/ LARKENO_CREDENTIAL_STORE=file
start_ms() {  # command -> ms from the start to the first painted window
  LD_PRELOAD="$hook" FIRST_PAINT_FILE="$work/painted" "$bench" spawn "$work/painted" "$1" 2>/dev/null
}
# One warm-up run each: the data directory and the file caches are then
# as they are at a player's every later start.
start_ms "$launcher" >/dev/null
start_ms "$anchor" >/dev/null
own=()
other=()
for _ in $(seq "$RUNS"); do
  own+=("$(start_ms "$launcher")")
  other+=("$(start_ms "$anchor")")
done
# The median of column $1 of the lines given.
median() {
  local column=$1
  shift
  printf '%s\n' "$@" | awk -v c="$column" '{print $c}' | sort -g |
    awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'
}
echo
echo "== start to first painted window, offscreen, median of $RUNS interleaved runs"
printf '%-44s %10s %12s %14s\n' "" "painted" "libraries" "application"
for program in launcher anchor; do
  if [[ $program == launcher ]]; then runs=("${own[@]}"); name="launcher"; else runs=("${other[@]}"); name="Qt Linguist"; fi
  printf '%-44s %7.1f ms %9.1f ms %11.1f ms\n' "$name" "$(median 1 "${runs[@]}")" "$(median 2 "${runs[@]}")" \
    "$(median 3 "${runs[@]}")"
done
awk -v a="$(median 1 "${own[@]}")" -v b="$(median 1 "${other[@]}")" \
  'BEGIN {printf "%-44s %7.2f   (target <= 1.1)\n", "launcher / Qt Linguist", a / b}'
