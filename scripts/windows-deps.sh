# Sourced by windows-build.sh: the static dependencies and Qt for Windows
# x86-64, cross-built from pinned Debian source packages. Each stage is one
# function; its text (configure lines included), the pinned versions and the
# compiler's version make the key of the cache directory it builds, so any
# change to one of them builds that stage again and nothing else.

# Debian source packages: name=version. A version the archive no longer
# serves fails the build with its name.
deps_sources=(
  zlib=1:1.2.13.dfsg-1
  openssl=3.0.20-1~deb12u2
  curl=7.88.1-10+deb12u15
  libpng1.6=1.6.39-2+deb12u5
  libarchive=3.6.2-1+deb12u5
  libsodium=1.0.18-1+deb12u1
  fmtlib=9.1.0+ds1-2
  spdlog=1:1.10.0+ds-0.4
  nlohmann-json3=3.11.2-2
  googletest=1.12.1-0.2
  cpp-httplib=0.11.4+ds-1+deb12u1
)
qt_sources=(
  qt6-base=6.4.2+dfsg-10
  qt6-imageformats=6.4.2-1
)

triple=x86_64-w64-mingw32
win_cc=$triple-gcc-posix
win_cxx=$triple-g++-posix

# Unpacks the upstream tarball of a fetched source package into $2.
unpack_source() {
  local dir=$sources_dir/$1 tarball
  tarball=$(find "$dir" -maxdepth 1 -name '*.orig.tar.*' ! -name '*.asc' | head -n 1)
  mkdir -p "$2"
  tar xf "$tarball" -C "$2" --strip-components=1
}

# CMake for a dependency: static, Release, into $prefix, finding the other
# dependencies there.
dep_cmake() {
  local src=$1 build=$2
  shift 2
  cmake -S "$src" -B "$build" -G Ninja -Wno-dev \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DLARKENO_WINDOWS_PREFIXES="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF \
    -DCMAKE_POSITION_INDEPENDENT_CODE=OFF "$@" >"$build.configure.log" 2>&1 \
    || { cat "$build.configure.log"; return 1; }
}

dep_build() {
  local build=$1 target=${2:-install}
  cmake --build "$build" -j "$dep_jobs" --target "$target" >"$build.build.log" 2>&1 \
    || { tail -n 60 "$build.build.log"; return 1; }
}

build_zlib() {
  unpack_source zlib "$work/zlib"
  dep_cmake "$work/zlib" "$work/zlib-build"
  # The dfsg tarball has no win32/ resources: the static library only.
  dep_build "$work/zlib-build" zlibstatic
  install -D -m 644 "$work/zlib-build/libzlibstatic.a" "$prefix/lib/libz.a"
  install -m 644 "$work/zlib/zlib.h" "$work/zlib-build/zconf.h" "$prefix/include/"
}

build_openssl() {
  unpack_source openssl "$work/openssl"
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
  unpack_source fmtlib "$work/fmt"
  dep_cmake "$work/fmt" "$work/fmt-build" -DFMT_DOC=OFF -DFMT_TEST=OFF
  dep_build "$work/fmt-build"
}

build_json() {
  unpack_source nlohmann-json3 "$work/json"
  dep_cmake "$work/json" "$work/json-build" -DJSON_BuildTests=OFF -DJSON_Install=ON
  dep_build "$work/json-build"
}

build_googletest() {
  unpack_source googletest "$work/gtest"
  dep_cmake "$work/gtest" "$work/gtest-build" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
  dep_build "$work/gtest-build"
}

# The architecture-independent headers of Debian's libtomlplusplus-dev (its
# source package is not served), with the implementation compiled once.
build_tomlplusplus() {
  mkdir -p "$work/toml" "$prefix/include" "$prefix/lib/pkgconfig"
  cp -r /usr/include/toml++ "$prefix/include/"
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
# package splits it into a shared library).
build_httplib() {
  unpack_source cpp-httplib "$work/httplib"
  install -D -m 644 "$work/httplib/httplib.h" "$prefix/include/httplib.h"
}

build_libpng() {
  unpack_source libpng1.6 "$work/png"
  dep_cmake "$work/png" "$work/png-build" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF \
    -DPNG_EXECUTABLES=OFF -DSKIP_INSTALL_PROGRAMS=ON -DZLIB_ROOT="$prefix"
  dep_build "$work/png-build"
}

build_libarchive() {
  unpack_source libarchive "$work/archive"
  local off=()
  for f in OPENSSL MBEDTLS NETTLE LIBB2 LZ4 LZO LZMA ZSTD BZip2 LIBXML2 EXPAT PCREPOSIX CNG TAR CPIO CAT XATTR ACL ICONV TEST COVERAGE WERROR; do
    off+=("-DENABLE_$f=OFF")
  done
  dep_cmake "$work/archive" "$work/archive-build" "${off[@]}" -DENABLE_ZLIB=ON -DZLIB_ROOT="$prefix"
  dep_build "$work/archive-build"
  # FindLibArchive prefers the import library: keep only the static one.
  rm -f "$prefix"/lib/libarchive.dll.a "$prefix"/bin/libarchive*.dll
  mv "$prefix/lib/libarchive_static.a" "$prefix/lib/libarchive.a"
}

# OpenSSL rather than Schannel: with CURLSSLOPT_NATIVE_CA it trusts the
# Windows root store and a CA blob together, where Schannel trusts a given
# blob exclusively.
build_curl() {
  unpack_source curl "$work/curl"
  dep_cmake "$work/curl" "$work/curl-build" -DCURL_USE_OPENSSL=ON -DCURL_USE_SCHANNEL=OFF \
    -DOPENSSL_ROOT_DIR="$prefix" -DOPENSSL_USE_STATIC_LIBS=ON -DZLIB_ROOT="$prefix" \
    -DENABLE_UNICODE=ON -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF \
    -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none -DCURL_DISABLE_LDAP=ON -DCURL_USE_LIBSSH2=OFF \
    -DUSE_LIBIDN2=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF -DENABLE_WEBSOCKETS=OFF
  dep_build "$work/curl-build"
}

build_spdlog() {
  unpack_source spdlog "$work/spdlog"
  dep_cmake "$work/spdlog" "$work/spdlog-build" -DSPDLOG_FMT_EXTERNAL=ON -DSPDLOG_BUILD_EXAMPLE=OFF \
    -DSPDLOG_BUILD_TESTS=OFF -DSPDLOG_BUILD_BENCH=OFF -DSPDLOG_INSTALL=ON
  dep_build "$work/spdlog-build"
}

# Two waves: the second needs the first's libraries in the prefix.
deps_stage() {
  run_parallel build_zlib build_openssl build_libsodium build_fmt build_json build_googletest \
    build_tomlplusplus build_httplib
  run_parallel build_libpng build_libarchive build_curl build_spdlog
}

# Qt 6.4.2 for MinGW, shared, with the host's Qt tools of the same version.
qt_stage() {
  unpack_source qt6-base "$work/qtbase"
  # The dfsg tarball lacks src/3rdparty/wintab (tablet events) and Direct2D's
  # headers; without Direct2D the DirectWrite font database is not built, so
  # the platform plugin must not ask for it. OpenGL stays on: the Windows
  # platform plugin needs it in 6.4.2.
  cmake -S "$work/qtbase" -B "$work/qtbase-build" -G Ninja -Wno-dev \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=ON \
    -DQT_QMAKE_TARGET_MKSPEC=win32-g++ -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
    -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF -DFEATURE_openssl=OFF \
    -DFEATURE_tabletevent=OFF -DFEATURE_direct2d=OFF -DFEATURE_directwrite=OFF -DFEATURE_directwrite3=OFF \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF \
    -DFEATURE_system_pcre2=OFF -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF \
    >"$work/qtbase.configure.log" 2>&1 || { tail -n 80 "$work/qtbase.configure.log"; return 1; }
  cmake --build "$work/qtbase-build" -j "$qt_jobs" >"$work/qtbase.build.log" 2>&1 \
    || { grep -m 20 -B 2 -A 10 'error' "$work/qtbase.build.log"; return 1; }
  cmake --install "$work/qtbase-build" >/dev/null
  unpack_source qt6-imageformats "$work/qtimageformats"
  cmake -S "$work/qtimageformats" -B "$work/qtimageformats-build" -G Ninja -Wno-dev \
    -DCMAKE_TOOLCHAIN_FILE="$prefix/lib/cmake/Qt6/qt.toolchain.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DFEATURE_system_webp=OFF \
    -DFEATURE_system_tiff=OFF -DFEATURE_tiff=OFF -DFEATURE_jasper=OFF -DFEATURE_mng=OFF \
    >"$work/qtimageformats.configure.log" 2>&1 || { tail -n 80 "$work/qtimageformats.configure.log"; return 1; }
  cmake --build "$work/qtimageformats-build" -j "$qt_jobs" >"$work/qtimageformats.build.log" 2>&1 \
    || { tail -n 60 "$work/qtimageformats.build.log"; return 1; }
  cmake --install "$work/qtimageformats-build" >/dev/null
}
