#!/usr/bin/env bash
# Cross-builds the Windows program's libraries from Debian's own source packages, statically,
# into a prefix cached outside the checkout, and prints that prefix's path on standard output
# (everything else goes to standard error):
#   prefix=$(tools/windows/deps.sh)
#   cmake -S . -B build/win -DCMAKE_TOOLCHAIN_FILE=tools/windows/mingw-w64.cmake -DQS_WIN_PREFIX="$prefix"
# The cache is keyed by the pinned versions, the compilers and this script's own text: when the
# key changes everything is built afresh (the prefixes of the last three keys used are kept).
# The prefix holds include/, lib/ (static archives only), lib/tcl8.6 and lib/tk8.6 (the
# toolkit's script libraries), share/tk-rc (Tk's resources, which a program linking Tk
# statically compiles into its executable) and share/licenses.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
host=x86_64-w64-mingw32

# Source package and version: the Linux build links Debian's binary packages of these sources,
# the Windows build the same code cross-built.
pins=(
  "zlib 1:1.2.13.dfsg-1"
  "libpng1.6 1.6.39-2+deb12u5"
  "libjpeg-turbo 1:2.1.5-2"
  "libdeflate 1.14-1"
  "freetype 2.12.1+dfsg-5+deb12u4"
  "tcl8.6 8.6.13+dfsg-2"
  "tk8.6 8.6.13-2"
  "googletest 1.12.1-0.2"
)

log() { echo "[windows deps] $*" >&2; }
step_start=0
step() {  # name: reports the previous step's time, then starts this one
  local now
  now=$(date +%s)
  [ "$step_start" -eq 0 ] || log "  $((now - step_start)) s"
  step_start=$now
  log "$1"
}

"$root/tools/install-deps.sh" --windows >&2

# The Linux packages of the same sources: those older than their pin are brought up to it (the
# machine image may predate a point release); newer ones, from a security update, are left as
# they are, since those fixes do not change what the program reads or draws.
upgrade=()
for pin in "${pins[@]}"; do
  read -r source ver _ <<<"$pin"
  while read -r binary from have; do
    [ "$from" = "$source" ] || continue
    if dpkg --compare-versions "$have" lt "$ver"; then upgrade+=("$binary=$ver"); fi
  done < <(dpkg-query -W -f='${db:Status-Abbrev} ${binary:Package} ${source:Package} ${Version}\n' |
    sed -n 's/^ii  *//p')
done
if [ ${#upgrade[@]} -gt 0 ]; then
  log "bringing the Linux packages to the pinned versions: ${upgrade[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${upgrade[@]}" >&2
fi

cache=${XDG_CACHE_HOME:-$HOME/.cache}/quillsnap-win
mkdir -p "$cache"
key=$({
  printf '%s\n' "${pins[@]}"
  cat "$0" "$here/apt-source.sh" "$here/mingw-w64.cmake"
  dpkg-query -W -f='${Version}\n' g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev nasm
} | sha256sum | cut -c1-16)
prefix=$cache/deps-$key

if [ ! -f "$prefix/.complete" ]; then
  exec 9>"$cache/lock"
  flock 9  # another build of the same cache finishes first
fi
if [ -f "$prefix/.complete" ]; then
  touch "$prefix/.used"
  ln -sfn "deps-$key" "$cache/current"
  echo "$prefix"
  exit 0
fi

start=$(date +%s)
work=$cache/build-$key
stage=$prefix.partial
# What an interrupted build left, of this key or another.
rm -rf "$cache"/build-* "$cache"/deps-*.partial
mkdir -p "$work" "$stage/include" "$stage/lib"
jobs=$(nproc)
export CC=$host-gcc-posix CXX=$host-g++-posix
# No -march=native or the like: the build machine's processor must not leak into the program.
export CFLAGS="-O2" CXXFLAGS="-O2"

specs=()
for pin in "${pins[@]}"; do
  read -r pkg ver _ <<<"$pin"
  specs+=("$pkg=$ver")
done
step "fetching ${specs[*]}"
"$here/apt-source.sh" "$cache" "$work/src" "${specs[@]}"
src=$work/src

cmake_build() {  # name, source folder, cmake options... : configures and builds in $work/<name>
  local name=$1 dir=$2
  shift 2
  cmake -Wno-dev -S "$dir" -B "$work/$name" -DCMAKE_TOOLCHAIN_FILE="$here/mingw-w64.cmake" -DQS_WIN_PREFIX="$stage" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$stage" -DBUILD_SHARED_LIBS=OFF "$@" >/dev/null
}

# zlib: Debian's source has no win32/ folder; CMake builds the static library.
step "zlib"
cmake_build zlib "$src/zlib"
cmake --build "$work/zlib" --target zlibstatic -j"$jobs" >/dev/null
cp "$work/zlib/libzlibstatic.a" "$stage/lib/libz.a"
cp "$src/zlib/zlib.h" "$work/zlib/zconf.h" "$stage/include/"

step "libdeflate"
make -C "$src/libdeflate" -j"$jobs" CC="$CC" AR=$host-ar CFLAGS="$CFLAGS" libdeflatestatic.lib >/dev/null
cp "$src/libdeflate/libdeflatestatic.lib" "$stage/lib/libdeflate.a"
cp "$src/libdeflate/libdeflate.h" "$stage/include/"

step "libpng"
cmake_build libpng "$src/libpng1.6" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
  -DZLIB_LIBRARY="$stage/lib/libz.a" -DZLIB_INCLUDE_DIR="$stage/include"
cmake --build "$work/libpng" -j"$jobs" >/dev/null
cmake --install "$work/libpng" >/dev/null

step "libjpeg-turbo"
cmake_build jpeg "$src/libjpeg-turbo" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF \
  -DREQUIRE_SIMD=ON -DCMAKE_ASM_NASM_COMPILER=nasm
cmake --build "$work/jpeg" --target jpeg-static -j"$jobs" >/dev/null
cp "$work/jpeg/libjpeg.a" "$stage/lib/"
cp "$src/libjpeg-turbo/jpeglib.h" "$src/libjpeg-turbo/jmorecfg.h" "$src/libjpeg-turbo/jerror.h" \
  "$work/jpeg/jconfig.h" "$stage/include/"

# FreeType as Debian configures it (no bzip2, no HarfBuzz), without the parts only other font
# formats use (PNG colour bitmaps, Brotli for WOFF2).
step "freetype"
cmake_build freetype "$src/freetype" -DFT_REQUIRE_ZLIB=ON -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_HARFBUZZ=ON \
  -DFT_DISABLE_BROTLI=ON -DFT_DISABLE_PNG=ON \
  -DZLIB_LIBRARY="$stage/lib/libz.a" -DZLIB_INCLUDE_DIR="$stage/include"
cmake --build "$work/freetype" -j"$jobs" >/dev/null
cmake --install "$work/freetype" >/dev/null

step "googletest"
cmake_build gtest "$src/googletest" -DBUILD_GMOCK=OFF -Dgtest_disable_pthreads=ON
cmake --build "$work/gtest" -j"$jobs" >/dev/null
cmake --install "$work/gtest" >/dev/null

# Tcl and Tk, static, from their win/ folders. Tcl's static build would compile its bundled
# zlib copy (and its shared build ships a prebuilt zlib1.dll): it gets the zlib built above.
step "tcl"
tcl_make=(ZLIB_OBJS= "ZLIB_DIR=$stage/include" TCL_EXE=tclsh8.6)
mkdir -p "$work/tcl"
(cd "$work/tcl" && "$src/tcl8.6/win/configure" --host=$host --prefix="$stage" --enable-64bit \
  --enable-threads --disable-shared >/dev/null)
tcl_libs=$(make -s -C "$work/tcl" -f - print-libs <<'EOF' 2>/dev/null
include Makefile
print-libs: ; @echo $(TCL_LIB_FILE) $(TCL_STUB_LIB_FILE)
EOF
)
# The library keeps the folders it was configured for as text (tcl::pkgconfig); built for a fixed
# prefix, it holds no path of this machine, so the same sources give the same program wherever
# the cache lives. The installation below still goes to the stage.
make -C "$work/tcl" -j"$jobs" "${tcl_make[@]}" prefix=/quillsnap-win exec_prefix=/quillsnap-win \
  libdir=/quillsnap-win/lib $tcl_libs >/dev/null
make -C "$work/tcl" "${tcl_make[@]}" install-libraries >/dev/null
cp $(printf "$work/tcl/%s " $tcl_libs) "$stage/lib/"

step "tk"
mkdir -p "$work/tk"
(cd "$work/tk" && "$src/tk8.6/win/configure" --host=$host --prefix="$stage" --enable-64bit \
  --enable-threads --disable-shared --with-tcl="$work/tcl" >/dev/null)
tk_libs=$(make -s -C "$work/tk" -f - print-libs <<'EOF' 2>/dev/null
include Makefile
print-libs: ; @echo $(TK_LIB_FILE) $(TK_STUB_LIB_FILE)
EOF
)
make -C "$work/tk" -j"$jobs" $tk_libs >/dev/null
make -C "$work/tk" TCL_EXE=tclsh8.6 install-libraries >/dev/null
cp $(printf "$work/tk/%s " $tk_libs) "$stage/lib/"
mkdir -p "$stage/share/tk-rc"
cp "$src/tk8.6/win/rc/"* "$stage/share/tk-rc/"

# Licence texts of what is linked into the program, for the package: Debian's copyright file and
# the upstream licence files of each source.
for pin in "${pins[@]}"; do
  read -r pkg _ <<<"$pin"
  mkdir -p "$stage/share/licenses/$pkg"
  cp "$src/$pkg/debian/copyright" "$stage/share/licenses/$pkg/"
  for f in LICENSE LICENSE.TXT LICENSE.md COPYING README.ijg license.terms docs/FTL.TXT; do
    [ -f "$src/$pkg/$f" ] && cp "$src/$pkg/$f" "$stage/share/licenses/$pkg/"
  done
done

step "licences"
printf '%s\n' "${pins[@]}" >"$stage/VERSIONS"
touch "$stage/.complete"
rm -rf "$prefix"
mv "$stage" "$prefix"
rm -rf "$work"
touch "$prefix/.used"
# Checkouts of other versions share the cache: the three prefixes used last are kept.
ls -1dt "$cache"/deps-*/.used 2>/dev/null | tail -n +4 | while read -r used; do rm -rf "$(dirname "$used")"; done
ln -sfn "deps-$key" "$cache/current"
step "done"
log "built in $(($(date +%s) - start)) s into $prefix"
echo "$prefix"
