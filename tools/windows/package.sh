#!/usr/bin/env bash
# Makes the portable Windows archive dist/quillsnap-<version>-win64.zip: one folder
# quillsnap-<version>/ holding the program, its data/, the toolkit's script libraries (tcl/, tk/),
# the OCR engine (Tesseract-OCR/tesseract.exe) and the licence texts of everything shipped
# (licenses/). The same sources give the same archive bytes. Prints the archive's path.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
here=$root/tools/windows
"$root/tools/install-deps.sh" --windows >&2

prefix=$("$here/deps.sh")
engine=$("$here/tesseract.sh")

# The program: a release build without tests. Build paths stay out of the executable and the
# linker writes no time stamp, so that it depends on the sources only.
build=$root/build/win-package
cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$here/mingw-w64.cmake" -DQS_WIN_PREFIX="$prefix" \
  -DCMAKE_BUILD_TYPE=Release -DQS_BUILD_TESTS=OFF \
  -DCMAKE_C_FLAGS="-ffile-prefix-map=$root=." -DCMAKE_CXX_FLAGS="-ffile-prefix-map=$root=." \
  -DCMAKE_EXE_LINKER_FLAGS="-s -Wl,--no-insert-timestamp" >/dev/null
cmake --build "$build" -j"${QS_JOBS:-8}" --target quillsnap >&2
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "no project version in $build/CMakeCache.txt" >&2; exit 1; }

name=quillsnap-$version
stage=$build/stage
dir=$stage/$name
rm -rf "$stage"
mkdir -p "$dir"
cp "$build/quillsnap.exe" "$dir/"

# data/: the committed run-time files; the settings and last-used values files are made by
# the program at its first start.
(cd "$root" && git ls-files -z data) | (cd "$root" && xargs -0 cp --parents -t "$dir")

# The toolkit's script libraries, without what neither the program nor Tk ever loads: the
# clock command's time zones and month names (no date is formatted), the http and opt packages,
# Tk's demo images, message catalogues (only for Tk's own dialogs, native on Windows) and the
# sample C source.
cp -r "$prefix/lib/tcl8.6" "$dir/tcl"
cp -r "$prefix/lib/tk8.6" "$dir/tk"
rm -rf "$dir/tcl/tzdata" "$dir/tcl/msgs" "$dir/tcl/http1.0" "$dir/tcl/opt0.4" \
  "$dir/tk/images" "$dir/tk/msgs" "$dir/tk/tkAppInit.c"

cp -r "$engine/Tesseract-OCR" "$dir/"

# Licences: per component, Debian's copyright file and the upstream licence files of the
# source built. The engine and the program link some of the same libraries, from the same sources.
lic=$dir/licenses
mkdir -p "$lic"
for d in "$prefix/share/licenses"/* "$engine/licenses"/*; do
  component=$(basename "$d")
  [ "$component" = googletest ] && continue  # only in the tests
  if [ -d "$lic/$component" ]; then
    diff -r "$d" "$lic/$component" >/dev/null ||
      { echo "two different licence sets for $component" >&2; exit 1; }
  else
    cp -r "$d" "$lic/$component"
  fi
done
# Linked into both executables by the compiler: the mingw-w64 runtime with winpthreads, and
# GCC's libgcc and libstdc++ (GPL 3 with the GCC Runtime Library Exception).
mkdir -p "$lic/mingw-w64" "$lic/gcc"
cp /usr/share/doc/mingw-w64-x86-64-dev/copyright "$lic/mingw-w64/"
cp /usr/share/doc/gcc-mingw-w64-base/copyright "$lic/gcc/"
cp /usr/share/common-licenses/GPL-3 "$lic/gcc/GPL-3"
{
  printf 'Third-party components shipped in this folder\r\n\r\n'
  printf 'quillsnap.exe links Tcl/Tk, FreeType, libpng, zlib, libjpeg-turbo and libdeflate;\r\n'
  printf 'Tesseract-OCR\\tesseract.exe links Tesseract, Leptonica, libtiff, libpng, zlib and\r\n'
  printf 'libjpeg-turbo; both link the mingw-w64 runtime with winpthreads and the GCC runtime.\r\n'
  printf 'Each folder here holds the licence texts of one of them. Tcl includes LibTomMath, which\r\n'
  printf 'its authors released into the public domain (the Unlicense). The game font is under the\r\n'
  printf 'SIL Open Font License 1.1, in data\\OFL.txt.\r\n\r\n'
  printf 'Built from these Debian source packages:\r\n'
  cat "$prefix/VERSIONS" "$engine/sources.txt" | grep -v '^googletest ' | LC_ALL=C sort -u | sed 's/$/\r/'
  printf '%s\r\n' "mingw-w64 $(dpkg-query -W -f='${Version}' mingw-w64-x86-64-dev)" \
    "gcc-mingw-w64 $(dpkg-query -W -f='${Version}' gcc-mingw-w64-base)"
} >"$lic/README.txt"

# Fixed order, times and modes: the archive depends on the sources only.
epoch=${SOURCE_DATE_EPOCH:-1704067200}  # 2024-01-01 00:00 UTC
find "$stage" -type d -exec chmod 755 {} +
find "$stage" -type f -exec chmod 644 {} +
find "$stage" -type f -name '*.exe' -exec chmod 755 {} +
find "$stage" -exec touch -h -d "@$epoch" {} +
mkdir -p "$root/dist"
zip=$root/dist/$name-win64.zip
rm -f "$zip" "$zip.part"
(cd "$stage" && find "$name" -type f | LC_ALL=C sort | TZ=UTC zip -q -X -D -9 "$zip.part" -@)
mv "$zip.part" "$zip"
echo "$zip"
