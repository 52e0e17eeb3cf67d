#!/usr/bin/env bash
# libstdc++ 12 on MinGW loses wake-ups in its atomic waits: the C++ sources
# must use no std::latch, std::barrier, std::counting_semaphore (nor
# std::binary_semaphore), and no wait/notify on an atomic (the test kit has
# its own latch). Fails naming each use, outside comments.
#
#   bash scripts/check-atomic-waits.sh [FILE_OR_DIR...]   (default: the tree but build/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -gt 0 ] || set -- "$root"

# Every C++ file, the build folders and git's own left out.
files=()
while IFS= read -r -d '' f; do files+=("$f"); done < <(
  find "$@" \( -path "$root/build" -o -path "$root/.git" \) -prune -o \
    -type f \( -name '*.cpp' -o -name '*.cc' -o -name '*.h' -o -name '*.hpp' -o -name '*.ipp' \) -print0 | sort -z)
[ ${#files[@]} -gt 0 ] || { echo "check-atomic-waits: no C++ file under $*" >&2; exit 2; }

# File $1 without its comments, lines kept in place, as "file:line:text".
stripped() {
  perl -0777 -pe 's{/\*.*?\*/}{ my $c = $&; $c =~ tr/\n//cd; $c }gse; s{//[^\n]*}{}g' "$1" |
    awk -v f="$1" '{ print f ":" NR ":" $0 }'
}

# The names of the atomic objects declared in the text on standard input.
atomic_names() {
  grep -oE '(std::)?atomic(_flag|_bool|_int|_uint|_ref)?\b(<[^;{()]*>)?[[:space:]]+[A-Za-z_][A-Za-z0-9_]*' |
    grep -oE '[A-Za-z_][A-Za-z0-9_]*$' | sort -u || true
}

base='\bstd::(latch|barrier|counting_semaphore|binary_semaphore)\b|#[[:space:]]*include[[:space:]]*<(latch|barrier|semaphore)>|\b(std::)?atomic(_flag)?_(wait|wait_explicit|notify_one|notify_all)\b'
# An atomic_ref made in place and waited on at once.
base+='|\batomic_ref<[^;]*>[[:space:]]*[({][^;]*[)}][[:space:]]*\.[[:space:]]*(wait|notify_one|notify_all)[[:space:]]*\('

# A wait or notify call is an atomic one when its object is an atomic of the
# file itself or of a header (members are declared there).
header_atomics=$(for f in "${files[@]}"; do case $f in *.h | *.hpp) stripped "$f" ;; esac; done | atomic_names)
found=""
for f in "${files[@]}"; do
  text=$(stripped "$f")
  names=$( (atomic_names <<<"$text"; echo "$header_atomics") | { grep -v '^$' || true; } | sort -u | paste -sd'|')
  patterns=$base
  [ -z "$names" ] || patterns+="|\\b($names)[[:space:]]*(\\.|->)[[:space:]]*(wait|notify_one|notify_all)[[:space:]]*\\("
  hits=$(grep -E "^[^:]+:[0-9]+:.*($patterns)" <<<"$text" || true)
  [ -z "$hits" ] || found+="$hits"$'\n'
done

if [ -n "$found" ]; then
  echo "check-atomic-waits: libstdc++ 12 on MinGW loses wake-ups here (use the test kit's latch, a mutex and a condition variable):" >&2
  printf '%s' "$found" | sed "s|^$root/||" >&2
  exit 1
fi
echo "check-atomic-waits: ${#files[@]} files, no latch, barrier, semaphore or atomic wait"
