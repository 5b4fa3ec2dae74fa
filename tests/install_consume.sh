#!/bin/sh
# Installs the build into a temporary prefix, then builds and runs a small
# C consumer against its shared library twice: through find_package (the
# program finds the library by its run path) and through pkg-config.
#   install_consume.sh BUILD_DIR SOURCE_DIR
# The consumer is configured with the generator CMAKE_GENERATOR names in
# the environment (the test passes the build's own), or CMake's default.
set -eu
build="$1"
source="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" > /dev/null

# Under make (a packager's dh_auto_test) the consumer is a build of its
# own, not a part of the running make's.
unset MAKEFLAGS MFLAGS MAKELEVEL

echo "== find_package"
cmake -S "$source/tests/consumer" -B "$work/cmake-build" \
  -DCMAKE_PREFIX_PATH="$work/prefix" > /dev/null
cmake --build "$work/cmake-build" > /dev/null
"$work/cmake-build/consumer"

echo "== pkg-config"
pc_dir="$(dirname "$(find "$work/prefix" -name tarn_sealsum.pc)")"
flags="$(PKG_CONFIG_PATH="$pc_dir" pkg-config --cflags --libs tarn_sealsum)"
# shellcheck disable=SC2086
cc -std=c11 -Wall -Werror -o "$work/pc-consumer" "$source/tests/c_consumer.c" $flags
LD_LIBRARY_PATH="$(PKG_CONFIG_PATH="$pc_dir" pkg-config --variable=libdir tarn_sealsum)" "$work/pc-consumer"

echo "both consumers built and ran"
