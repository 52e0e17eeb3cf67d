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
    # Every stage runs even when an earlier one failed; the summary names each
    # failure, and the last line counts the tests of every suite (a stage that
    # fails without a count of its own counts as one failed test).
    set +e
    failures=()
    passed=0
    failed=0
    fail_stage() {
      failures+=("$1")
      failed=$((failed + 1))
    }
    logs=$(mktemp -d)

    # Linux: ASan+UBSan build and both suites.
    if cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLARKENO_SANITIZE=ON -DLARKENO_TESTS=ON &&
       cmake --build build/asan -j "$jobs"; then
      export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
      export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
      # The credential-store tests need a Secret Service: give the tests a
      # private D-Bus session with gnome-keyring's secret component.
      scripts/with-test-services.sh ctest --test-dir build/asan --output-on-failure -j "$jobs" --timeout 600 \
        2>&1 | tee "$logs/ctest"
      ctest_rc=${PIPESTATUS[0]}
      line=$(grep -E '[0-9]+ tests failed out of [0-9]+$' "$logs/ctest" | tail -n 1)
      if [ -n "$line" ]; then
        n_failed=$(echo "$line" | sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+)$/\1/')
        n_total=$(echo "$line" | sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+)$/\2/')
        passed=$((passed + n_total - n_failed))
        failed=$((failed + n_failed))
        [ "$n_failed" -eq 0 ] || failures+=("Linux suites: $n_failed failed")
      elif [ "$ctest_rc" -ne 0 ]; then
        fail_stage "Linux suites (no count)"
      fi
    else
      fail_stage "Linux build"
    fi

    # Windows: the cross build, both suites under Wine, and a screenshot of the
    # sign-in page drawn by the Windows platform plugin.
    if bash scripts/windows-build.sh build >"$logs/windows-build" 2>&1; then
      tail -n 3 "$logs/windows-build"
      bash scripts/windows-build.sh test 2>&1 | tee "$logs/windows-test"
      while read -r suite n_passed n_failed; do
        passed=$((passed + n_passed))
        failed=$((failed + n_failed))
        [ "$n_failed" -eq 0 ] || failures+=("Windows $suite: $n_failed failed")
      done < <(sed -nE 's/^windows ([a-z_]+): ([0-9]+) passed, ([0-9]+) failed$/\1 \2 \3/p' "$logs/windows-test")
      grep -qE '^windows [a-z_]+: ' "$logs/windows-test" || fail_stage "Windows suites (no count)"
      bash scripts/windows-build.sh screenshot || fail_stage "Windows screenshot"
      # The installer and the self-update end to end under Wine; the driver
      # is a program of the Linux build above.
      LARKENO_LINUX_BUILD=build/asan bash scripts/windows-build.sh installer-test >"$logs/windows-installer" 2>&1
      installer_rc=$?
      if line=$(grep -E '^windows installer: [0-9]+ passed, [0-9]+ failed$' "$logs/windows-installer"); then
        grep '^windows-build: installer test' "$logs/windows-installer"
        [ "$installer_rc" -eq 0 ] || cat "$logs/windows-installer"
        n_passed=$(echo "$line" | sed -E 's/.*: ([0-9]+) passed, ([0-9]+) failed$/\1/')
        n_failed=$(echo "$line" | sed -E 's/.*: ([0-9]+) passed, ([0-9]+) failed$/\2/')
        passed=$((passed + n_passed))
        failed=$((failed + n_failed))
        [ "$n_failed" -eq 0 ] || failures+=("Windows installer: $n_failed failed")
      else
        tail -n 60 "$logs/windows-installer"
        fail_stage "Windows installer (no count)"
      fi
    else
      tail -n 60 "$logs/windows-build"
      fail_stage "Windows build"
    fi

    # A short fuzzing pass over every reader of outside data, with the regressions.
    scripts/fuzz.sh 20 || fail_stage "fuzzing"
    rm -rf "$logs"

    for f in "${failures[@]}"; do echo "FAILED: $f"; done
    echo "tests: ${passed} passed, ${failed} failed"
    [ "$failed" -eq 0 ] && [ ${#failures[@]} -eq 0 ]
    ;;
  *)
    echo "usage: $0 run|test" >&2
    exit 2
    ;;
esac
