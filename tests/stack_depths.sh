#!/bin/sh
# How deep each engine writes below its caller under every common
# optimisation and hardening setting: compiles the digest module and
# tests/stack_depths.cpp with each, runs the program, and prints one line
# per setting with the depth of each engine this CPU (or emulator) runs.
# The engine table's allowances (src/sealsum/engine.h) must cover the
# deepest figure of the optimised settings (-O1 to -Os) and of -O0.
#
#   tests/stack_depths.sh [C++ compiler [emulator words...]]
#   tests/stack_depths.sh clang++
#   tests/stack_depths.sh aarch64-linux-gnu-g++ qemu-aarch64 -cpu max
#   tests/stack_depths.sh 'clang++ --target=aarch64-linux-gnu' qemu-aarch64 -cpu max
#
# The compiler is one argument, its words split (a cross Clang with its
# --target); the program is linked statically, so the emulator needs no
# library path.
#
# Scratch files go to a temporary folder, which is removed.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
cxx=${1:-g++}
[ $# -gt 0 ] && shift
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

# The hardening of Debian's builds, and of others' (frame pointers kept).
# -fcf-protection is x86's; ARM's counterpart is its branch protection.
# shellcheck disable=SC2086 # the compiler and its options are words
case $($cxx -dumpmachine) in
  x86_64* | i?86*) cf=-fcf-protection ;;
  aarch64*) cf=-mbranch-protection=standard ;;
  *) cf= ;;
esac
hardened="-fstack-protector-strong -D_FORTIFY_SOURCE=3 -fstack-clash-protection $cf"

printf '%-8s %-26s %s\n' level hardening 'engine depths (bytes)'
for level in -O0 -O1 -O2 -O3 -Os; do
  for kind in plain hardened hardened+fp; do
    case $kind in
      plain) flags="-fno-stack-protector" ;;
      hardened) flags=$hardened ;;
      hardened+fp) flags="$hardened -fno-omit-frame-pointer" ;;
    esac
    objs=
    for src in "$top"/src/sealsum/sha256*.cpp "$top"/src/sealsum/dispatch.cpp \
      "$top"/src/sealsum/hmac.cpp "$top"/src/sealsum/clear_registers.cpp; do
      # shellcheck disable=SC2086 # the compiler and the flags are words
      $cxx -std=c++20 $level $flags -fno-exceptions -fno-rtti -fPIC -c "$src" \
        -o "$dir/$(basename "$src").o"
      objs="$objs $dir/$(basename "$src").o"
    done
    # The measuring frames are the same in every line: only the module
    # varies.  (A measuring frame built with -O0 and stack-clash probes
    # lies partly outside the painted area.)
    # shellcheck disable=SC2086
    $cxx -std=c++20 -O2 -I"$top/src/sealsum" -I"$top/tests" \
      "$top/tests/stack_depths.cpp" $objs -static -o "$dir/stack_depths"
    printf '%-8s %-26s %s\n' "$level" "$kind" "$("$@" "$dir/stack_depths" | tr '\n' ' ')"
  done
done
