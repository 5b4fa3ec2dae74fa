#!/usr/bin/env bash
# Plain builds with link-time optimisation as distributions make them, in
# scratch folders, each with the tests that read or link the digest
# library's archive:
#   - GCC with -O2 -flto (without -ffat-lto-objects, as Arch and Fedora
#     once built): the archive still holds machine code, which the
#     disassembly check reads, and C programs link it;
#   - Clang with -O2 -flto=thin: the same, the programs, the shared
#     library and the hardening check, then installed into a prefix, and
#     a C program built with GCC against the installed static archive
#     (ThinLTO bitcode, which GCC's linker cannot read, would fail here).
#   lto_builds.sh SOURCE_DIR
set -euo pipefail
[[ $# -eq 1 ]] || { echo "usage: $0 SOURCE_DIR" >&2; exit 2; }
source="$(cd "$1" && pwd)"
# shellcheck source=tests/package_lib.sh
source "$(dirname "$0")/package_lib.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
jobs="$(nproc)"

# lto_build NAME C_COMPILER CXX_COMPILER FLAGS TESTS TARGET...: configure
# and build the targets, run the tests (a regular expression) with ctest.
lto_build() {
  local name="$1" cc="$2" cxx="$3" flags="$4" tests="$5"
  shift 5
  echo "== $name: $cc $flags"
  cmake -S "$source" -B "$work/$name" -G Ninja -DCMAKE_BUILD_TYPE=None -DCMAKE_C_COMPILER="$cc" \
    -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_INSTALL_PREFIX="$work/$name-prefix" > "$work/$name.log" 2>&1 || {
    cat "$work/$name.log"
    fail "configuring $name"
  }
  cmake --build "$work/$name" -j "$jobs" --target "$@" >> "$work/$name.log" 2>&1 || {
    tail -n 50 "$work/$name.log"
    fail "building $name"
  }
  grep -q -- '-flto' "$work/$name/compile_commands.json" || fail "$name: no -flto in the compile commands"
  ctest --test-dir "$work/$name" -R "$tests" --output-on-failure --no-tests=error
}

lto_build gcc-lto gcc g++ "-O2 -flto" '^(clear_routines_disasm|digest_from_c)$' \
  tarnwick_sealsum_static tarnwick_c_consumer

lto_build clang-thinlto clang clang++ "-O2 -flto=thin" \
  '^(clear_routines_disasm|digest_from_c|digest_keeps_c_values|shared_library_exports|project_hardening)$' \
  tarnwick_sealsum tarnwick_treelens tarnwick_sealsum_static tarnwick_sealsum_shared \
  tarnwick_c_consumer tarnwick_c_live_across_calls
cmake --install "$work/clang-thinlto" > "$work/install.log" 2>&1 || {
  cat "$work/install.log"
  fail "installing the ThinLTO build"
}
archive="$(find "$work/clang-thinlto-prefix" -name libtarn_sealsum.a)"
[[ -n $archive ]] || fail "no libtarn_sealsum.a installed"
echo "== GCC against the installed archive of the ThinLTO build: $archive"
gcc -std=c11 -Wall -Werror -I"$work/clang-thinlto-prefix/include" -o "$work/gcc-consumer" \
  "$source/tests/c_consumer.c" "$archive" || fail "GCC cannot link the ThinLTO build's archive"
"$work/gcc-consumer" || fail "the GCC-built consumer computed wrong digests"
echo "LTO builds: machine code in the archives, consumers built and ran"
