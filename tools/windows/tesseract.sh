#!/usr/bin/env bash
# Cross-builds the OCR engine for 64-bit Windows: one static tesseract.exe, from Debian's source
# packages of tesseract, leptonlib, tiff, libjpeg-turbo, libpng1.6 and zlib, with only what the
# program's recognition uses (the legacy engine, PNG input, the txt output). Prints the folder
# holding Tesseract-OCR/tesseract.exe, the licence texts of everything linked into it
# (licenses/<component>/) and sources.txt (the source versions built).
# The result is cached outside the checkout under a key made of the source versions, the
# compiler and these scripts; a new key builds from scratch. Progress goes to standard error.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tools/windows/debian-source.sh
source "$here/debian-source.sh"

host=x86_64-w64-mingw32
# Binary packages whose source packages are built, in build order.
packages=(zlib1g-dev libpng-dev libjpeg62-turbo-dev libtiff-dev libleptonica-dev tesseract-ocr)
cache=${QS_WIN_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quillsnap-windows}
jobs=${QS_DEPS_JOBS:-$(nproc)}

key=$(
  qs_sources_of "${packages[@]}"
  "$host-g++-posix" --version | head -n1
  dpkg-query -W -f='${Version}\n' mingw-w64-x86-64-dev
  cat "$0" "$here/debian-source.sh"
)
key=$(sha256sum <<<"$key" | cut -c1-16)
out=$cache/tesseract-$key
if [ -f "$out/sources.txt" ]; then
  echo "$out"
  exit 0
fi

echo "== building tesseract.exe for Windows into $out ==" >&2
started=$SECONDS
mkdir -p "$cache"
# Results of older keys are of no further use.
find "$cache" -mindepth 1 -maxdepth 1 -name 'tesseract-*' -exec rm -rf {} +
work=$out.work
rm -rf "$work"
mkdir -p "$work/src" "$work/build"
prefix=$work/prefix

qs_source_indexes "$work/apt"
declare -A src
for p in "${packages[@]}"; do
  src[$p]=$(qs_fetch_source "$p" "$work/src")
done
echo "sources ready after $((SECONDS - started)) s" >&2

cat >"$work/toolchain.cmake" <<EOF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER $host-gcc-posix)
set(CMAKE_CXX_COMPILER $host-g++-posix)
set(CMAKE_RC_COMPILER $host-windres)
set(CMAKE_AR $host-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB $host-gcc-ranlib-posix CACHE FILEPATH "")
# Only our own prefix: the compiler's folder holds a zlib of its own (libz-mingw-w64).
set(CMAKE_FIND_ROOT_PATH $prefix)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
EOF
# No library of the build machine may be found through pkg-config.
export PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig
unset PKG_CONFIG_PATH

# Build paths stay out of the objects, so that the same sources give the same executable.
flags="-ffile-prefix-map=$work=."
build() {  # name, source folder, cmake options...; $target: the one target to build
  local name=$1 dir=$2
  shift 2
  echo "-- $name" >&2
  cmake -S "$dir" -B "$work/build/$name" -DCMAKE_TOOLCHAIN_FILE="$work/toolchain.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" -DBUILD_SHARED_LIBS=OFF "$@" \
    >"$work/build/$name.log" 2>&1 || { tail -n 40 "$work/build/$name.log" >&2; return 1; }
  cmake --build "$work/build/$name" -j"$jobs" ${target:+--target "$target"} >>"$work/build/$name.log" 2>&1 ||
    { tail -n 40 "$work/build/$name.log" >&2; return 1; }
}
install() {  # name
  cmake --install "$work/build/$1" >>"$work/build/$1.log" 2>&1 || { tail -n 40 "$work/build/$1.log" >&2; return 1; }
}

zlib=$prefix/lib/libz.a
zlib_args=(-DZLIB_LIBRARY="$zlib" -DZLIB_INCLUDE_DIR="$prefix/include")
# zlib's CMake project makes a DLL too, from a resource file that Debian's source lacks: only
# the static library is built.
target=zlibstatic build zlib "${src[zlib1g-dev]}"
mkdir -p "$prefix/lib" "$prefix/include"
cp "$work/build/zlib/libzlibstatic.a" "$zlib"
cp "$work/build/zlib/zconf.h" "${src[zlib1g-dev]}/zlib.h" "$prefix/include/"

build libpng "${src[libpng-dev]}" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_EXECUTABLES=OFF -DPNG_TESTS=OFF \
  "${zlib_args[@]}"
install libpng

# The engine reads the program's PNGs only; no SIMD saves an assembler for a codec never used.
build libjpeg-turbo "${src[libjpeg62-turbo-dev]}" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF \
  -DWITH_TURBOJPEG=OFF
install libjpeg-turbo

# Leptonica without TIFF makes every engine run print that the function is not present.
build tiff "${src[libtiff-dev]}" -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF -Dtiff-docs=OFF \
  -Djbig=OFF -Dlerc=OFF -Dlzma=OFF -Dzstd=OFF -Dwebp=OFF -Dlibdeflate=OFF -Dcxx=OFF "${zlib_args[@]}"
install tiff

# Static libraries do not carry their own dependencies: the engine's link names them last.
deps_last="$prefix/lib/libtiff.a $prefix/lib/libjpeg.a $prefix/lib/libpng16.a $zlib"
build leptonica "${src[libleptonica-dev]}" -DSW_BUILD=OFF -DBUILD_PROG=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GIF=ON \
  "${zlib_args[@]}"
install leptonica

tess=${src[tesseract-ocr]}
# mingw's import library is libws2_32.a; the file system here tells the case apart.
sed -i 's/set(LIB_Ws2_32 Ws2_32)/set(LIB_Ws2_32 ws2_32)/' "$tess/CMakeLists.txt"
grep -q 'set(LIB_Ws2_32 ws2_32)' "$tess/CMakeLists.txt"
# -march=native would build this machine's instruction set into the executable.
build tesseract "$tess" -DSW_BUILD=OFF -DBUILD_TRAINING_TOOLS=OFF -DGRAPHICS_DISABLED=ON -DDISABLE_CURL=ON \
  -DDISABLE_ARCHIVE=ON -DOPENMP_BUILD=OFF -DBUILD_TESTS=OFF -DCOMPILER_SUPPORTS_MARCH_NATIVE=OFF \
  -DCMAKE_CXX_STANDARD_LIBRARIES="$deps_last" \
  -DCMAKE_EXE_LINKER_FLAGS="-static -static-libgcc -static-libstdc++ -s -Wl,--no-insert-timestamp"

result=$out.new
rm -rf "$result"
mkdir -p "$result/Tesseract-OCR"
cp "$work/build/tesseract/bin/tesseract.exe" "$result/Tesseract-OCR/"
licence() {  # component, files...
  local name=$1
  shift
  mkdir -p "$result/licenses/$name"
  cp "$@" "$result/licenses/$name/"
}
licence tesseract "$tess/LICENSE"
licence leptonica "${src[libleptonica-dev]}/leptonica-license.txt"
licence libtiff "${src[libtiff-dev]}/LICENSE.md"
licence libjpeg-turbo "${src[libjpeg62-turbo-dev]}/LICENSE.md" "${src[libjpeg62-turbo-dev]}/README.ijg"
licence libpng "${src[libpng-dev]}/LICENSE"
licence zlib "${src[zlib1g-dev]}/LICENSE"
cp "$work/src/sources.txt" "$result/sources.txt"
rm -rf "$work"
mv "$result" "$out"
echo "tesseract.exe built in $((SECONDS - started)) s" >&2
echo "$out"
