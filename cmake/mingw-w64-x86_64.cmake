# Cross-compiles for Windows x86-64 with Debian's MinGW-w64 (posix thread
# model) and runs the built programs under Wine. The static dependencies and
# Qt come from the prefixes listed in LARKENO_WINDOWS_PREFIXES (set by
# scripts/windows-build.sh; a CMake list or the environment variable of the
# same name).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)
set(CMAKE_AR ${triple}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${triple}-gcc-ranlib-posix CACHE FILEPATH "")

if(NOT LARKENO_WINDOWS_PREFIXES AND DEFINED ENV{LARKENO_WINDOWS_PREFIXES})
  set(LARKENO_WINDOWS_PREFIXES "$ENV{LARKENO_WINDOWS_PREFIXES}")
endif()
# try_compile projects see only the variables listed here.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES LARKENO_WINDOWS_PREFIXES)

# Libraries, headers and packages only from the MinGW sysroot and the
# prefixes; programs (moc, rcc, wine) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${triple} ${LARKENO_WINDOWS_PREFIXES})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_PREFIX_PATH ${LARKENO_WINDOWS_PREFIXES})

# pkg-config reads the prefixes' .pc files only, never the host's.
set(pc_dirs)
foreach(p IN LISTS LARKENO_WINDOWS_PREFIXES)
  list(APPEND pc_dirs ${p}/lib/pkgconfig)
endforeach()
string(REPLACE ";" ":" pc_dirs "${pc_dirs}")
set(ENV{PKG_CONFIG_LIBDIR} "${pc_dirs}")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# Windows 10 APIs, wide-character Win32 calls; the prefixes hold static
# builds of curl, libarchive and libsodium.
set(CMAKE_C_FLAGS_INIT "-D_WIN32_WINNT=0x0A00 -DUNICODE -D_UNICODE -DCURL_STATICLIB -DLIBARCHIVE_STATIC -DSODIUM_STATIC")
set(CMAKE_CXX_FLAGS_INIT "${CMAKE_C_FLAGS_INIT}")

# Qt's host tools (moc, rcc, uic) of the same version, from Debian.
set(QT_HOST_PATH /usr CACHE PATH "")
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "")

set(CMAKE_CROSSCOMPILING_EMULATOR wine)
