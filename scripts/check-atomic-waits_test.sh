#!/usr/bin/env bash
# Tests of scripts/check-atomic-waits.sh: each case is a small C++ file that
# the check must refuse or pass. Prints "atomic wait check test: N passed, N
# failed".
set -uo pipefail
check=$(cd "$(dirname "$0")" && pwd)/check-atomic-waits.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0
failed=0
n=0

# case WANT CODE [HEADER_CODE]: WANT is "refused" or "passed"; the header,
# when given, is a second file of the same tree.
case_() {
  local want=$1 code=$2 header=${3:-} dir status
  n=$((n + 1))
  dir=$work/$n
  mkdir -p "$dir"
  printf '%s\n' "$code" >"$dir/a.cpp"
  [ -z "$header" ] || printf '%s\n' "$header" >"$dir/a.h"
  bash "$check" "$dir" >"$dir.out" 2>&1
  status=$?
  if { [ "$want" = refused ] && [ "$status" -eq 1 ]; } || { [ "$want" = passed ] && [ "$status" -eq 0 ]; }; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL: wanted $want (exit status $status) for:"
    sed 's/^/  | /' "$dir/a.cpp"
    sed 's/^/  > /' "$dir.out"
  fi
}

case_ refused '#include <latch>'
case_ refused 'std::latch done{1};'
case_ refused 'void f(std::barrier<>& b) { b.arrive_and_wait(); }'
case_ refused 'std::counting_semaphore<4> slots{4};'
case_ refused 'std::binary_semaphore ready{0};'
case_ refused '#include <semaphore>'
case_ refused 'std::atomic<int> n{0};
void f() { n.wait(0); }'
case_ refused 'std::atomic_flag flag;
void f() { flag.notify_all(); }'
case_ refused 'std::atomic<bool> stop_ = false;
void f(S* s) { s->stop_.notify_one(); }'
case_ refused 'void f(std::atomic<int>* p) { std::atomic_wait(p, 0); }'
case_ refused 'void f(int& x) { std::atomic_ref<int>(x).wait(1); }'
# A member declared in a header, waited on in a source file.
case_ refused 'void S::f() { state_->ready.wait(false); }' 'struct S { std::atomic<bool> ready; };'

# Comments, condition variables and other objects' waits are fine.
case_ passed '// Not std::latch: GCC 12 loses wake-ups.
/* std::barrier, std::counting_semaphore,
   n.wait(0) */
int x;'
case_ passed 'std::condition_variable cv;
std::atomic<int> n{0};
void f(std::unique_lock<std::mutex>& l) { cv.wait(l); cv.notify_all(); n.store(1); }'
case_ passed 'testkit::Latch started{1};
void f() { started.wait(); }'

echo "atomic wait check test: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
