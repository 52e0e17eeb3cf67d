#!/usr/bin/env bash
# The Windows x86-64 build, cross-compiled on Debian with MinGW-w64 and run
# under Wine. Stages (default: all):
#   deps        fetch Debian's source packages (the newest served whole);
#               build the static dependencies and Qt into the cache
#               (skipped when cached)
#   build       build the core, the launcher and both suites into build/win
#               (-Wall -Wextra -Werror); the program and its DLLs land in
#               build/win/bin
#   test        run core_tests.exe and launcher_tests.exe under Wine, each
#               with a time-out; prints one "windows <suite>: N passed, N
#               failed" line per suite
#   installer   a release build of the launcher and its installer,
#               build/artifacts/larkeno-launcher-<version>-setup.exe
#   installer-test  the installer and the self-update end to end under Wine
#   screenshot  start the launcher under Wine and Xvfb with the Windows
#               platform plugin against a loopback API, and keep a
#               screenshot of the sign-in page in build/artifacts/
#   all         build, test and screenshot
#
# The dependency and Qt trees live outside the clone, in
# $LARKENO_CACHE_DIR (default /var/cache/larkeno as root, else
# $XDG_CACHE_HOME/larkeno), one directory per key.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

packages=(
  build-essential cmake ninja-build pkg-config dpkg-dev perl
  g++-mingw-w64-x86-64-posix nasm wine wine64 autoconf automake libtool
  qt6-base-dev qt6-base-dev-tools libtomlplusplus-dev librsvg2-bin xvfb xauth x11-utils imagemagick python3
  fonts-dejavu-core nsis minisign xdotool osslsigncode icoutils openssl
)
. scripts/packages.sh
. scripts/windows-deps.sh

jobs=${LARKENO_JOBS:-$(nproc)}
dep_jobs=$(( jobs > 8 ? 8 : jobs ))
qt_jobs=$jobs
build_dir=$root/build/win
if [ -n "${LARKENO_CACHE_DIR:-}" ]; then
  cache=$LARKENO_CACHE_DIR
elif [ "$(id -u)" -eq 0 ]; then
  cache=/var/cache/larkeno
else
  cache=${XDG_CACHE_HOME:-$HOME/.cache}/larkeno
fi

say() { echo "windows-build: $*"; }

# The MinGW runtime DLLs the programs link against.
mingw_runtime_dlls() {
  local gcc_dir
  gcc_dir=$(dirname "$("$win_cxx" -print-libgcc-file-name)")
  echo "$gcc_dir/libgcc_s_seh-1.dll" "$gcc_dir/libstdc++-6.dll" /usr/$triple/lib/libwinpthread-1.dll
}

build() {
  deps
  local start
  start=$(date +%s)
  cmake -S . -B "$build_dir" -G Ninja -Wno-dev \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DLARKENO_WINDOWS_PREFIXES="$base_prefix;$deps_prefix;$qt_prefix" \
    -DCMAKE_BUILD_TYPE=Debug -DLARKENO_TESTS=ON
  cmake --build "$build_dir" -j "$jobs"
  # The deployable folder: the programs with Qt's DLLs and plugins and the
  # MinGW runtime beside them.
  local bin=$build_dir/bin
  cp -u "$qt_prefix"/bin/Qt6Core.dll "$qt_prefix"/bin/Qt6Gui.dll "$qt_prefix"/bin/Qt6Widgets.dll "$bin/"
  for d in platforms styles imageformats; do
    if [ -d "$qt_prefix/plugins/$d" ]; then
      mkdir -p "$bin/$d"
      cp -u "$qt_prefix/plugins/$d"/*.dll "$bin/$d/"
    fi
  done
  # shellcheck disable=SC2046
  cp -u $(mingw_runtime_dlls) "$bin/"
  write_notices "$bin/THIRD-PARTY-NOTICES.txt"
  say "built in $(( $(date +%s) - start )) s: $bin/larkeno_launcher.exe"
}

# Wine in a prefix of the build's own, quiet, without the Mono and Gecko
# installers.
wine_env() {
  export WINEPREFIX=$build_dir/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot -i >/dev/null 2>&1 || true
    wineserver -w
  fi
  # The virtual displays here have no window manager: a managed window makes
  # Wine wait 2 s for the manager's answer at each hide and destroy (the
  # layout test took 100 s instead of 13).
  if ! grep -q '^"Managed"="N"' "$WINEPREFIX/user.reg" 2>/dev/null; then
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
    wineserver -w
  fi
  wine_fonts
}

# The Windows UI fonts that programs ask for, replaced by DejaVu Sans: a
# fresh prefix names Tahoma, cannot load it, and draws a serif fallback, so
# the layout test and the screenshots would measure a font no player has.
# DejaVu Sans is a sans font at least as wide as Segoe UI.
wine_fonts() {
  grep -q '^"Segoe UI"="DejaVu Sans"' "$WINEPREFIX/user.reg" 2>/dev/null && return 0
  local font
  # Segoe UI last: its entry marks the prefix as done.
  for font in "Tahoma" "MS Shell Dlg" "MS Shell Dlg 2" "Microsoft Sans Serif" "MS Sans Serif" "Arial" "Verdana" "Segoe UI"; do
    wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$font" /d "DejaVu Sans" /f >/dev/null 2>&1
  done
  wineserver -w
}

# Starts Xvfb with screen $2 (WxHxD) on a display that the server picks
# itself (-displayfd: no race with the other jobs' servers on this machine);
# sets xvfb_display (":N") and xvfb_pid. $1 is a private directory for the
# handshake, and for the frame buffer file (Xvfb_screen0) when $3 is "fb".
start_xvfb() {
  local dir=$1 size=$2 n fb=()
  [ "${3:-}" = fb ] && fb=(-fbdir "$dir")
  mkfifo "$dir/display"
  # -noreset: what a stage sets on the root window (the work area) stays
  # when the last client leaves.
  Xvfb -displayfd 3 -screen 0 "$size" ${fb[@]+"${fb[@]}"} -noreset -nolisten tcp 3>"$dir/display" >/dev/null 2>&1 &
  xvfb_pid=$!
  if ! read -r -t 30 n <"$dir/display"; then
    say "Xvfb did not start" >&2
    kill "$xvfb_pid" 2>/dev/null
    return 1
  fi
  xvfb_display=:$n
}

# Runs one suite under Wine with a time-out and prints its count line.
# Arguments: the suite's label, its program, its time-out in seconds, the log
# file, then the program's own arguments. Qt's platform is $qt_platform
# (offscreen unless set); the array suite_wrapper, when set, runs Wine (e.g.
# on a virtual display).
run_suite() {
  local name=$1 program=$2 limit=$3 log=$4 rc=0 passed failed
  shift 4
  # The credential tests use the Credential Manager of the build's own Wine
  # prefix.
  (cd "$build_dir/bin" && WINEQT_QPA_PLATFORM=${qt_platform:-offscreen} LARKENO_TEST_SECRET_SERVICE=1 \
    timeout --kill-after=20 "$limit" ${suite_wrapper[@]+"${suite_wrapper[@]}"} wine "./$program.exe" --gtest_color=no "$@") >"$log" 2>&1 || rc=$?
  passed=$(grep -c '^\[       OK \]' "$log" || true)
  failed=$(grep -E '^\[  FAILED  \] [^ ]+\.[^ ]+ \(' "$log" | sort -u | wc -l)
  if [ "$rc" -ne 0 ] && [ "$failed" -eq 0 ]; then
    # A crash or the time-out: the test that was running has failed.
    failed=1
    if [ "$rc" -eq 124 ] || [ "$rc" -eq 137 ]; then say "$name: timed out after $limit s"; else say "$name: exited with $rc"; fi
    grep '^\[ RUN      \]' "$log" | tail -n 1
  elif ! grep -qE '^\[==========\] [0-9]+ tests? from [0-9]+ test suites? ran\.' "$log"; then
    # Ended without the runner's last lines (a crash that Wine's debugger
    # caught): the test that was running has failed, and those after it
    # never ran.
    failed=$((failed + 1))
    say "$name: ended before its last test"
    grep '^\[ RUN      \]' "$log" | tail -n 1
  elif [ "$passed" -eq 0 ] && [ "$failed" -eq 0 ]; then
    # Every test skipped, or none matched: nothing was proven.
    failed=1
    say "$name: no test ran"
    grep -A 2 '^\[ RUN      \]' "$log" | head -n 20
  fi
  if [ "$failed" -ne 0 ]; then
    grep -E -B 30 '^\[  FAILED  \] [^ ]+\.[^ ]+ \(' "$log" | grep -v '^\[       OK \]' | head -n 400 || true
  fi
  echo "windows $name: $passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}

run_tests() {
  wine_env
  local logs=$build_dir/logs failed=0 start
  mkdir -p "$logs"
  run_suite core_tests core_tests 600 "$logs/core_tests.log" || failed=1
  run_suite launcher_tests launcher_tests 900 "$logs/launcher_tests.log" || failed=1
  # The whole-window layout test needs fonts: Qt's offscreen platform on
  # Windows has none (the test skips there). Once more with the Windows
  # platform plugin on a virtual display, keeping each case's screenshot.
  local shots=$root/build/artifacts/windows-screenshots
  rm -rf "$shots"
  mkdir -p "$shots"
  start=$(date +%s)
  (
    export LARKENO_SCREENSHOT_DIR="Z:$shots"
    run_on_screen "launcher_tests LayoutTest.* (Windows platform, Xvfb)" 1920x1080x24 "$logs/layout_tests.log" \
      'LayoutTest.*'
  ) || failed=1
  say "layout test: $(( $(date +%s) - start )) s; screenshots in $shots"
  # The main window's size and place on a screen whose work area leaves a
  # taskbar strip: 1280×720 (1920×1080 at 150 %) less 48 pixels at the bottom.
  run_on_screen launcher_work_area 1280x720x24 "$logs/work_area_tests.log" \
    'OpenMainWindowTest.FitsAndIsCentredInTheAreaAboveTheTaskbar' 672 || failed=1
  wineserver -k 2>/dev/null || true
  return "$failed"
}

# Runs launcher_tests with the Windows platform plugin on an Xvfb screen of
# its own. Arguments: the label, the screen (WxHxD), the log, the test
# filter, and, for a taskbar strip at the bottom, the work area's height.
# Wine's virtual display has no taskbar: Wine takes the work area from the
# root window's _NET_WORKAREA once the root says it supports it. A Wine
# server still up from the runs without a display would give the programs
# its display-less desktop (1024×768, no work area): each run has its own.
run_on_screen() {
  local label=$1 size=$2 log=$3 filter=$4 work_height=${5:-}
  wineserver -k 2>/dev/null || true
  (
    qt_platform=windows
    xvfb_dir=$(mktemp -d)
    start_xvfb "$xvfb_dir" "$size" || { echo "windows $label: 0 passed, 1 failed"; exit 1; }
    if [ -n "$work_height" ]; then
      DISPLAY=$xvfb_display xprop -root -f _NET_SUPPORTED 32a -set _NET_SUPPORTED _NET_WORKAREA
      DISPLAY=$xvfb_display xprop -root -f _NET_WORKAREA 32c -set _NET_WORKAREA "0, 0, ${size%%x*}, $work_height"
    fi
    suite_wrapper=(env DISPLAY="$xvfb_display")
    run_suite "$label" launcher_tests 300 "$log" --gtest_filter="$filter" || rc=$?
    wineserver -k 2>/dev/null || true
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
    rm -rf "$xvfb_dir"
    exit "${rc:-0}"
  )
}


# The launcher under Wine on a virtual display, with the real Windows
# platform plugin, against a loopback API that answers nothing useful: the
# sign-in page. Kept as build/artifacts/windows-sign-in.png.
screenshot() {
  wine_env
  local work display xvfb_pid api_pid port shot=$root/build/artifacts/windows-sign-in.png previous="" i
  work=$(mktemp -d)
  mkdir -p "$(dirname "$shot")"
  rm -f "$shot"
  start_xvfb "$work" 1280x800x24 || { rm -rf "$work"; return 1; }
  display=$xvfb_display
  mkdir -p "$work/api"
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])' >"$work/port"
  port=$(cat "$work/port")
  python3 -m http.server --bind 127.0.0.1 --directory "$work/api" "$port" >/dev/null 2>&1 &
  api_pid=$!
  local ok=0
  for i in $(seq 1 100); do
    if DISPLAY=$display xdpyinfo >/dev/null 2>&1; then ok=1; break; fi
    sleep 0.1
  done
  if [ "$ok" -eq 1 ]; then
    (cd "$build_dir/bin" && DISPLAY=$display LARKENO_DATA_DIR="Z:$work/data" LARKENO_API_URL="http://127.0.0.1:$port/" \
      LARKENO_CREDENTIAL_STORE=file exec timeout 120 wine ./larkeno_launcher.exe >"$work/launcher.log" 2>&1) &
    # Ended by wineserver -k below: not a job whose end the shell reports.
    disown
    # Wait for the window, then until two captures a second apart agree (the
    # start-up requests have been answered) and show the drawn page: a window
    # not drawn yet is one flat colour and agrees with itself too, while the
    # page's text, logo and gradient give hundreds of colours.
    ok=0
    local colours=0 min_colours=100
    for i in $(seq 1 120); do
      sleep 1
      DISPLAY=$display xwininfo -root -tree 2>/dev/null | grep -q '"Larkeno Launcher"' || continue
      DISPLAY=$display import -window root "$work/shot.png" 2>/dev/null || continue
      colours=$(identify -format '%k' "$work/shot.png" 2>/dev/null || echo 0)
      [ "$colours" -gt "$min_colours" ] || { previous=""; continue; }
      local sum
      sum=$(md5sum <"$work/shot.png")
      if [ "$sum" = "$previous" ]; then ok=1; break; fi
      previous=$sum
    done
    if [ "$ok" -eq 1 ]; then
      cp "$work/shot.png" "$shot"
    else
      say "the last capture has $colours colours (a drawn page has more than $min_colours); the launcher's output:" >&2
      tail -n 40 "$work/launcher.log" >&2 || true
    fi
  fi
  wineserver -k 2>/dev/null || true
  kill "$api_pid" "$xvfb_pid" 2>/dev/null || true
  wait "$api_pid" "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
  if [ ! -f "$shot" ]; then
    say "FAILED: no screenshot of the launcher's window"
    return 1
  fi
  say "screenshot of the sign-in page: $shot"
}

# ---- the installer ----

# The Qt DLLs and plugins the launcher loads, and the MinGW runtime: what the
# installer installs beside larkeno_launcher.exe.
launcher_files() {
  local dest=$1
  cp "$qt_prefix"/bin/Qt6Core.dll "$qt_prefix"/bin/Qt6Gui.dll "$qt_prefix"/bin/Qt6Widgets.dll "$dest/"
  mkdir -p "$dest/platforms" "$dest/styles" "$dest/imageformats"
  cp "$qt_prefix/plugins/platforms/qwindows.dll" "$dest/platforms/"
  cp "$qt_prefix/plugins/styles/qwindowsvistastyle.dll" "$dest/styles/"
  # Server, profile and news images: PNG is built in; JPEG, GIF, WebP and ICO are plugins.
  cp "$qt_prefix"/plugins/imageformats/{qjpeg,qgif,qwebp,qico}.dll "$dest/imageformats/"
  # shellcheck disable=SC2046
  cp $(mingw_runtime_dlls) "$dest/"
  write_notices "$dest/THIRD-PARTY-NOTICES.txt"
  # Without their symbol tables: half the size.
  find "$dest" -name '*.dll' -exec "$triple-strip" --strip-unneeded {} +
}

# A release build of the launcher alone and its deployable folder, DIR/deploy.
# Arguments: the build folder, then extra CMake definitions.
release_build() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja -Wno-dev \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DLARKENO_WINDOWS_PREFIXES="$base_prefix;$deps_prefix;$qt_prefix" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_EXE_LINKER_FLAGS_RELEASE=-s -DLARKENO_TESTS=OFF "$@" >/dev/null
  cmake --build "$dir" -j "$jobs" --target larkeno_launcher
  rm -rf "$dir/deploy"
  mkdir -p "$dir/deploy"
  cp "$dir/bin/larkeno_launcher.exe" "$dir/deploy/"
  bash scripts/windows-sign.sh "$dir/deploy/larkeno_launcher.exe"
  launcher_files "$dir/deploy"
}

# The version a build folder was configured with.
configured_version() { sed -n 's/^LARKENO_VERSION:STRING=//p' "$1/CMakeCache.txt"; }

# A self-signed code-signing certificate in DIR: sign.pem (the certificate),
# sign.p12 (with its key) and sign.pass (the password of that file).
throwaway_certificate() {
  local dir=$1
  openssl rand -hex 16 >"$dir/sign.pass"
  openssl req -x509 -newkey rsa:3072 -nodes -days 2 -subj "/CN=Larkeno throw-away test signer" \
    -addext "keyUsage=critical,digitalSignature" -addext "extendedKeyUsage=codeSigning" \
    -keyout "$dir/sign.key" -out "$dir/sign.pem" 2>/dev/null
  openssl pkcs12 -export -in "$dir/sign.pem" -inkey "$dir/sign.key" -passout "file:$dir/sign.pass" \
    -out "$dir/sign.p12"
}

# Checks a program of the build: the product's icon at every size Windows
# shows, the version resource of VERSION, and, when a certificate is given,
# an Authenticode signature that osslsigncode verifies against it.
# Arguments: the program, the version, the certificate (PEM) or nothing.
check_windows_program() {
  local file=$1 version=$2 certificate=${3:-} dir sizes size ok=0
  dir=$(mktemp -d)
  wrestool -x -t 14 "$file" >"$dir/icon.ico" 2>/dev/null || true
  sizes=$(icotool -l "$dir/icon.ico" 2>/dev/null | sed -n 's/.*--width=\([0-9]*\).*/\1/p' | sort -n | uniq | tr '\n' ' ')
  for size in 16 20 24 32 40 48 64 256; do
    case " $sizes" in *" $size "*) ;; *) say "$file: no $size-pixel icon (it has: $sizes)" >&2; ok=1 ;; esac
  done
  wrestool -x --raw -t 16 "$file" >"$dir/version" 2>/dev/null || true
  if ! strings -el "$dir/version" | grep -qx "$version"; then
    say "$file: no version resource of $version" >&2
    ok=1
  fi
  if [ -n "$certificate" ] && ! osslsigncode verify -CAfile "$certificate" -in "$file" >"$dir/verify" 2>&1; then
    say "$file: the signature does not verify" >&2
    cat "$dir/verify" >&2
    ok=1
  fi
  rm -rf "$dir"
  [ "$ok" -eq 0 ] && say "$file: icon, version $version and signature checked"
  return "$ok"
}

# The installer of the release build: build/artifacts/larkeno-launcher-<version>-setup.exe.
installer() {
  deps
  local dir=$root/build/win-release version start
  start=$(date +%s)
  release_build "$dir"
  version=$(configured_version "$dir")
  bash scripts/make-installer.sh "$dir/deploy" "$version" "$root/build/artifacts/larkeno-launcher-$version-setup.exe"
  say "installer made in $(( $(date +%s) - start )) s"
}

# The installer's end-to-end test: the installer of this version and of a
# newer one, both trusting a throw-away update key, the newer one signed with
# it; then build/…/installer_e2e_test drives them under Wine and Xvfb.
installer_test() {
  deps
  local start work old new rc=0
  start=$(date +%s)
  work=$(mktemp -d)
  minisign -G -W -p "$work/key.pub" -s "$work/key.sec" >/dev/null
  minisign -G -W -p "$work/other.pub" -s "$work/other.sec" >/dev/null
  local key
  key=$(base64 -w0 "$work/key.pub")
  # A throw-away code-signing certificate: both builds sign their programs
  # with it, as a community's build signs with its own.
  throwaway_certificate "$work"
  export LARKENO_SIGN_PKCS12=$work/sign.p12 LARKENO_SIGN_PASSWORD_FILE=$work/sign.pass

  # Both versions side by side, each with half the jobs.
  local old_dir=$root/build/win-e2e-old new_dir=$root/build/win-e2e-new
  (jobs=$(( (jobs + 1) / 2 )) release_build "$old_dir" -DLARKENO_TEST_UPDATER_PUBKEY="$key") >"$work/old.log" 2>&1 &
  local old_pid=$!
  old=$(sed -n 's/^set(LARKENO_VERSION "\([^"]*\)".*/\1/p' CMakeLists.txt)
  new=$(echo "$old" | awk -F. '{ printf "%d.%d.%d", $1, $2, $3 + 1 }')
  (jobs=$(( jobs / 2 )) release_build "$new_dir" -DLARKENO_TEST_UPDATER_PUBKEY="$key" -DLARKENO_VERSION="$new") \
    >"$work/new.log" 2>&1 || { cat "$work/new.log"; rc=1; }
  wait "$old_pid" || { cat "$work/old.log"; rc=1; }
  [ "$rc" -eq 0 ] || return 1
  [ "$(configured_version "$old_dir")" = "$old" ] || { say "the build's version is not $old" >&2; return 1; }
  # A file of the older version that the newer one no longer has: the update removes it.
  echo "installed by $old only" >"$old_dir/deploy/retired.txt"
  # Compressing takes half a minute each: both at once.
  bash scripts/make-installer.sh "$old_dir/deploy" "$old" "$work/old-setup.exe" >/dev/null &
  local old_setup_pid=$!
  bash scripts/make-installer.sh "$new_dir/deploy" "$new" "$work/new-setup.exe" >/dev/null || rc=1
  wait "$old_setup_pid" || rc=1
  [ "$rc" -eq 0 ] || return 1
  minisign -S -s "$work/key.sec" -m "$work/new-setup.exe" -x "$work/new.minisig" -t "larkeno-launcher $new" >/dev/null
  minisign -S -s "$work/other.sec" -m "$work/new-setup.exe" -x "$work/bad.minisig" -t "larkeno-launcher $new" >/dev/null
  say "installer test: both installers made in $(( $(date +%s) - start )) s"
  local checks_passed=0 checks_failed=0
  local program
  for program in "$work/old-setup.exe:$old" "$work/new-setup.exe:$new" "$old_dir/deploy/larkeno_launcher.exe:$old" \
      "$new_dir/deploy/larkeno_launcher.exe:$new"; do
    if check_windows_program "${program%:*}" "${program##*:}" "$work/sign.pem"; then
      checks_passed=$((checks_passed + 1))
    else
      checks_failed=$((checks_failed + 1))
    fi
  done

  # The driver is a Linux program of the test build.
  local linux_dir=${LARKENO_LINUX_BUILD:-$root/build/asan}
  if [ ! -f "$linux_dir/CMakeCache.txt" ]; then
    linux_dir=$root/build/linux-e2e
    cmake -S . -B "$linux_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLARKENO_TESTS=ON -DLARKENO_LAUNCHER=OFF >/dev/null
  fi
  cmake --build "$linux_dir" -j "$jobs" --target installer_e2e_test >/dev/null

  # A screen of its own, kept in a file that the driver reads; Xvfb names
  # its display once it is ready.
  start_xvfb "$work" 1280x800x24 fb || return 1

  local test_start=$(date +%s) log=$work/driver.log
  DISPLAY=$xvfb_display \
  LARKENO_E2E_OLD_SETUP=$work/old-setup.exe LARKENO_E2E_OLD_DEPLOY=$old_dir/deploy LARKENO_E2E_OLD_VERSION=$old \
  LARKENO_E2E_NEW_SETUP=$work/new-setup.exe LARKENO_E2E_NEW_DEPLOY=$new_dir/deploy LARKENO_E2E_NEW_VERSION=$new \
  LARKENO_E2E_NEW_SIGNATURE=$(base64 -w0 "$work/new.minisig") \
  LARKENO_E2E_BAD_SIGNATURE=$(base64 -w0 "$work/bad.minisig") \
  LARKENO_E2E_FRAMEBUFFER=$work/Xvfb_screen0 LARKENO_E2E_CERTIFICATE=$work/sign.pem \
    timeout --kill-after=20 600 "$linux_dir/packaging/installer_e2e_test" --gtest_color=no >"$log" 2>&1 || rc=$?
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
  local passed failed
  passed=$(grep -c '^\[       OK \]' "$log" || true)
  failed=$( (grep -E '^\[  FAILED  \] [^ ]+\.[^ ]+ \(' "$log" || true) | sort -u | wc -l)
  if [ "$rc" -ne 0 ]; then
    cat "$log"
    [ "$failed" -eq 0 ] && failed=1
  fi
  passed=$((passed + checks_passed))
  failed=$((failed + checks_failed))
  [ "$checks_failed" -eq 0 ] || rc=1
  say "installer test: $(( $(date +%s) - test_start )) s under Wine, $(( $(date +%s) - start )) s in all"
  echo "windows installer: $passed passed, $failed failed"
  rm -rf "$work"
  return "$rc"
}

case "${1:-all}" in
  deps) deps ;;
  build) build ;;
  test) run_tests ;;
  screenshot) screenshot ;;
  installer) installer ;;
  installer-test) installer_test ;;
  # One after the other, each stopping at its first error (a function
  # tested with && would run on past it).
  all) build; run_tests; screenshot ;;
  *) echo "usage: $0 deps|build|test|screenshot|installer|installer-test|all" >&2; exit 2 ;;
esac
