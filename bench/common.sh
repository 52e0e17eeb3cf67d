# shellcheck shell=bash
# Set-up shared by the benchmark scripts. Sourced right after
# `set -euo pipefail` with $here set to this directory:
#
#   source "$here/common.sh"        # sets root and build, loads nginx.sh, checks nginx
#   bench_build <target>...          # Release build of the targets in $build (and of the baseline)
#   bench_workdir <prefix>           # sets work; removes it and stops nginx on exit
#   timed <command>...               # runs it; sets T_MS and T_CPU (whole process, ms) and T_OUT (its output)
#   field <name> [text]              # the value after <name> in T_OUT's "round"/"ms" line (or in text)
#   add <series> <value>; series_stats <series>; series_median <series>
#   engine_row / ref_row / note_load # the result lines
#   fresh <dir>; mb <bytes>; hash_tree <dir> <xargs arguments>...
#
# Every figure is a series of ROUNDS interleaved runs, shown as min/median/max;
# a ratio is of medians. Each time comes with its CPU time (user + system),
# which the load of a shared machine disturbs less than the wall time. With BASELINE=<commit>, the drivers are also built
# against that commit's engine (in build/baseline-<commit>) and run in the same
# rounds, right after the current ones: the "before" column.

: "${here:?set here to the bench directory before sourcing common.sh}"
root=$(cd "$here/.." && pwd)
build="$root/build/bench"
BASELINE=${BASELINE:-}
baseline_bin=""

# shellcheck source=nginx.sh
source "$here/nginx.sh"
nginx_check

bench_configure_build() {  # source-dir build-dir target...
  local src=$1 dir=$2
  shift 2
  cmake -S "$src" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLARKENO_BENCH=ON \
    -DLARKENO_TESTS=OFF -DLARKENO_LAUNCHER=OFF >/dev/null
  cmake --build "$dir" -j"${LARKENO_JOBS:-8}" --target "$@" >/dev/null
}

bench_build() {
  echo "== building (Release) in $build"
  bench_configure_build "$root" "$build" limits "$@"
  if [[ -n "$BASELINE" ]]; then
    local rev
    rev=$(git -C "$root" rev-parse --short "$BASELINE")
    local base="$root/build/baseline-$rev"
    echo "== building the baseline $rev in $base"
    rm -rf "$base/src"
    mkdir -p "$base/src"
    git -C "$root" archive "$rev" | tar -x -C "$base/src"
    # That commit's engine under today's drivers, so both are timed alike.
    rm -rf "$base/src/bench"
    cp -r "$root/bench" "$base/src/bench"
    bench_configure_build "$base/src" "$base/build" "$@"
    baseline_bin="$base/build/bench"
  fi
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

# The user and system time of this shell's finished children so far, as
# "<user> <system>" in times' own form, read without a subshell (whose
# children would be its own).
children_times() {
  times >"$work/times.out"
  local _
  { read -r _ _; read -r "$1" "$2"; } <"$work/times.out"
}

# Bash's own clock, in microseconds: forking date(1) would add its start-up
# to every figure. Output goes to a file, so no subshell stands in between.
# T_CPU is the command's user and system time, in ms, as the kernel counted
# it for the whole process (and its children).
timed() {
  local u0 s0 u1 s1
  children_times u0 s0
  local start=${EPOCHREALTIME/./}
  "$@" >"$work/timed.out"
  local end=${EPOCHREALTIME/./}
  children_times u1 s1
  T_MS=$(awk -v a="$start" -v b="$end" 'BEGIN {printf "%.1f", (b - a) / 1000}')
  T_CPU=$(awk -v t="$u0 $s0 $u1 $s1" 'BEGIN {
    n = split(t, f, " ")
    for (i = 1; i <= n; i++) { split(f[i], p, "m"); sub("s", "", p[2]); v[i] = p[1] * 60000 + p[2] * 1000 }
    printf "%.1f", (v[3] + v[4]) - (v[1] + v[2]) }')
  T_OUT=$(<"$work/timed.out")
}

field() {  # name [text]
  awk -v k="$1" '{for (i = 1; i < NF; i++) if ($i == k) {print $(i + 1); exit}}' <<<"${2:-$T_OUT}"
}

declare -A series=()
add() { series[$1]+="$2 "; }
# "min/median/max" of a series.
series_stats() {
  # shellcheck disable=SC2086
  printf '%s\n' ${series[$1]} | sort -g |
    awk '{a[NR] = $1} END {m = NR % 2 ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2;
                           printf "%.1f/%.1f/%.1f", a[1], m, a[NR]}'
}
series_median() { series_stats "$1" | cut -d/ -f2; }
has_series() { [[ -n "${series[$1]:-}" ]]; }

fresh() { rm -rf "$1"; mkdir -p "$1"; sync; }
mb() { awk -v b="$1" 'BEGIN {printf "%.1f", b / 1e6}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }

note_load() { echo "   load: $(uptime | sed 's/.*load average: //') ($1)"; }

# The CPU-time series that goes with a time series: the in-process CPU time
# of "<x>.in" is "<x>.cpu", the whole process's of "<x>.wall" (and of a
# reference tool's "<x>") "<x>.wcpu", a Play stage's "<x>.<stage>_cpu".
cpu_series() {
  local s=$1 suffix=""
  [[ "$s" == *.before ]] && { suffix=.before; s=${s%.before}; }
  case "$s" in
    *.in) echo "${s%.in}.cpu$suffix" ;;
    *.wall) echo "${s%.wall}.wcpu$suffix" ;;
    *.mods) echo "${s}_cpu$suffix" ;;
    *.rss) echo "-" ;;
    *) echo "$s.wcpu$suffix" ;;
  esac
}

# The header of the results table: wall time (min/median/max) of the engine,
# of the baseline and of the limit; engine ÷ limit of the medians, of wall
# time and of CPU time (user + system), with the baseline's beside them; the
# CPU medians themselves.
results_header() {
  printf '%-36s %-22s %-22s %-22s %6s %6s %6s %6s %-15s  %s\n' "measure (ms, min/median/max)" "engine" \
    "${BASELINE:+before}" "limit" "÷limit" "${BASELINE:+before}" "cpu÷" "${BASELINE:+before}" "cpu eng/limit" "target"
}

# "<a ÷ b>" of two series' medians, or nothing when either is missing.
series_ratio() {
  has_series "$1" && has_series "$2" || return 0
  ratio "$(series_median "$1")" "$(series_median "$2")"
}

# engine_row <label> <engine series> <limit series> <target>: the engine's
# (and the baseline's) figures beside the limit, and engine ÷ limit of wall
# and CPU time; a limit of "-" shows the engine's figures alone.
engine_row() {
  local label=$1 s=$2 l=$3 target=$4 before="" before_ratio="" before_cpu=""
  local sc lc cpu="" cpu_pair=""
  sc=$(cpu_series "$s")
  lc=$(cpu_series "$l")
  if has_series "$s.before"; then
    before=$(series_stats "$s.before")
    if [[ "$l" != - ]]; then
      before_ratio=$(ratio "$(series_median "$s.before")" "$(series_median "$l")")
      before_cpu=$(series_ratio "$sc.before" "$lc")
    fi
  fi
  if [[ "$l" == - ]]; then
    printf '%-36s %-22s %-22s\n' "$label" "$(series_stats "$s")" "$before"
    return
  fi
  cpu=$(series_ratio "$sc" "$lc")
  [[ -n "$cpu" ]] && cpu_pair="$(series_median "$sc")/$(series_median "$lc")"
  printf '%-36s %-22s %-22s %-22s %6s %6s %6s %6s %-15s  %s\n' "$label" "$(series_stats "$s")" "$before" \
    "$(series_stats "$l")" "$(ratio "$(series_median "$s")" "$(series_median "$l")")" "$before_ratio" \
    "$cpu" "$before_cpu" "$cpu_pair" "$target"
}

# ref_row <label> <series> [limit series]: a reference tool's figures (and
# reference ÷ limit, of wall and CPU time).
ref_row() {
  local r="" c="" pair="" lc
  if [[ -n "${3:-}" ]]; then
    r=$(ratio "$(series_median "$2")" "$(series_median "$3")")
    lc=$(cpu_series "$3")
    c=$(series_ratio "$2.wcpu" "$lc")
    [[ -n "$c" ]] && pair="$(series_median "$2.wcpu")/$(series_median "$lc")"
  fi
  printf '%-36s %-22s %-22s %-22s %6s %6s %6s %6s %-15s\n' "$1" "$(series_stats "$2")" "" \
    "${3:+$(series_stats "$3")}" "$r" "" "$c" "" "$pair"
}

# Adds T_MS to <series>.wall and T_CPU to <series>.wcpu, the in-process
# time and CPU time to <series>.in and <series>.cpu and the peak resident
# size to <series>.rss, each with <suffix> appended.
record() {  # series [suffix]
  add "$1.wall${2:-}" "$T_MS"
  add "$1.wcpu${2:-}" "$T_CPU"
  add "$1.in${2:-}" "$(field ms)"
  add "$1.cpu${2:-}" "$(field cpu_ms)"
  add "$1.rss${2:-}" "$(field maxrss_kb)"
}

# run_engine <series> <prepare> <driver> <args>...: one run of the current
# driver and, with a baseline, one of the baseline's; <prepare> is evaluated
# before each (e.g. "fresh $dir").
run_engine() {
  local s=$1 prep=$2 driver=$3
  shift 3
  eval "$prep"
  timed "$build/bench/$driver" "$@"
  record "$s"
  if [[ -n "$baseline_bin" ]]; then
    eval "$prep"
    timed "$baseline_bin/$driver" "$@"
    record "$s" .before
  fi
}

# run_limit <series> <prepare> <limits arguments>...
run_limit() {
  local s=$1 prep=$2
  shift 2
  eval "$prep"
  timed "$build/bench/limits" "$@"
  record "$s"
}

# run_ref <series> <command>...: a reference tool, whole process.
run_ref() {
  local s=$1
  shift
  timed "$@"
  add "$s" "$T_MS"
  add "$s.wcpu" "$T_CPU"
}

# Feeds every file below <dir> to xargs -0 with the given arguments, from
# inside <dir>; the output is discarded.
hash_tree() {
  local dir=$1
  shift
  (cd "$dir" && find . -type f -print0 | xargs -0 "$@" >/dev/null)
}
