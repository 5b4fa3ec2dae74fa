#!/usr/bin/env bash
# Plain builds with link-time optimisation as distributions make them, in
# scratch folders, each with the tests that read or link the digest
# library's archive:
#   - GCC with -O2 -flto (without -ffat-lto-objects, as Arch and Fedora
#     once built): the archive still holds machine code, which the
#     disassembly check reads, and C programs link it;
#     installed stripped (cmake --install --strip, under DESTDIR): the
#     archive keeps neither debugging information nor GCC's intermediate
#     code, and C programs built with GCC, with and without -flto, link
#     it and run;
#     built again in another folder: the programs and the shared library
#     as built, and the stripped installation, are the same byte for
#     byte (no build folder in them; the unstripped archive's
#     intermediate code holds the compile's folder and a random number
#     of GCC's own, and no package ships it);
#   - Clang with -O2 -flto=thin: the same, the programs, the shared
#     library and the hardening check, then installed, and a C program
#     built with GCC against the installed static archive (ThinLTO
#     bitcode, which GCC's linker cannot read, would fail here).
#   lto_builds.sh SOURCE_DIR
set -euo pipefail
[[ $# -eq 1 ]] || { echo "usage: $0 SOURCE_DIR" >&2; exit 2; }
source="$(cd "$1" && pwd)"
# shellcheck source=tests/package_lib.sh
source "$(dirname "$0")/package_lib.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
jobs="$(nproc)"
gcc_lto_targets=(tarnwick_sealsum tarnwick_treelens tarnwick_sealsum_static tarnwick_sealsum_shared)

# lto_build BUILD_DIR C_COMPILER CXX_COMPILER FLAGS TESTS TARGET...:
# configure and build the targets, run the tests (a regular expression;
# none if empty) with ctest.
lto_build() {
  local build="$1" cc="$2" cxx="$3" flags="$4" tests="$5" log="$1.log"
  shift 5
  echo "== ${build#"$work"/}: $cc $flags"
  mkdir -p "$build"
  cmake -S "$source" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=None -DCMAKE_C_COMPILER="$cc" \
    -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" > "$log" 2>&1 || {
    cat "$log"
    fail "configuring $build"
  }
  cmake --build "$build" -j "$jobs" --target "$@" >> "$log" 2>&1 || {
    tail -n 50 "$log"
    fail "building $build"
  }
  grep -q -- '-flto' "$build/compile_commands.json" || fail "$build: no -flto in the compile commands"
  [[ -z $tests ]] || ctest --test-dir "$build" -R "$tests" --output-on-failure --no-tests=error
}

# install_stripped BUILD_DIR ROOT: cmake --install --strip under DESTDIR=ROOT.
install_stripped() {
  DESTDIR="$2" cmake --install "$1" --strip > "$2.log" 2>&1 || {
    cat "$2.log"
    fail "installing $1 stripped"
  }
}

# same_files DIR_A DIR_B BUILD_A NAME...: the files NAME (relative, or all
# of them if none is given) are the same in both folders; where one
# differs, how often DIR_A's file names the folder BUILD_A.
same_files() {
  local a="$1" b="$2" build="$3" differ=()
  shift 3
  local names=("$@")
  if [[ ${#names[@]} -eq 0 ]]; then
    diff <(cd "$a" && find . | sort) <(cd "$b" && find . | sort) || fail "$a and $b hold other files"
    mapfile -t names < <(cd "$a" && find . -type f | sort)
  fi
  for name in "${names[@]}"; do
    cmp -s "$a/$name" "$b/$name" || differ+=("$name")
  done
  if [[ ${#differ[@]} -gt 0 ]]; then
    for name in "${differ[@]}"; do
      echo "$name differs; it names $build $(grep -a -c -F "$build" "$a/$name" || true) times" >&2
    done
    fail "$a and $b differ"
  fi
}

gcc_lto="$work/gcc-lto"
lto_build "$gcc_lto" gcc g++ "-O2 -flto" '^(clear_routines_disasm|digest_from_c)$' "${gcc_lto_targets[@]}" \
  tarnwick_c_consumer

echo "== the GCC LTO build installed stripped"
install_stripped "$gcc_lto" "$gcc_lto-root"
archive="$(find "$gcc_lto-root" -name libtarn_sealsum.a)"
[[ -n $archive ]] || fail "no libtarn_sealsum.a installed"
kept="$(LC_ALL=C readelf -SW "$archive" | { grep -oE ' \.(gnu\.(debug)?lto_|debug_)[^ ]*' || true; } |
  sort -u | head -n 5 | tr '\n' ' ')"
[[ -z $kept ]] || fail "the stripped archive keeps debugging information or intermediate code: $kept..."
include="$(dirname "$(find "$gcc_lto-root" -name sealsum.h)")"
for lto in "" "-flto -O2"; do
  # shellcheck disable=SC2086
  gcc $lto -std=c11 -Wall -Werror -I"$include" -o "$work/stripped-consumer" "$source/tests/c_consumer.c" \
    "$archive" || fail "GCC ${lto:+with $lto }cannot link the stripped archive"
  "$work/stripped-consumer" || fail "the consumer of the stripped archive computed wrong digests"
done
echo "the stripped archive has machine code alone; programs linked it with and without -flto and ran"

echo "== the GCC LTO build again, in another folder"
gcc_lto_again="$work/elsewhere/another-folder/gcc-lto"
lto_build "$gcc_lto_again" gcc g++ "-O2 -flto" '' "${gcc_lto_targets[@]}"
built=(src/sealsum/sealsum src/treelens/treelens "src/sealsum/$(basename "$(readlink -f "$gcc_lto/src/sealsum/libtarn_sealsum.so")")")
same_files "$gcc_lto" "$gcc_lto_again" "$gcc_lto" "${built[@]}"
install_stripped "$gcc_lto_again" "$gcc_lto_again-root"
same_files "$gcc_lto-root" "$gcc_lto_again-root" "$gcc_lto"
echo "the programs, the shared library and the stripped installation are the same byte for byte"

clang_thinlto="$work/clang-thinlto"
lto_build "$clang_thinlto" clang clang++ "-O2 -flto=thin" \
  '^(clear_routines_disasm|digest_from_c|digest_keeps_c_values|shared_library_exports|project_hardening)$' \
  tarnwick_sealsum tarnwick_treelens tarnwick_sealsum_static tarnwick_sealsum_shared \
  tarnwick_c_consumer tarnwick_c_live_across_calls
DESTDIR="$clang_thinlto-root" cmake --install "$clang_thinlto" > "$work/install.log" 2>&1 || {
  cat "$work/install.log"
  fail "installing the ThinLTO build"
}
archive="$(find "$clang_thinlto-root" -name libtarn_sealsum.a)"
[[ -n $archive ]] || fail "no libtarn_sealsum.a installed"
include="$(dirname "$(find "$clang_thinlto-root" -name sealsum.h)")"
echo "== GCC against the installed archive of the ThinLTO build: ${archive#"$work"/}"
gcc -std=c11 -Wall -Werror -I"$include" -o "$work/gcc-consumer" "$source/tests/c_consumer.c" "$archive" ||
  fail "GCC cannot link the ThinLTO build's archive"
"$work/gcc-consumer" || fail "the GCC-built consumer computed wrong digests"
echo "LTO builds: machine code in the archives, consumers built and ran, the GCC build reproducible"
