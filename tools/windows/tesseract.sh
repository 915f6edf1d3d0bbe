#!/usr/bin/env bash
# Cross-builds the OCR engine for 64-bit Windows: one static tesseract.exe from Debian's source
# packages of tesseract, leptonlib and tiff, linked with the zlib, libpng and libjpeg-turbo of
# tools/windows/deps.sh, and with only what the program's recognition uses (the legacy engine,
# PNG input, the txt output). Prints the folder holding Tesseract-OCR/tesseract.exe,
# licenses/<source package>/ (Debian's copyright file and the upstream licence files) and
# sources.txt (the source packages built); everything else goes to standard error.
# The result is cached outside the checkout, keyed by the pinned versions, the dependency
# prefix (its own key covers the compilers) and this script's text; a new key builds afresh.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

# Source package and version: the Linux build runs Debian's tesseract-ocr of these sources.
pins=(
  "tiff 4.5.0-6+deb12u4"
  "leptonlib 1.82.0-3"
  "tesseract 5.3.0-2"
)

log() { echo "[windows tesseract] $*" >&2; }

deps=$("$here/deps.sh")
cache=${XDG_CACHE_HOME:-$HOME/.cache}/quillsnap-win
key=$({
  printf '%s\n' "${pins[@]}"
  basename "$deps"
  cat "$0"
} | sha256sum | cut -c1-16)
out=$cache/tesseract-$key

if [ ! -f "$out/sources.txt" ]; then
  exec 9>"$cache/tesseract.lock"
  flock 9  # another build of the same cache finishes first
fi
if [ -f "$out/sources.txt" ]; then
  echo "$out"
  exit 0
fi

start=$(date +%s)
work=$cache/tesseract-build-$key
stage=$out.partial
rm -rf "$work" "$stage"
mkdir -p "$work" "$stage"
jobs=$(nproc)

specs=()
for pin in "${pins[@]}"; do
  read -r pkg ver _ <<<"$pin"
  specs+=("$pkg=$ver")
done
log "fetching ${specs[*]}"
"$here/apt-source.sh" "$cache" "$work/src" "${specs[@]}"
src=$work/src

# No library of the build machine may be found through pkg-config.
export PKG_CONFIG_LIBDIR=$work/prefix/lib/pkgconfig:$deps/lib/pkgconfig
unset PKG_CONFIG_PATH
# Build paths stay out of the objects: the same sources give the same executable.
flags="-O2 -ffile-prefix-map=$work=."
cmake_build() {  # name, source folder, cmake options...: configures, builds and installs
  local name=$1 dir=$2
  shift 2
  log "$name"
  {
    cmake -Wno-dev -S "$dir" -B "$work/$name" -DCMAKE_TOOLCHAIN_FILE="$here/mingw-w64.cmake" \
      -DQS_WIN_PREFIX="$work/prefix;$deps" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$work/prefix" \
      -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" -DBUILD_SHARED_LIBS=OFF "$@" &&
      cmake --build "$work/$name" -j"$jobs" &&
      cmake --install "$work/$name"
  } >"$work/$name.log" 2>&1 || { tail -n 40 "$work/$name.log" >&2; exit 1; }
}
zlib_args=(-DZLIB_LIBRARY="$deps/lib/libz.a" -DZLIB_INCLUDE_DIR="$deps/include")

# Leptonica without TIFF makes every engine run print that a function is not present.
cmake_build tiff "$src/tiff" -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF -Dtiff-docs=OFF \
  -Djbig=OFF -Dlerc=OFF -Dlzma=OFF -Dzstd=OFF -Dwebp=OFF -Dlibdeflate=OFF -Dcxx=OFF "${zlib_args[@]}"

# Without SW_BUILD=OFF leptonica and tesseract want another package manager on Windows.
cmake_build leptonica "$src/leptonlib" -DSW_BUILD=OFF -DBUILD_PROG=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GIF=ON \
  "${zlib_args[@]}"

# mingw's import library is libws2_32.a; this file system tells the case apart.
sed -i 's/set(LIB_Ws2_32 Ws2_32)/set(LIB_Ws2_32 ws2_32)/' "$src/tesseract/CMakeLists.txt"
grep -q 'set(LIB_Ws2_32 ws2_32)' "$src/tesseract/CMakeLists.txt"
# Static archives do not carry their own dependencies: the link names them last.
# -march=native would build this machine's instruction set into the executable.
cmake_build tesseract "$src/tesseract" -DSW_BUILD=OFF -DBUILD_TRAINING_TOOLS=OFF -DGRAPHICS_DISABLED=ON \
  -DDISABLE_CURL=ON -DDISABLE_ARCHIVE=ON -DOPENMP_BUILD=OFF -DBUILD_TESTS=OFF -DINSTALL_CONFIGS=OFF \
  -DCOMPILER_SUPPORTS_MARCH_NATIVE=OFF \
  -DCMAKE_CXX_STANDARD_LIBRARIES="$work/prefix/lib/libtiff.a $deps/lib/libjpeg.a $deps/lib/libpng16.a $deps/lib/libz.a" \
  -DCMAKE_EXE_LINKER_FLAGS="-static -static-libgcc -static-libstdc++ -s -Wl,--no-insert-timestamp"

mkdir -p "$stage/Tesseract-OCR"
cp "$work/prefix/bin/tesseract.exe" "$stage/Tesseract-OCR/"
for pin in "${pins[@]}"; do
  read -r pkg _ <<<"$pin"
  mkdir -p "$stage/licenses/$pkg"
  cp "$src/$pkg/debian/copyright" "$stage/licenses/$pkg/"
  for f in LICENSE LICENSE.md leptonica-license.txt; do
    if [ -f "$src/$pkg/$f" ]; then cp "$src/$pkg/$f" "$stage/licenses/$pkg/"; fi
  done
done
printf '%s\n' "${pins[@]}" >"$stage/sources.txt"
rm -rf "$out"
mv "$stage" "$out"
rm -rf "$work"
for old in "$cache"/tesseract-*; do
  [ "$old" = "$out" ] || [ "$old" = "$cache/tesseract.lock" ] || rm -rf "$old"
done
log "built in $(($(date +%s) - start)) s into $out"
echo "$out"
