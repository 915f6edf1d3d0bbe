#!/usr/bin/env bash
# Builds the Windows program and its tests with mingw-w64 and runs the tests under Wine on a
# private X server. Installs what is missing first; the dependency build and the OCR engine are
# cached (tools/windows/deps.sh, tools/windows/tesseract.sh). Prints the time of each part.
# Extra arguments go to ctest.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$root/build/test-windows
jobs=$(nproc)

now() { date +%s; }
report=()
part() {  # name, start time
  report+=("$(printf '%-16s %4d s' "$1" $(($(now) - $2)))")
}

start=$(now)
"$root/tools/install-deps.sh" --windows
part "apt" "$start"

start=$(now)
prefix=$("$here/deps.sh")
part "dependencies" "$start"

# The OCR engine for Windows, which the recognition tests run through.
start=$(now)
engine=$("$here/tesseract.sh")/Tesseract-OCR
part "ocr engine" "$start"

start=$(now)
echo "== windows build =="
cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$here/mingw-w64.cmake" -DQS_WIN_PREFIX="$prefix" \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$jobs"
# Everything linked in: the program needs no DLL but the system's own.
dlls=$(x86_64-w64-mingw32-objdump -p "$build/quillsnap.exe" | sed -n 's/.*DLL Name: //p')
if grep -qiv -E '^(kernel32|user32|gdi32|advapi32|shell32|ole32|oleaut32|comctl32|comdlg32|imm32|netapi32|userenv|ws2_32|msvcrt)\.dll$' <<<"$dlls"; then
  echo "quillsnap.exe needs a DLL that is not the system's:" $dlls >&2
  exit 1
fi
part "windows build" "$start"

start=$(now)
echo "== windows tests (Wine) =="
# One Wine session for the whole run: the prefix made once, its server and system processes
# kept (a test then starts in a fraction of a second), and all of it ended afterwards.
status=0
# The tests find the engine on the PATH, as a program started outside its folder would; Wine
# adds WINEPATH to the PATH it gives its programs.
export WINEPATH="Z:${engine//\//\\}"
xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" bash -c '
  set -euo pipefail
  build=$1
  shift
  export WINEPREFIX=$build/wineprefix
  server=/usr/lib/wine/wineserver
  "$build/wine-run.sh" wineboot </dev/null >/dev/null 2>&1  # makes the prefix when it is new
  # Then the same again under a server that stays: its system processes are started here, with
  # no hold on the output that ctest reads.
  "$server" -k 2>/dev/null || true
  "$server" -w
  "$server" -p
  trap "\"$server\" -k || true" EXIT
  "$build/wine-run.sh" wineboot </dev/null >/dev/null 2>&1
  # Wine starts its desktop process with the first window; started by a test, it would hold the
  # output of that test open, and ctest waiting, for good. A look at the desktop starts it here.
  "$build/wine-run.sh" "$build/tests/support/font_probe.exe" desktop </dev/null >/dev/null 2>&1 || true
  ctest --test-dir "$build" --output-on-failure --no-tests=error "$@" | tee "$build/ctest.log"
' windows-tests "$build" -j"$jobs" "$@" || status=$?
part "wine tests" "$start"

printf 'windows: %s\n' "${report[@]}"
exit "$status"
