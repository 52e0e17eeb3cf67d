#!/usr/bin/env bash
# Compiles the Windows code on Linux with the MinGW-w64 cross compiler:
# syntax, types and warnings only (-fsyntax-only -Werror); nothing is linked
# or run. Checked: every *_windows.cpp of core/src and launcher/src, every
# source of core/src and core/testkit with a _WIN32 branch, and the source
# beside each core header that has one. Prints one line per file and exits
# non-zero when any of them fails.
#
# Third-party headers come from Debian's /usr/include through a directory
# holding links to just the ones these files need (all of /usr/include would
# bring glibc's headers in): nlohmann, gtest, and libarchive's archive.h and
# archive_entry.h, which declare their Windows forms themselves.
#
# Not checked: the launcher's sources with _WIN32 branches that are not
# *_windows.cpp (views/home_view.cpp, views/settings_view.cpp, skin_ops.cpp,
# main_test.cpp) include Qt, which has no Windows headers here and is far too
# large to stand in for; and the link (import libraries, missing symbols).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

packages=(g++-mingw-w64-x86-64-posix nlohmann-json3-dev libarchive-dev libgtest-dev)
. scripts/packages.sh
install_missing "${packages[@]}"

cxx=x86_64-w64-mingw32-g++-posix
headers=$(mktemp -d)
logs=$(mktemp -d)
trap 'rm -rf "$headers" "$logs"' EXIT
for h in nlohmann gtest archive.h archive_entry.h; do
  ln -s "/usr/include/$h" "$headers/$h"
done

# -w: _WIN32 as a whole word, not _WIN32_WINNT.
mapfile -t files < <(
  {
    find core/src launcher/src -name '*_windows.cpp'
    grep -rlw --include='*.cpp' -e _WIN32 core/src core/testkit
    grep -rlw --include='*.h' -e _WIN32 core/src | while read -r h; do
      [ -f "${h%.h}.cpp" ] && echo "${h%.h}.cpp"
    done
  } | sort -u
)

# The build's own include paths (-Icore/src as larkeno_core gives it), so that
# a project header hiding one of the system's is caught too. -fmax-errors: one
# broken header must not bury the report in thousands of lines.
flags=(-std=c++20 -fsyntax-only -Wall -Wextra -Werror -D_WIN32_WINNT=0x0A00 -DUNICODE -D_UNICODE -fmax-errors=20
       -DLARKENO_VERSION='"0.0.0"' -DLARKENO_FIXTURES_DIR='"fixtures"' -DLARKENO_TEST_DATA_DIR='"testdata"'
       -Icore/src -Icore -isystem "$headers")

# Eight compilers at a time (the machine is shared), each writing its status
# beside its output; the results are then printed in a fixed order.
for i in "${!files[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge 8 ]; do wait -n || true; done
  f=${files[$i]}
  extra=()
  case "$f" in launcher/*) extra=(-Ilauncher/src) ;; esac
  (
    rc=0
    "$cxx" "${flags[@]}" "${extra[@]}" "$f" >"$logs/$i" 2>&1 || rc=$?
    echo "$rc" >"$logs/$i.rc"
  ) &
done
wait
failed=0
for i in "${!files[@]}"; do
  if [ "$(cat "$logs/$i.rc" 2>/dev/null)" = 0 ]; then
    echo "windows-check: ok     ${files[$i]}"
  else
    echo "windows-check: FAILED ${files[$i]}"
    cat "$logs/$i"
    failed=$((failed + 1))
  fi
done
echo "windows-check: $((${#files[@]} - failed)) of ${#files[@]} files compile for Windows, ${failed} failed"
[ "$failed" -eq 0 ]
