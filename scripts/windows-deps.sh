# Sourced by windows-build.sh: the static dependencies and Qt for Windows
# x86-64, cross-built from Debian's source packages with Debian's patches
# applied. Three cached trees:
#   base  zlib, libpng, libjpeg-turbo, libwebp, freetype, harfbuzz, pcre2:
#         what both the launcher and Qt decode images, fonts and patterns with
#   deps  OpenSSL, curl, libarchive, libsodium, fmt, spdlog, nlohmann-json,
#         googletest, cpp-httplib, toml++ (over base)
#   qt    qtbase and qtimageformats on base's libraries, never Qt's bundled
#         copies
# Each tree's key holds the source versions it is built from, the text of its
# stage (configure lines included), the MinGW toolchain's package versions and
# the key of the tree it is built over: a new Debian update builds that tree
# again, and the trees over it, and nothing else.

# Debian source packages of each tree. Each is built at the newest version the
# archive lists whose files download whole.
base_sources=(zlib libpng1.6 libjpeg-turbo libwebp freetype harfbuzz pcre2)
deps_sources=(openssl curl libarchive libsodium fmtlib spdlog nlohmann-json3 googletest cpp-httplib)
qt_sources=(qt6-base qt6-imageformats)

# The toolchain's packages: the compilers, the MinGW runtime and headers, the
# assembler of libjpeg-turbo's SIMD code.
toolchain_packages=(gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev
  binutils-mingw-w64-x86-64 nasm)

# Patches of Debian's series that are not applied, as "package:patch" with
# the reason beside each. None today: every series applies and builds.
skipped_patches=()

triple=x86_64-w64-mingw32
win_cc=$triple-gcc-posix
win_cxx=$triple-g++-posix

# ---- sources ----

# Source packages come from the deb-src twin of the machine's Debian entry.
# The lists are refreshed when a day old, so a new Debian update is seen.
ensure_deb_src() {
  local list=/etc/apt/sources.list.d/larkeno-deb-src.sources sudo_cmd="" fresh
  [ "$(id -u)" -ne 0 ] && sudo_cmd=sudo
  if [ ! -f "$list" ]; then
    local src=/etc/apt/sources.list.d/debian.sources
    if [ ! -f "$src" ]; then
      say "no $src to derive the source entries from" >&2
      return 1
    fi
    sed 's/^Types: deb$/Types: deb-src/' "$src" | $sudo_cmd tee "$list" >/dev/null
  fi
  fresh=$(find /var/lib/apt/lists -maxdepth 1 -name '*_Sources*' -mmin -1440 2>/dev/null | head -n 1)
  if [ -z "$fresh" ]; then
    $sudo_cmd apt-get -o DPkg::Lock::Timeout=900 update -qq
  fi
}

# The versions of source package $1 that the archive lists, newest first.
listed_versions() {
  local versions=() sorted=() v i
  mapfile -t versions < <(apt-cache showsrc "$1" 2>/dev/null |
    awk -v name="$1" '/^Package: / { mine = ($2 == name) } mine && /^Version: / { print $2 }' | sort -u)
  for v in ${versions[@]+"${versions[@]}"}; do
    i=${#sorted[@]}
    while [ "$i" -gt 0 ] && dpkg --compare-versions "$v" gt "${sorted[$((i - 1))]}"; do
      sorted[$i]=${sorted[$((i - 1))]}
      i=$((i - 1))
    done
    sorted[$i]=$v
  done
  printf '%s\n' ${sorted[@]+"${sorted[@]}"}
}

# Sets source_version[NAME] for each name given: the newest listed version
# whose .dsc and tarballs download whole (apt checks them against the signed
# index), kept in $debian_sources_dir/NAME_VERSION. The archive lists some
# security versions whose files answer 404: the next older one is taken.
declare -A source_version
resolve_sources() {
  local name v dir tmp found
  mkdir -p "$debian_sources_dir"
  for name in "$@"; do
    found=""
    for v in $(listed_versions "$name"); do
      dir=$debian_sources_dir/${name}_$v
      if [ ! -f "$dir/.complete" ]; then
        tmp=$(mktemp -d "$debian_sources_dir/.fetch.XXXXXX")
        if ! (cd "$tmp" && apt-get source --download-only -qq "$name=$v" >"$tmp/.log" 2>&1); then
          say "$name $v: not served whole ($(grep -m 1 -oE '[0-9]{3} +[A-Za-z ]+' "$tmp/.log" || echo 'download failed')), trying an older version" >&2
          rm -rf "$tmp"
          continue
        fi
        touch "$tmp/.complete"
        # Another build may have fetched it meanwhile: keep the first.
        mv -T "$tmp" "$dir" 2>/dev/null || rm -rf "$tmp"
      fi
      found=$v
      break
    done
    if [ -z "$found" ]; then
      say "FAILED: no version of the Debian source package $name downloads whole" >&2
      return 1
    fi
    source_version[$name]=$found
  done
}

# name=version of each source package given, one a line: the key's part.
source_specs() {
  local name
  for name in "$@"; do echo "$name=${source_version[$name]}"; done
}

# Unpacks source package $1 into $2 as Debian builds it: dpkg-source checks
# every file against the .dsc and applies Debian's patch series.
unpack_source() {
  local name=$1 dest=$2 dsc skip
  dsc=$(find "$debian_sources_dir/${name}_${source_version[$name]}" -maxdepth 1 -name '*.dsc' | head -n 1)
  dpkg-source --no-copy --skip-patches -x "$dsc" "$dest" >"$dest.unpack.log" 2>&1 \
    || { cat "$dest.unpack.log"; return 1; }
  if [ -f "$dest/debian/patches/series" ]; then
    for skip in ${skipped_patches[@]+"${skipped_patches[@]}"}; do
      [ "${skip%%:*}" = "$name" ] || continue
      grep -qxF "${skip#*:}" "$dest/debian/patches/series" \
        || { say "$name has no patch ${skip#*:} to leave out" >&2; return 1; }
      grep -vxF "${skip#*:}" "$dest/debian/patches/series" >"$dest/series.tmp"
      mv "$dest/series.tmp" "$dest/debian/patches/series"
    done
  fi
  # Applies the series (format 3.0 (quilt)); the older format's diff was
  # applied while unpacking.
  (cd "$dest" && dpkg-source --before-build . >>"$dest.unpack.log" 2>&1) \
    || { cat "$dest.unpack.log"; return 1; }
}

# Keeps what a binary distribution of source package $1 must carry: Debian's
# copyright file and the given licence files of the unpacked source $2.
keep_notices() {
  local name=$1 src=$2 dir f
  shift 2
  dir=$prefix/share/larkeno-notices/$name
  mkdir -p "$dir"
  echo "${source_version[$name]}" >"$dir/version"
  cp "$src/debian/copyright" "$dir/copyright"
  for f in "$@"; do cp "$src/$f" "$dir/$(echo "$f" | tr / _)"; done
}

# ---- building ----

# CMake for a dependency: static, Release, into $prefix, finding the other
# dependencies there and in $parent_prefix.
dep_cmake() {
  local src=$1 build=$2
  shift 2
  cmake -S "$src" -B "$build" -G Ninja -Wno-dev \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DLARKENO_WINDOWS_PREFIXES="${parent_prefix:+$parent_prefix;}$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF \
    -DCMAKE_POSITION_INDEPENDENT_CODE=OFF "$@" >"$build.configure.log" 2>&1 \
    || { cat "$build.configure.log"; return 1; }
}

dep_build() {
  local build=$1 target=${2:-install}
  cmake --build "$build" -j "$dep_jobs" --target "$target" >"$build.build.log" 2>&1 \
    || { tail -n 60 "$build.build.log"; return 1; }
}

# cmake_package NAME DIR NOTICES CMAKE_ARGS...: source package NAME unpacked
# into $work/DIR, its notices kept (NOTICES: its licence files, or "-" for a
# library that is not shipped), configured with CMAKE_ARGS and installed.
cmake_package() {
  local name=$1 dir=$work/$2 notices=$3
  shift 3
  unpack_source "$name" "$dir"
  # shellcheck disable=SC2086
  [ "$notices" = - ] || keep_notices "$name" "$dir" $notices
  dep_cmake "$dir" "$dir-build" "$@"
  dep_build "$dir-build"
}

build_zlib() {
  unpack_source zlib "$work/zlib"
  keep_notices zlib "$work/zlib" LICENSE
  dep_cmake "$work/zlib" "$work/zlib-build"
  # The dfsg tarball has no win32/ resources: the static library only.
  dep_build "$work/zlib-build" zlibstatic
  install -D -m 644 "$work/zlib-build/libzlibstatic.a" "$prefix/lib/libz.a"
  install -D -m 644 -t "$prefix/include" "$work/zlib/zlib.h" "$work/zlib-build/zconf.h"
}

build_libpng() {
  cmake_package libpng1.6 png LICENSE -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF \
    -DPNG_EXECUTABLES=OFF -DSKIP_INSTALL_PROGRAMS=ON -DZLIB_ROOT="$prefix"
}

# The jpeg62 interface, as Debian's libjpeg62-turbo; SIMD code through nasm.
build_libjpeg_turbo() {
  cmake_package libjpeg-turbo jpeg "LICENSE.md README.ijg" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON \
    -DWITH_TURBOJPEG=OFF -DWITH_SIMD=ON -DREQUIRE_SIMD=ON -DCMAKE_ASM_NASM_COMPILER=nasm
}

# The libraries Qt's WebP plugin links: webp, webpdemux, webpmux. Without
# libwebp's worker threads, which Qt's plugin never asks for: with them, the
# CMake package names Threads::Threads, a target that Qt's lookup fails to
# promote (a configure error in qtimageformats).
build_libwebp() {
  local off=()
  for f in ANIM_UTILS CWEBP DWEBP GIF2WEBP IMG2WEBP VWEBP WEBPINFO WEBPMUX EXTRAS; do
    off+=("-DWEBP_BUILD_$f=OFF")
  done
  cmake_package libwebp webp "COPYING PATENTS" "${off[@]}" -DWEBP_BUILD_LIBWEBPMUX=ON -DWEBP_USE_THREAD=OFF
}

# Qt draws text through Windows' font engine; FreeType serves fonts Qt loads
# itself. zlib for compressed fonts; no PNG, bzip2, Brotli or HarfBuzz inside
# it (HarfBuzz is built apart, for Qt's shaping).
build_freetype() {
  cmake_package freetype freetype "LICENSE.TXT docs/FTL.TXT" -DFT_REQUIRE_ZLIB=ON -DZLIB_ROOT="$prefix" \
    -DFT_DISABLE_PNG=ON -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_BROTLI=ON -DFT_DISABLE_HARFBUZZ=ON
}

build_harfbuzz() {
  cmake_package harfbuzz harfbuzz COPYING -DHB_HAVE_FREETYPE=OFF -DHB_BUILD_SUBSET=OFF \
    -DHB_BUILD_UTILS=OFF -DHB_HAVE_GLIB=OFF -DHB_HAVE_ICU=OFF -DHB_HAVE_GOBJECT=OFF
}

# The 16-bit library, as QRegularExpression uses, with its JIT.
build_pcre2() {
  cmake_package pcre2 pcre2 LICENCE -DBUILD_STATIC_LIBS=ON -DPCRE2_BUILD_PCRE2_8=OFF \
    -DPCRE2_BUILD_PCRE2_16=ON -DPCRE2_SUPPORT_JIT=ON -DPCRE2_BUILD_PCRE2GREP=OFF -DPCRE2_BUILD_TESTS=OFF
  # Static use: Qt's lookup reads neither the .pc file's nor the package's
  # PCRE2_STATIC, so the header declares it (else every call is a DLL import).
  sed -i '1i #ifndef PCRE2_STATIC\n#define PCRE2_STATIC\n#endif' "$prefix/include/pcre2.h"
}

build_openssl() {
  unpack_source openssl "$work/openssl"
  keep_notices openssl "$work/openssl" LICENSE.txt
  (cd "$work/openssl" &&
    CC=$win_cc AR=$triple-ar RANLIB=$triple-ranlib RC=$triple-windres \
      ./Configure mingw64 no-shared no-tests no-module --prefix="$prefix" --libdir=lib \
      >"$work/openssl.configure.log" 2>&1 &&
    make -j "$dep_jobs" build_libs >"$work/openssl.build.log" 2>&1 &&
    make install_dev >>"$work/openssl.build.log" 2>&1) \
    || { tail -n 60 "$work"/openssl.*.log; return 1; }
}

build_libsodium() {
  unpack_source libsodium "$work/sodium"
  keep_notices libsodium "$work/sodium" LICENSE
  (cd "$work/sodium" &&
    ./autogen.sh -s >"$work/sodium.build.log" 2>&1 &&
    ./configure --host=$triple CC=$win_cc --prefix="$prefix" --disable-shared --enable-static \
      --disable-dependency-tracking >>"$work/sodium.build.log" 2>&1 &&
    make -j "$dep_jobs" install >>"$work/sodium.build.log" 2>&1) \
    || { tail -n 60 "$work/sodium.build.log"; return 1; }
  # Static use: declare it to every consumer through pkg-config.
  sed -i 's/^Cflags: \(.*\)$/Cflags: \1 -DSODIUM_STATIC/' "$prefix/lib/pkgconfig/libsodium.pc"
}

build_fmt() {
  cmake_package fmtlib fmt LICENSE.rst -DFMT_DOC=OFF -DFMT_TEST=OFF
}

build_json() {
  cmake_package nlohmann-json3 json LICENSE.MIT -DJSON_BuildTests=OFF -DJSON_Install=ON
}

# For the test programs only: not shipped, no notices.
build_googletest() {
  cmake_package googletest gtest - -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
}

# The architecture-independent headers of Debian's libtomlplusplus-dev (its
# source package is not served), with the implementation compiled once.
build_tomlplusplus() {
  mkdir -p "$work/toml" "$prefix/include" "$prefix/lib/pkgconfig" "$prefix/share/larkeno-notices/tomlplusplus"
  cp -r /usr/include/toml++ "$prefix/include/"
  dpkg-query -W -f='${source:Version}\n' libtomlplusplus-dev >"$prefix/share/larkeno-notices/tomlplusplus/version"
  cp /usr/share/doc/libtomlplusplus-dev/copyright "$prefix/share/larkeno-notices/tomlplusplus/copyright"
  printf '#define TOML_HEADER_ONLY 0\n#define TOML_IMPLEMENTATION\n#include <toml++/toml.h>\n' >"$work/toml/toml.cpp"
  $win_cxx -std=c++20 -O2 -I"$prefix/include" -c "$work/toml/toml.cpp" -o "$work/toml/toml.o"
  $triple-ar rcs "$prefix/lib/libtomlplusplus.a" "$work/toml/toml.o"
  cat >"$prefix/lib/pkgconfig/tomlplusplus.pc" <<PC
Name: tomlplusplus
Description: TOML config file parser and serializer for C++
Version: 3.3.0
Cflags: -I$prefix/include -DTOML_HEADER_ONLY=0
Libs: -L$prefix/lib -ltomlplusplus
PC
}

# The test kit's HTTP server: upstream's single header (Debian's -dev
# package splits it into a shared library). Tests only: no notices.
build_httplib() {
  unpack_source cpp-httplib "$work/httplib"
  install -D -m 644 "$work/httplib/httplib.h" "$prefix/include/httplib.h"
}

build_libarchive() {
  local off=()
  for f in OPENSSL MBEDTLS NETTLE LIBB2 LZ4 LZO LZMA ZSTD BZip2 LIBXML2 EXPAT PCREPOSIX CNG TAR CPIO CAT XATTR ACL ICONV TEST COVERAGE WERROR; do
    off+=("-DENABLE_$f=OFF")
  done
  cmake_package libarchive archive COPYING "${off[@]}" -DENABLE_ZLIB=ON -DZLIB_ROOT="$parent_prefix"
  # FindLibArchive prefers the import library: keep only the static one.
  rm -f "$prefix"/lib/libarchive.dll.a "$prefix"/bin/libarchive*.dll
  mv "$prefix/lib/libarchive_static.a" "$prefix/lib/libarchive.a"
}

# OpenSSL rather than Schannel: with CURLSSLOPT_NATIVE_CA it trusts the
# Windows root store and a CA blob together, where Schannel trusts a given
# blob exclusively.
build_curl() {
  cmake_package curl curl COPYING -DCURL_USE_OPENSSL=ON -DCURL_USE_SCHANNEL=OFF \
    -DOPENSSL_ROOT_DIR="$prefix" -DOPENSSL_USE_STATIC_LIBS=ON -DZLIB_ROOT="$parent_prefix" \
    -DENABLE_UNICODE=ON -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF \
    -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none -DCURL_DISABLE_LDAP=ON -DCURL_USE_LIBSSH2=OFF \
    -DUSE_LIBIDN2=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF -DENABLE_WEBSOCKETS=OFF
}

build_spdlog() {
  cmake_package spdlog spdlog LICENSE -DSPDLOG_FMT_EXTERNAL=ON -DSPDLOG_BUILD_EXAMPLE=OFF \
    -DSPDLOG_BUILD_TESTS=OFF -DSPDLOG_BUILD_BENCH=OFF -DSPDLOG_INSTALL=ON
}

# Runs the given functions at once; fails when any of them failed.
run_parallel() {
  local pids=() names=() i failed=0
  for f in "$@"; do
    "$f" &
    pids+=($!)
    names+=("$f")
  done
  for i in "${!pids[@]}"; do
    if ! wait "${pids[$i]}"; then
      say "FAILED: ${names[$i]}" >&2
      failed=1
    fi
  done
  return "$failed"
}

# Two waves each: the second needs the first's libraries in the prefix.
base_stage() {
  run_parallel build_zlib build_libjpeg_turbo build_libwebp build_harfbuzz build_pcre2
  run_parallel build_libpng build_freetype
}

deps_stage() {
  run_parallel build_openssl build_libsodium build_fmt build_json build_googletest \
    build_tomlplusplus build_httplib
  run_parallel build_libarchive build_curl build_spdlog
}

# Qt 6.4.2 for MinGW, shared, with the host's Qt tools of the same version,
# decoding and shaping with base's libraries.
qt_stage() {
  unpack_source qt6-base "$work/qtbase"
  keep_notices qt6-base "$work/qtbase" LICENSES/LGPL-3.0-only.txt LICENSES/GPL-3.0-only.txt
  # The dfsg tarball lacks src/3rdparty/wintab (tablet events) and Direct2D's
  # headers; without Direct2D the DirectWrite font database is not built, so
  # the platform plugin must not ask for it. OpenGL stays on: the Windows
  # platform plugin needs it in 6.4.2. A system_* feature whose library is
  # not found stops the configuration: never Qt's bundled copy.
  cmake -S "$work/qtbase" -B "$work/qtbase-build" -G Ninja -Wno-dev \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DLARKENO_WINDOWS_PREFIXES="$parent_prefix" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=ON \
    -DQT_QMAKE_TARGET_MKSPEC=win32-g++ -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
    -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF -DFEATURE_openssl=OFF \
    -DFEATURE_tabletevent=OFF -DFEATURE_direct2d=OFF -DFEATURE_directwrite=OFF -DFEATURE_directwrite3=OFF \
    -DFEATURE_system_zlib=ON -DFEATURE_system_png=ON -DFEATURE_system_jpeg=ON \
    -DFEATURE_system_pcre2=ON -DFEATURE_system_freetype=ON -DFEATURE_system_harfbuzz=ON \
    >"$work/qtbase.configure.log" 2>&1 || { tail -n 80 "$work/qtbase.configure.log"; return 1; }
  cmake --build "$work/qtbase-build" -j "$qt_jobs" >"$work/qtbase.build.log" 2>&1 \
    || { grep -m 20 -B 2 -A 10 'error' "$work/qtbase.build.log"; return 1; }
  cmake --install "$work/qtbase-build" >/dev/null
  unpack_source qt6-imageformats "$work/qtimageformats"
  keep_notices qt6-imageformats "$work/qtimageformats"
  cmake -S "$work/qtimageformats" -B "$work/qtimageformats-build" -G Ninja -Wno-dev \
    -DCMAKE_TOOLCHAIN_FILE="$prefix/lib/cmake/Qt6/qt.toolchain.cmake" \
    -DLARKENO_WINDOWS_PREFIXES="$parent_prefix;$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DFEATURE_system_webp=ON \
    -DFEATURE_system_tiff=OFF -DFEATURE_tiff=OFF -DFEATURE_jasper=OFF -DFEATURE_mng=OFF \
    >"$work/qtimageformats.configure.log" 2>&1 || { tail -n 80 "$work/qtimageformats.configure.log"; return 1; }
  cmake --build "$work/qtimageformats-build" -j "$qt_jobs" >"$work/qtimageformats.build.log" 2>&1 \
    || { tail -n 60 "$work/qtimageformats.build.log"; return 1; }
  cmake --install "$work/qtimageformats-build" >/dev/null
}

# ---- the cache ----

# The directory of a cached tree: $cache/NAME-<hash of KEY_TEXT>.
stage_dir() { echo "$cache/$1-$(printf '%s' "$2" | sha256sum | cut -c1-16)"; }

# Builds one cached tree: `cached_stage NAME FUNCTION KEY_TEXT [PARENT]`,
# into stage_dir NAME KEY_TEXT, over the tree PARENT. The tree is built in
# place under a lock and marked whole only at the end; a tree without the
# mark (an interrupted build) is removed and built again.
cached_stage() {
  local name=$1 fn=$2 dir start lock
  dir=$(stage_dir "$1" "$3")
  mkdir -p "$cache"
  exec {lock}>"$dir.lock"
  flock "$lock"
  if [ -f "$dir/.complete" ]; then
    say "$name: cached in $dir"
    exec {lock}>&-
    return 0
  fi
  start=$(date +%s)
  say "$name: building into $dir"
  work=$cache/work-$(basename "$dir")
  rm -rf "$dir" "$work"
  prefix=$dir
  parent_prefix=${4:-}
  mkdir -p "$work" "$prefix"
  "$fn"
  rm -rf "$work"
  date -u +%FT%TZ >"$prefix/.complete.tmp"
  mv "$prefix/.complete.tmp" "$prefix/.complete"
  say "$name: built in $(( $(date +%s) - start )) s"
  exec {lock}>&-
}

# Fetches the sources and builds (or finds) the three trees; sets
# base_prefix, deps_prefix and qt_prefix.
deps() {
  debian_sources_dir=$cache/debian-sources
  install_missing "${packages[@]}"
  ensure_deb_src
  resolve_sources "${base_sources[@]}" "${deps_sources[@]}" "${qt_sources[@]}"
  say "Debian source packages:" $(source_specs "${base_sources[@]}" "${deps_sources[@]}" "${qt_sources[@]}")
  local common base_key deps_key qt_key
  common="$(dpkg-query -W -f='${Package} ${Version}\n' "${toolchain_packages[@]}")
skipped: ${skipped_patches[*]}
$(cat cmake/mingw-w64-x86_64.cmake)
$(declare -f unpack_source keep_notices dep_cmake dep_build cmake_package run_parallel)"
  base_key="$common
$(source_specs "${base_sources[@]}")
$(declare -f base_stage build_zlib build_libpng build_libjpeg_turbo build_libwebp build_freetype build_harfbuzz build_pcre2)"
  base_prefix=$(stage_dir base "$base_key")
  deps_key="$common
over $base_prefix
$(source_specs "${deps_sources[@]}")
toml++ $(dpkg-query -W -f='${Version}' libtomlplusplus-dev)
$(declare -f deps_stage build_openssl build_libsodium build_fmt build_json build_googletest build_tomlplusplus build_httplib build_libarchive build_curl build_spdlog)"
  qt_key="$common
over $base_prefix
$(source_specs "${qt_sources[@]}")
host Qt $(dpkg-query -W -f='${Version}' qt6-base-dev)
$(declare -f qt_stage)"
  deps_prefix=$(stage_dir deps "$deps_key")
  qt_prefix=$(stage_dir qt "$qt_key")
  # Each tree in a subshell of its own started as a job: a failing command
  # stops it (a subshell tested with || would run on past its errors).
  ( cached_stage base base_stage "$base_key" ) &
  wait $! || return 1
  # Both trees stand on base alone: side by side.
  ( cached_stage deps deps_stage "$deps_key" "$base_prefix" ) &
  local deps_pid=$!
  ( cached_stage qt qt_stage "$qt_key" "$base_prefix" ) &
  local qt_pid=$! failed=0
  wait "$deps_pid" || failed=1
  wait "$qt_pid" || failed=1
  return "$failed"
}

# ---- what ships ----

# Writes the notices of every library in the program (the shipped trees'
# kept notices and the MinGW runtime's) into one text file, $1: first the
# list of libraries with their Debian versions, then each one's texts.
write_notices() {
  local out=$1 dir name runtime
  local dirs=()
  for dir in "$base_prefix" "$deps_prefix" "$qt_prefix"; do
    for name in "$dir"/share/larkeno-notices/*/; do dirs+=("${name%/}"); done
  done
  runtime=$(mktemp -d)
  mkdir -p "$runtime/gcc-mingw-w64" "$runtime/mingw-w64"
  dpkg-query -W -f='${Version}\n' gcc-mingw-w64-x86-64-posix-runtime >"$runtime/gcc-mingw-w64/version"
  cp /usr/share/doc/gcc-mingw-w64-base/copyright "$runtime/gcc-mingw-w64/copyright"
  dpkg-query -W -f='${Version}\n' mingw-w64-x86-64-dev >"$runtime/mingw-w64/version"
  cp /usr/share/doc/mingw-w64-common/copyright "$runtime/mingw-w64/copyright"
  dirs+=("$runtime/gcc-mingw-w64" "$runtime/mingw-w64")
  {
    echo "Larkeno Launcher: third-party software"
    echo
    echo "The launcher contains the following libraries, each built from the"
    echo "Debian source package and version named, with Debian's patches."
    echo
    for dir in "${dirs[@]}"; do printf '  %-20s %s\n' "$(basename "$dir")" "$(cat "$dir/version")"; done
    echo
    echo "Qt (qt6-base, qt6-imageformats) is used under the GNU Lesser General"
    echo "Public License version 3, whose text and that of the GNU General Public"
    echo "License version 3 it supplements follow. Qt6Core.dll, Qt6Gui.dll,"
    echo "Qt6Widgets.dll and the Qt plugins are separate libraries that you may"
    echo "replace with your own build of the same version. The complete source"
    echo "code of the Qt libraries as built here is Debian's source packages named"
    echo "above, from the Debian archive; Larkeno also provides it on request for"
    echo "three years from the time of distribution, at no more than the cost of"
    echo "providing it."
    for dir in "${dirs[@]}"; do
      echo
      echo "================================================================"
      echo "$(basename "$dir") $(cat "$dir/version")"
      echo "================================================================"
      for f in "$dir"/*; do
        [ "$(basename "$f")" = version ] && continue
        echo
        echo "---- $(basename "$f") ----"
        echo
        cat "$f"
      done
    done
  } >"$out"
  rm -rf "$runtime"
}
