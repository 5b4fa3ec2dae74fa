#!/bin/sh
# Installs the build as a packager stages it, under DESTDIR in a scratch
# folder with the build's own prefix and folders (relative or absolute, as
# NixOS and RPM builds give them), and checks that every file went there
# and nowhere else, each to its folder; then builds and runs a small C
# consumer against the staged library twice:
#   - through pkg-config, whose flags must name the library's folders:
#     those it finds from where it lies, as staged; those it names
#     absolute, as the files will have them, under the staging folder;
#   - through find_package (the program finds the library by its run
#     path), the CMake package read where it is staged: one of absolute
#     folders names the folders the files will have, which are put under
#     the staging folder in its files, the names of those folders only.
#   install_consume.sh BUILD_DIR SOURCE_DIR PREFIX BINDIR LIBDIR INCLUDEDIR shared|static
# PREFIX is CMAKE_INSTALL_PREFIX, the folders CMAKE_INSTALL_<dir> as
# given; shared if the build makes the shared library.  The consumer is
# configured with the generator CMAKE_GENERATOR names in the environment
# (the test passes the build's own), or CMake's default.
set -eu
[ $# -eq 7 ] || { echo "usage: $0 BUILD_DIR SOURCE_DIR PREFIX BINDIR LIBDIR INCLUDEDIR shared|static" >&2; exit 2; }
build="$1" source="$2" prefix="$3" bindir="$4" libdir="$5" includedir="$6" libraries="$7"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# shellcheck source=tests/install_lib.sh
. "$(dirname "$0")/install_lib.sh"
root="$work/root"

# A folder as the installation has it: an absolute one as it is, a
# relative one under the prefix.
full() {
  case "$1" in
  /*) echo "$1" ;;
  *) echo "$prefix/$1" ;;
  esac
}
full_bindir="$(full "$bindir")" full_libdir="$(full "$libdir")" full_includedir="$(full "$includedir")"

# Under make (a packager's dh_auto_test) the consumer is a build of its
# own, not a part of the running make's.
unset MAKEFLAGS MFLAGS MAKELEVEL

echo "== staged under DESTDIR: $prefix, $full_bindir, $full_libdir, $full_includedir"
DESTDIR="$root" cmake --install "$build" > "$work/install.log" 2>&1 || {
  cat "$work/install.log"
  fail "cmake --install with DESTDIR=$root"
}
installed_in "$build/install_manifest.txt" "$root" "$work" "$prefix" "$full_bindir" "$full_libdir" "$full_includedir"
files="$full_bindir/sealsum $full_bindir/treelens $full_includedir/sealsum.h $full_libdir/libtarn_sealsum.a
$full_libdir/pkgconfig/tarn_sealsum.pc $full_libdir/cmake/Tarnwick/TarnwickConfig.cmake"
[ "$libraries" = static ] || files="$files $full_libdir/libtarn_sealsum.so.1"
for file in $files; do
  [ -f "$root$file" ] || fail "$file is not staged as $root$file"
done
echo "every file under DESTDIR, each in its folder"

echo "== pkg-config"
flags="$(staged_pc_flags "$root" "$root$full_libdir/pkgconfig/tarn_sealsum.pc" "$full_includedir" "$full_libdir")"
echo "tarn_sealsum.pc, staged: $flags"
# shellcheck disable=SC2086
cc -std=c11 -Wall -Werror -o "$work/pc-consumer" "$source/tests/c_consumer.c" $flags
LD_LIBRARY_PATH="$root$full_libdir" "$work/pc-consumer"

echo "== find_package"
package="$root$full_libdir/cmake/Tarnwick"
case "$libdir $includedir" in
/* | *" /"*)
  restage_cmake_package "$root" "$package" "$prefix" "$full_libdir" "$full_includedir"
  echo "the CMake package's absolute folders read as staged under $root"
  ;;
esac
cmake -S "$source/tests/consumer" -B "$work/cmake-build" -DTarnwick_DIR="$package" > "$work/consumer.log" 2>&1 || {
  cat "$work/consumer.log"
  fail "configuring the consumer with the staged CMake package"
}
cmake --build "$work/cmake-build" > /dev/null
"$work/cmake-build/consumer"

echo "the installation staged, both consumers built and ran"
