#!/usr/bin/env bash
# Installs what is missing, then builds and runs the whole test suite three times:
# a plain build, AddressSanitizer + UndefinedBehaviorSanitizer, and ThreadSanitizer
# (only the tests labelled "tsan"); then the fuzz targets; then the Windows build's suite under
# Wine (tools/windows/test.sh), and last the portable Windows archive with the tests labelled
# "package" on it, under Wine. --linux-only stops after the fuzz targets. Window tests run under a
# private Xvfb display.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
windows=true
case "${1:-}" in
  --linux-only) windows=false ;;
  --windows | "") ;;  # --windows: the default, kept for the commands that name it
  *) echo "unknown option: $1" >&2; exit 2 ;;
esac
"$root/tools/install-deps.sh" --test
jobs=$(nproc)
export LSAN_OPTIONS="suppressions=$root/tools/lsan.supp:print_suppressions=0"
export ASAN_OPTIONS="detect_leaks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"

run_tests() {  # build folder, log name, extra ctest args...: runs under Xvfb and counts what passed
  local dir=$1 log=$2
  shift 2
  # -noreset keeps the keyboard layout a test sets while clients come and go.
  xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" \
    ctest --test-dir "$dir" --output-on-failure --no-tests=error -j"$jobs" "$@" | tee "$dir/$log"
  # ctest failed the script already if any test failed; count what passed for the summary.
  local count
  count=$(sed -n 's/.*tests passed, 0 tests failed out of \([0-9]*\).*/\1/p' "$dir/$log" | tail -n1)
  passed=$((passed + ${count:-0}))
}

run_suite() {  # name, sanitizer, extra ctest args...
  local name=$1 sanitize=$2
  shift 2
  local dir="$root/build/test-$name"
  echo "== $name build =="
  cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQS_SANITIZE="$sanitize" >/dev/null
  cmake --build "$dir" -j"$jobs"
  echo "== $name tests =="
  run_tests "$dir" ctest.log "$@"
}
passed=0

# The Windows archive's tests run last, on the archive.
run_suite plain "" -LE package
run_suite asan address -LE package
run_suite tsan thread -L tsan

# The fuzz targets, each for a bounded time.
"$root/tools/fuzz.sh"

if $windows; then
  # The Windows program, cross-built with mingw-w64 and tested under Wine.
  "$root/tools/windows/test.sh"
  count=$(sed -n 's/.*tests passed, 0 tests failed out of \([0-9]*\).*/\1/p' "$root/build/test-windows/ctest.log" | tail -n1)
  passed=$((passed + ${count:-0}))

  # The portable Windows archive, checked under Wine against the plain build's program.
  echo "== windows package =="
  QS_PACKAGE_ZIP=$("$root/tools/windows/package.sh")
  export QS_PACKAGE_ZIP
  echo "== windows package tests =="
  run_tests "$root/build/test-plain" ctest-package.log -L package
fi

echo "suites: $passed passed, 0 failed"
