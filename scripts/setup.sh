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
  packages+=(dbus dbus-x11 gnome-keyring openjdk-17-jdk-headless minisign nginx clang libclang-rt-14-dev
             g++-mingw-w64-x86-64-posix nsis xdotool)
fi

. scripts/packages.sh
install_missing "${packages[@]}"

jobs=$(nproc)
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
    cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLARKENO_SANITIZE=ON -DLARKENO_TESTS=ON
    cmake --build build/asan -j "$jobs"
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    # The credential-store tests need a Secret Service: give the tests a private
    # D-Bus session with gnome-keyring's secret component.
    ctest_log=$(mktemp)
    scripts/with-test-services.sh ctest --test-dir build/asan --output-on-failure -j "$jobs" --timeout 600 \
      | tee "$ctest_log"
    # The Windows code through the cross compiler (it cannot run here); it
    # counts as one test. Its file lines only when something fails.
    windows_log=$(mktemp)
    windows_failed=0
    scripts/windows-check.sh >"$windows_log" 2>&1 || windows_failed=1
    if [ "$windows_failed" -ne 0 ]; then cat "$windows_log"; else tail -n 1 "$windows_log"; fi
    rm -f "$windows_log"
    # The Windows installer and the self-update end to end under Wine; its
    # lines only when something fails.
    installer_log=$(mktemp)
    installer_rc=0
    LARKENO_LINUX_BUILD=build/asan bash scripts/windows-build.sh installer-test >"$installer_log" 2>&1 || installer_rc=1
    if [ "$installer_rc" -ne 0 ]; then cat "$installer_log"; else grep -E '^windows(-build: installer test| installer):' "$installer_log"; fi
    installer_passed=$(sed -n 's/^windows installer: \([0-9]*\) passed, \([0-9]*\) failed$/\1/p' "$installer_log")
    installer_failed=$(sed -n 's/^windows installer: \([0-9]*\) passed, \([0-9]*\) failed$/\2/p' "$installer_log")
    installer_passed=${installer_passed:-0}
    installer_failed=${installer_failed:-$installer_rc}
    [ "$installer_rc" -ne 0 ] && [ "$installer_failed" -eq 0 ] && installer_failed=1
    rm -f "$installer_log"
    # A short fuzzing pass over every reader of outside data, with the regressions.
    scripts/fuzz.sh 20
    # Close with the suite's count, after the fuzzing lines.
    total=$(sed -n 's/.* tests passed, \([0-9]*\) tests failed out of \([0-9]*\)$/\2/p' "$ctest_log" | tail -n 1)
    failed_count=$(sed -n 's/.* tests passed, \([0-9]*\) tests failed out of \([0-9]*\)$/\1/p' "$ctest_log" | tail -n 1)
    rm -f "$ctest_log"
    total=$((total + 1 + installer_passed + installer_failed))
    failed_count=$((failed_count + windows_failed + installer_failed))
    echo "tests: $((total - failed_count)) passed, ${failed_count} failed"
    [ "$failed_count" -eq 0 ]
    ;;
  *)
    echo "usage: $0 run|test" >&2
    exit 2
    ;;
esac
