#!/usr/bin/env bash
# Installs what is missing on a Debian machine, builds, and then either starts
# the launcher (`run`) or runs every test (`test`).
set -euo pipefail
mode=${1:-run}
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

packages=(
  build-essential cmake ninja-build pkg-config git
  libcurl4-openssl-dev libssl-dev nlohmann-json3-dev libtomlplusplus-dev libspdlog-dev
  libarchive-dev libpng-dev zlib1g-dev libsodium-dev libsecret-1-dev libhowardhinnant-date-dev
  qt6-base-dev qt6-qpa-plugins librsvg2-bin qt6-image-formats-plugins libgl-dev fonts-dejavu-core xvfb xauth
  libgtest-dev libgmock-dev libcpp-httplib-dev
)
if [ "$mode" = test ]; then
  packages+=(dbus dbus-x11 gnome-keyring openjdk-17-jdk-headless minisign nginx clang libclang-rt-14-dev)
fi

. scripts/packages.sh
install_missing "${packages[@]}"

jobs=${LARKENO_JOBS:-$(nproc)}
case "$mode" in
  run)
    cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DLARKENO_TESTS=OFF
    cmake --build build/release -j "$jobs"
    exe=build/release/launcher/larkeno_launcher
    if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
      # No desktop session (a server, a container): the window opens on a
      # virtual display instead of failing.
      echo "No display: starting the launcher on a virtual display (Xvfb)."
      exec xvfb-run -a "$exe"
    fi
    exec "$exe"
    ;;
  test)
    # Every stage runs even when an earlier one failed (a stage needing a
    # build that failed is left out: the build's failure counts). Each stage
    # leaves its output and exit status in $results; scripts/test-summary.sh
    # turns them into the verdict: a FAILED line per failed stage and the
    # count of every suite's tests.
    set +e
    results=$(mktemp -d)
    stage_no=0
    # run_stage NAME KIND [--quiet] COMMAND...: KIND is "counted" (prints
    # "LABEL: N passed, N failed" lines) or "plain" (its exit status alone);
    # --quiet keeps the output in the log only. Returns the exit status.
    run_stage() {
      local name=$1 kind=$2 quiet=0 rc log
      shift 2
      [ "$1" = --quiet ] && { quiet=1; shift; }
      stage_no=$((stage_no + 1))
      log=$results/$(printf '%02d' "$stage_no")-$name
      echo "$kind" >"$log.kind"
      if [ "$quiet" -eq 1 ]; then
        "$@" >"$log.log" 2>&1
        rc=$?
      else
        "$@" 2>&1 | tee "$log.log"
        rc=${PIPESTATUS[0]}
      fi
      echo "$rc" >"$log.rc"
      if [ "$quiet" -eq 1 ] && [ "$rc" -ne 0 ]; then tail -n 60 "$log.log"; fi
      return "$rc"
    }

    # The test command's own checks: the summary's logic, and no atomic
    # wait in the tree.
    run_stage summary-test counted bash scripts/test-summary_test.sh
    run_stage atomic-wait-check-test counted bash scripts/check-atomic-waits_test.sh
    run_stage atomic-wait-check plain bash scripts/check-atomic-waits.sh

    # Linux: ASan+UBSan build and both suites.
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    # The benchmarks are built too, so that none of them rots unseen.
    if run_stage linux-build plain sh -c 'cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLARKENO_SANITIZE=ON -DLARKENO_TESTS=ON -DLARKENO_BENCH=ON &&
         cmake --build build/asan -j "$1"' sh "$jobs"; then
      # The credential-store tests need a Secret Service: give the tests a
      # private D-Bus session with gnome-keyring's secret component.
      run_stage linux-suites counted \
        scripts/with-test-services.sh ctest --test-dir build/asan --output-on-failure -j "$jobs" --timeout 600
    fi

    # Windows: the cross build, both suites and the layout test under Wine,
    # a screenshot of the sign-in page drawn by the Windows platform plugin,
    # and the installer with the self-update end to end (its driver is a
    # program of the Linux build above).
    if run_stage windows-build plain --quiet bash scripts/windows-build.sh build; then
      grep -E '^windows-build: (Debian source packages|built in)' "$results"/*-windows-build.log
      run_stage windows-test counted bash scripts/windows-build.sh test
      run_stage windows-screenshot plain bash scripts/windows-build.sh screenshot
      run_stage windows-installer counted --quiet \
        env LARKENO_LINUX_BUILD=build/asan bash scripts/windows-build.sh installer-test
      grep -E '^(windows-build: installer test|windows installer: )' "$results"/*-windows-installer.log
    fi

    # A short fuzzing pass over every reader of outside data, with the regressions.
    run_stage fuzzing plain scripts/fuzz.sh 20

    bash scripts/test-summary.sh "$results"
    status=$?
    rm -rf "$results"
    exit "$status"
    ;;
  *)
    echo "usage: $0 run|test" >&2
    exit 2
    ;;
esac
