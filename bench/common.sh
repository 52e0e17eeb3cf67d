# shellcheck shell=bash
# Set-up shared by the benchmark scripts. Sourced right after
# `set -euo pipefail` with $here set to this directory:
#
#   source "$here/common.sh"        # sets root and build, loads nginx.sh, checks nginx
#   bench_build <target>...          # Release build of the targets in $build
#   bench_workdir <prefix>           # sets work; removes it and stops nginx on exit
#   ms=$(time_ms <command>...)       # how long a command took, in ms
#   min_of <value>...; fresh <dir>; mb <bytes>; hash_tree <dir> <xargs arguments>...
#   bench_row / bench_ratio          # the result and ratio lines, in given column widths

: "${here:?set here to the bench directory before sourcing common.sh}"
root=$(cd "$here/.." && pwd)
build="$root/build/bench"

# shellcheck source=nginx.sh
source "$here/nginx.sh"
nginx_check

bench_build() {
  echo "== building (Release) in $build"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLARKENO_BENCH=ON \
    -DLARKENO_TESTS=OFF -DLARKENO_LAUNCHER=OFF >/dev/null
  cmake --build "$build" -j16 --target "$@" >/dev/null
}

bench_cleanup() {
  nginx_stop
  if [[ "${KEEP:-0}" == 1 ]]; then echo "kept $work"; else rm -rf "$work"; fi
}

bench_workdir() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")
  trap bench_cleanup EXIT
  trap 'exit 130' INT TERM
}

# Bash's own clock, in microseconds: forking date(1) would add its start-up
# to every figure. The command's standard output is discarded.
time_ms() {
  local start=${EPOCHREALTIME/./}
  "$@" >/dev/null
  local end=${EPOCHREALTIME/./}
  awk -v a="$start" -v b="$end" 'BEGIN {printf "%.1f", (b - a) / 1000}'
}
min_of() { printf '%s\n' "$@" | sort -g | head -1; }
fresh() { rm -rf "$1"; mkdir -p "$1"; sync; }
# Bytes as MB with one decimal.
mb() { awk -v b="$1" 'BEGIN {printf "%.1f", b / 1e6}'; }

# One result line: label, ms, files/s and MB/s, in columns of the given widths.
bench_row() {  # label ms files bytes label-width ms-width
  awk -v l="$1" -v ms="$2" -v n="$3" -v b="$4" -v lw="$5" -v mw="$6" \
    'BEGIN {printf "%-*s %*.1f ms %10.0f files/s %9.1f MB/s\n", lw, l, mw, ms, n * 1000 / ms, b / 1e6 * 1000 / ms}'
}

# One ratio line against its target.
bench_ratio() {  # label a b target label-width width decimals
  awk -v l="$1" -v a="$2" -v b="$3" -v t="$4" -v lw="$5" -v w="$6" -v d="$7" \
    'BEGIN {printf "%-*s %*.*f   (target %s)\n", lw, l, w, d, a / b, t}'
}

# Feeds every file below <dir> to xargs -0 with the given arguments, from
# inside <dir>; the output is discarded.
hash_tree() {
  local dir=$1
  shift
  (cd "$dir" && find . -type f -print0 | xargs -0 "$@" >/dev/null)
}
