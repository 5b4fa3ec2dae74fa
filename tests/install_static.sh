#!/bin/sh
# A build as some packagers make it, configured from the source tree in a
# scratch folder with this build's compilers and generator (and without
# the suite), then installed under DESTDIR there (install_lib.sh says how
# consumers read a staged installation):
#   - GNUInstallDirs' folders given absolute, as NixOS and some
#     RPM builds give them, and outside the prefix
#     (CMAKE_INSTALL_LIBDIR=W/lib64, CMAKE_INSTALL_INCLUDEDIR=W/inc): the
#     files land in them and nowhere under the prefix, the .pc file in
#     W/lib64/pkgconfig names them as they are, the CMake package leads
#     to them; nothing else is installed;
#   - no shared library (BUILD_SHARED_LIBS=OFF) and LDFLAGS=-static, as
#     for container images: both programs are static (no program
#     interpreter, nothing NEEDED) and run, no shared object is made or
#     installed, and a C program links the archive through pkg-config and
#     through find_package(Tarnwick) (Tarnwick::sealsum names the static
#     library there) and runs.
#   install_static.sh SOURCE_DIR C_COMPILER CXX_COMPILER
# The scratch build uses the generator CMAKE_GENERATOR names in the
# environment (the test passes the build's own), or CMake's default.
set -eu
source="$1" cc="$2" cxx="$3"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# shellcheck source=tests/install_lib.sh
. "$(dirname "$0")/install_lib.sh"
unset MAKEFLAGS MFLAGS MAKELEVEL

run() {
  log="$1"
  shift
  "$@" > "$work/$log.log" 2>&1 || {
    cat "$work/$log.log"
    fail "$*"
  }
}

prefix="$work/prefix" libdir="$work/lib64" includedir="$work/inc" root="$work/root"
echo "== configure, build and install: LDFLAGS=-static, BUILD_SHARED_LIBS=OFF, absolute folders"
run configure env LDFLAGS=-static cmake -S "$source" -B "$work/build" -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" -DBUILD_TESTING=OFF -DBUILD_SHARED_LIBS=OFF \
  -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR="$libdir" -DCMAKE_INSTALL_INCLUDEDIR="$includedir"
run build cmake --build "$work/build" --parallel 2
run install env DESTDIR="$root" cmake --install "$work/build"

echo "== the static programs"
for tool in sealsum treelens; do
  program="$root$prefix/bin/$tool"
  [ -x "$program" ] || fail "$program is not installed"
  if LC_ALL=C readelf -lW "$program" | grep -q 'program interpreter'; then
    fail "$tool has a program interpreter: it is not static"
  fi
  if LC_ALL=C readelf -dW "$program" | grep -q '(NEEDED)'; then
    fail "$tool needs $(LC_ALL=C readelf -dW "$program" | grep '(NEEDED)')"
  fi
done
# RFC 4231 test case 2.
printf 'what do ya want for nothing?' > "$work/case2"
got="$("$root$prefix/bin/sealsum" Jefe "$work/case2")"
[ "$got" = "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843  $work/case2" ] ||
  fail "sealsum: $got"
got="$(printf '()' | "$root$prefix/bin/treelens")"
[ "$got" = "00000000  28 29                                             |()|" ] || fail "treelens: $got"
echo "sealsum and treelens are static and ran"

echo "== the installed files"
installed_in "$work/build/install_manifest.txt" "$root" "$work" "$prefix" "$libdir" "$includedir"
if find "$work/build" "$root" -name 'libtarn_sealsum.so*' | grep .; then
  fail "a shared library was made or installed"
fi
for file in "$libdir/libtarn_sealsum.a" "$libdir/pkgconfig/tarn_sealsum.pc" \
  "$libdir/cmake/Tarnwick/TarnwickConfig.cmake" "$includedir/sealsum.h"; do
  [ -f "$root$file" ] || fail "$file is not installed"
done
# An absolute folder put under the prefix once more (PREFIX/W/lib64) is
# the fault of a rule that takes every folder as relative.
if find "$root$prefix" -path "$root$prefix$work*" | grep .; then
  fail "files installed under the prefix with an absolute folder's path"
fi
pc="$root$libdir/pkgconfig/tarn_sealsum.pc"
for variable in "libdir=$libdir" "includedir=$includedir"; do
  grep -qx "$variable" "$pc" || fail "tarn_sealsum.pc does not say $variable: $(cat "$pc")"
done
flags="$(staged_pc_flags "$root" "$pc" "$includedir" "$libdir")"
echo "tarn_sealsum.pc, staged: $flags"

echo "== consumers of the static library"
# shellcheck disable=SC2086
"$cc" -std=c11 -Wall -Werror -o "$work/pc-consumer" "$source/tests/c_consumer.c" $flags
restage_cmake_package "$root" "$root$libdir/cmake/Tarnwick" "$prefix" "$libdir" "$includedir"
run cmake-consumer cmake -S "$source/tests/consumer" -B "$work/cmake-consumer" -DCMAKE_C_COMPILER="$cc" \
  -DTarnwick_DIR="$root$libdir/cmake/Tarnwick"
run cmake-consumer-build cmake --build "$work/cmake-consumer"
for consumer in "$work/pc-consumer" "$work/cmake-consumer/consumer"; do
  if LC_ALL=C readelf -dW "$consumer" | grep '(NEEDED)' | grep -q tarn_sealsum; then
    fail "$consumer needs a shared digest library"
  fi
  "$consumer" || fail "$consumer computed wrong digests"
done
echo "static programs, absolute folders, and both consumers built against the archive and ran"
