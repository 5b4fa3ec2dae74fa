#!/bin/sh
# The project's hardening where a packager's flags turn some of it off
# (cmake/Warnings.cmake): the features those flags name are theirs, and
# the project adds none of them, not even when TARNWICK_HARDENING is asked
# for, while it still adds the others.  Scratch builds of the programs and
# the shared library, with this build's compilers and generator, each
# read by hardening_check.sh:
#   CXXFLAGS=-fno-stack-protector: no stack protector, by default (the
#     detection turns TARNWICK_HARDENING off) and with TARNWICK_HARDENING=ON,
#     which adds read-only relocations, binding at load time and the
#     fortified calls;
# and with TARNWICK_HARDENING=ON:
#   CXXFLAGS=-U_FORTIFY_SOURCE (which a compiler that defines it itself
#     needs as well), LDFLAGS=-Wl,-z,norelro -Wl,-z,lazy: no fortified
#     call, no read-only segment, lazy binding; the stack protector added.
#   hardening_respected.sh SOURCE_DIR C_COMPILER CXX_COMPILER
# The builds use the generator CMAKE_GENERATOR names in the environment
# (the test passes the build's own), or CMake's default.
set -eu
[ $# -eq 3 ] || { echo "usage: $0 SOURCE_DIR C_COMPILER CXX_COMPILER" >&2; exit 2; }
source="$1" cc="$2" cxx="$3"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
unset MAKEFLAGS MFLAGS MAKELEVEL CFLAGS CXXFLAGS CPPFLAGS LDFLAGS

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# build NAME CXXFLAGS LDFLAGS CMAKE_ARG...: the programs and the shared library.
build() {
  name="$1" cxxflags="$2" ldflags="$3"
  shift 3
  echo "== CXXFLAGS='$cxxflags' LDFLAGS='$ldflags' $*"
  CXXFLAGS="$cxxflags" LDFLAGS="$ldflags" cmake -S "$source" -B "$work/$name" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" -DBUILD_TESTING=OFF "$@" > "$work/$name.log" 2>&1 || {
    cat "$work/$name.log"
    fail "configuring $name"
  }
  cmake --build "$work/$name" --parallel 2 --target tarnwick_sealsum tarnwick_treelens tarnwick_sealsum_shared >> "$work/$name.log" 2>&1 || {
    tail -n 30 "$work/$name.log"
    fail "building $name"
  }
}

# check NAME FEATURE...: hardening_check.sh on the build's three files.
check() {
  name="$1"
  shift
  library="$(find "$work/$name/src/sealsum" -name 'libtarn_sealsum.so.*.*')"
  sh "$(dirname "$0")/hardening_check.sh" "$@" -- "$work/$name/src/sealsum/sealsum" \
    "$work/$name/src/treelens/treelens" "$library"
}

build default-no-stack-protector -fno-stack-protector ""
check default-no-stack-protector no-stack-protector

build no-stack-protector -fno-stack-protector "" -DTARNWICK_HARDENING=ON
check no-stack-protector no-stack-protector relro now fortify

build no-fortify-relro-now -U_FORTIFY_SOURCE "-Wl,-z,norelro -Wl,-z,lazy" -DTARNWICK_HARDENING=ON
check no-fortify-relro-now no-fortify no-relro no-now stack-protector

echo "the features the flags turned off stay off; the project added the others"
