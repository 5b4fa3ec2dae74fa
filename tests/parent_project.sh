#!/usr/bin/env bash
# The tree vendored by another CMake project, tests/parent_project/, as a
# third-party library is: configured, built, tested and installed (into a
# scratch folder, DESTDIR) the parent's way, it must give the parent the
# library and nothing else:
#   - the parent configures without GoogleTest (find_package(GTest) is
#     made to fail), its ctest lists its own test alone, and that test
#     passes: its C program against Tarnwick::sealsum gives python3's
#     HMAC-SHA-256;
#   - every cache entry the parent has without the library is the same
#     with it (CMAKE_BUILD_TYPE stays empty, BUILD_TESTING as include(CTest)
#     set it, the install folders GNUInstallDirs gives), and the library
#     adds none but its own and CMake's for enabling C++;
#   - the parent's own compile and link commands carry none of the
#     project's warnings, hardening or file-offset options;
#   - the library's targets are all named tarnwick_* (the fixture checks
#     while configuring), and the parent's own carry the names the
#     library's had;
#   - with BUILD_SHARED_LIBS=OFF the program links the static library, and
#     otherwise the shared one;
#   - sealsum and treelens are built only when asked for (TARNWICK_TOOLS);
#   - its installation holds the parent's program alone, unless the parent
#     asks for the library's (TARNWICK_INSTALL, and TARNWICK_TOOLS for the
#     programs), and then find_package(Tarnwick COMPONENTS sealsum) finds
#     it there, and an unknown component fails with the package's reason.
# Asked for its test suite (TARNWICK_TESTS), the parent's ctest lists the
# library's tests too (configured, not built).
#   parent_project.sh SOURCE_DIR BUILD_DIR C_COMPILER CXX_COMPILER PYTHON \
#     VENDOR CTEST LIBS ASK
# VENDOR: subdirectory, fetch_git (a git repository of the tree made in the
# scratch folder) or fetch_dir (FetchContent with SOURCE_DIR); CTEST: the
# parent includes CTest before or after the library; LIBS: shared or
# static (BUILD_SHARED_LIBS=OFF); ASK: none, install (TARNWICK_INSTALL),
# install_tools (and TARNWICK_TOOLS) or suite (TARNWICK_TESTS, with the
# programs and the benchmarks, so that every target is there to be named).
# BUILD_DIR is this build's folder, left out of the git repository.  The
# parent is configured with the generator CMAKE_GENERATOR names in the
# environment, or CMake's default.  Writes only into a folder of $TMPDIR.
set -euo pipefail
[[ $# -eq 9 ]] || {
  echo "usage: $0 SOURCE_DIR BUILD_DIR C_COMPILER CXX_COMPILER PYTHON VENDOR CTEST LIBS ASK" >&2
  exit 2
}
source="$(cd "$1" && pwd)" build="$2" cc="$3" cxx="$4" python="$5"
vendor="$6" ctest_order="$7" libs="$8" ask="$9"
fixture="$source/tests/parent_project"
work="$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-parent.XXXXXX")"
trap 'rm -rf "$work"' EXIT
status=0

fail() {
  echo "FAILED: $*" >&2
  exit 1
}
# check_failed TEXT: one check failed; the others still run.
check_failed() {
  echo "FAILED: $*" >&2
  status=1
}
skip() {
  echo "skipped: $*"
  exit 77
}
# run LOG COMMAND...: the command's output into LOG, shown if it fails.
run() {
  local log="$1"
  shift
  "$@" > "$log" 2>&1 || {
    cat "$log"
    fail "$* (log above)"
  }
}

"$python" -c 'import hmac' 2> /dev/null || skip "python3 ($python) does not run"
# The parent is a plain build of its own: not a part of a running make's
# (a packager's dh_auto_test), without the flags, build type or search
# paths the environment may give this build.
unset MAKEFLAGS MFLAGS MAKELEVEL CFLAGS CXXFLAGS CPPFLAGS LDFLAGS CMAKE_BUILD_TYPE \
  CMAKE_CONFIGURATION_TYPES CMAKE_TOOLCHAIN_FILE CMAKE_PREFIX_PATH

# The parent's test input: a file of several blocks and a short key.
key="parent-key"
input="$work/input.bin"
"$python" - "$input" << 'EOF'
import sys
open(sys.argv[1], "wb").write(bytes((i * 7 + i // 256) & 0xff for i in range(70001)))
EOF
expected="$("$python" - "$input" "$key" << 'EOF'
import hashlib, hmac, sys
print(hmac.new(sys.argv[2].encode(), open(sys.argv[1], "rb").read(), hashlib.sha256).hexdigest())
EOF
)"

tree="$source" tag=""
if [[ $vendor == fetch_git ]]; then
  command -v git > /dev/null || skip "git not found"
  # A repository of the tree as it is, its objects in the scratch folder:
  # nothing is written into the tree.
  repo="$work/repo.git"
  export GIT_DIR="$repo" GIT_WORK_TREE="$source" GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null
  run "$work/git.log" git init -q
  build_abs="$(cd "$build" && pwd)"
  case "$build_abs/" in
  "$source"/*) echo "/${build_abs#"$source"/}/" >> "$repo/info/exclude" ;;
  esac
  run "$work/git.log" git add -A
  run "$work/git.log" git -c user.name=parent -c user.email=parent@example.org commit -q -m tree
  tag="$(git rev-parse HEAD)"
  unset GIT_DIR GIT_WORK_TREE
  tree="file://$repo"
fi

parent="$work/parent"
args=(-S "$fixture" -B "$parent" -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx"
  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DPARENT_CTEST="$ctest_order" -DPARENT_TARNWICK="$tree"
  -DPARENT_TARNWICK_TAG="$tag" -DPARENT_HMAC_KEY="$key" -DPARENT_HMAC_FILE="$input"
  -DPARENT_HMAC_EXPECTED="$expected")
[[ $libs == static ]] && args+=(-DBUILD_SHARED_LIBS=OFF)
[[ $ask == suite ]] || args+=(-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON)
asked=()
case "$ask" in
none) ;;
install) asked=(-DTARNWICK_INSTALL=ON) ;;
install_tools) asked=(-DTARNWICK_INSTALL=ON -DTARNWICK_TOOLS=ON) ;;
suite) asked=(-DTARNWICK_TESTS=ON -DTARNWICK_TOOLS=ON -DTARNWICK_BENCH=ON) ;;
*) fail "ASK is none, install, install_tools or suite, not $ask" ;;
esac

# The parent's cache without the library, then with it, in the same folder.
echo "== the parent without the library"
run "$work/configure-none.log" cmake "${args[@]}" -DPARENT_VENDOR=none
cp "$parent/CMakeCache.txt" "$work/cache-none"
rm -rf "$parent"
echo "== the parent with the library: $vendor, include(CTest) $ctest_order, $libs ${asked[*]}"
run "$work/configure.log" cmake "${args[@]}" -DPARENT_VENDOR="$vendor" "${asked[@]}"

# cache_entries FILE: NAME:TYPE=VALUE of each entry a user sees (not the
# INTERNAL and STATIC ones), sorted.
cache_entries() {
  grep -E '^[A-Za-z_][^:=]*:[A-Z]+=' "$1" | grep -vE '^[^:=]*:(INTERNAL|STATIC)=' |
    grep -v '^PARENT_VENDOR:' | LC_ALL=C sort
}
cache_entries "$work/cache-none" > "$work/entries-none"
cache_entries "$parent/CMakeCache.txt" > "$work/entries"
while IFS= read -r entry; do
  name="${entry%%:*}"
  # The library enables C++, which the parent does not use.
  [[ $name =~ ^CMAKE_CXX_ ]] && continue
  grep -q "^$name:" "$work/entries" || continue
  grep -qxF -- "$entry" "$work/entries" ||
    check_failed "the library changed the parent's cache entry $entry to $(grep "^$name:" "$work/entries")"
done < "$work/entries-none"
while IFS= read -r entry; do
  name="${entry%%:*}"
  grep -q "^$name:" "$work/entries-none" && continue
  [[ $name =~ ^(TARNWICK_|FETCHCONTENT_|CMAKE_CXX_) ]] && continue
  [[ $vendor == fetch_git && $name == GIT_EXECUTABLE ]] && continue
  [[ $ask == suite && $name =~ ^(GTest_DIR|Python3_EXECUTABLE|benchmark_DIR|CMAKE_ASM_) ]] && continue
  check_failed "the library added the cache entry $entry to the parent's"
done < "$work/entries"
grep -qx 'CMAKE_BUILD_TYPE:STRING=' "$work/entries" ||
  check_failed "the parent's CMAKE_BUILD_TYPE is not left empty: $(grep '^CMAKE_BUILD_TYPE:' "$work/entries")"
grep -qx 'BUILD_TESTING:BOOL=ON' "$work/entries" ||
  check_failed "the parent's BUILD_TESTING is not include(CTest)'s ON: $(grep '^BUILD_TESTING:' "$work/entries")"
# ctest's settings are the parent's (include(CTest) writes them).
grep -qs '^SourceDirectory: ' "$parent/DartConfiguration.tcl" ||
  check_failed "the parent's DartConfiguration.tcl is not include(CTest)'s: $(cat "$parent/DartConfiguration.tcl" 2>&1)"

# tests_listed DIR: the names ctest lists in a build folder.
tests_listed() {
  ctest --test-dir "$1" -N | sed -n 's/^ *Test *#[0-9]*: //p'
}

if [[ $ask == suite ]]; then
  echo "== the library's suite, asked for, is listed beside the parent's test"
  listed="$(tests_listed "$parent")"
  for name in parent_hmac digest_from_c shared_library_exports fuzz_digest_corpus; do
    grep -qx "$name" <<< "$listed" || check_failed "ctest does not list $name: $listed"
  done
  [[ $status -eq 0 ]] && echo "the parent configured the library and its suite"
  exit "$status"
fi

echo "== build"
run "$work/build.log" cmake --build "$parent" -j 2 --verbose
# The programs only where the parent asks for them.
programs="$(find "$parent" -type f \( -name sealsum -o -name treelens \) | LC_ALL=C sort)"
if [[ $ask == install_tools ]]; then
  [[ -n $programs ]] || check_failed "TARNWICK_TOOLS asked for, but no program built"
elif [[ -n $programs ]]; then
  check_failed "the parent's build made the programs unasked: $programs"
fi

# The parent's own compiles and its program's link: none of the project's
# options, which belong to the library's targets alone.
"$python" - "$parent/compile_commands.json" "$fixture" > "$work/parent-compiles" << 'EOF'
import json, sys
for e in json.load(open(sys.argv[1])):
    if e["file"].startswith(sys.argv[2] + "/"):
        print(e.get("command") or " ".join(e["arguments"]))
EOF
[[ $(wc -l < "$work/parent-compiles") -eq 2 ]] ||
  check_failed "not the two compiles of the parent's files: $(cat "$work/parent-compiles")"
grep -E -e '-o [^ ]*c_consumer( |$)' "$work/build.log" > "$work/parent-link" ||
  check_failed "no link command of c_consumer in the build's output"
for option in -Wconversion -Wshadow -Werror file_offsets.h -ffile-prefix-map _FILE_OFFSET_BITS \
  -fstack-protector-strong _FORTIFY_SOURCE -fno-exceptions -static-libgcc 'z,now' 'z,relro' --as-needed; do
  if grep -qF -- "$option" "$work/parent-compiles" "$work/parent-link"; then
    check_failed "the project's $option reaches the parent's own commands: $(grep -hF -- "$option" "$work/parent-compiles" "$work/parent-link")"
  fi
done

# check_program PROGRAM LIBS: runs, gives python3's result, and needs the
# shared library or not.
check_program() {
  local got needed
  got="$("$1" "$key" "$input")" || check_failed "$1 failed"
  [[ $got == "$expected" ]] || check_failed "$1 gives $got, python3's hmac $expected"
  needed="$(LC_ALL=C readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')"
  if [[ $2 == shared ]]; then
    grep -qx libtarn_sealsum.so.1 <<< "$needed" ||
      check_failed "$1 does not need the shared library: $needed"
  elif grep -q libtarn_sealsum <<< "$needed"; then
    check_failed "$1 needs the shared library of a build without it"
  fi
}
check_program "$parent/c_consumer" "$libs"

echo "== ctest"
listed="$(tests_listed "$parent")"
[[ $listed == parent_hmac ]] || check_failed "the parent's ctest lists more than its own test: $listed"
ctest --test-dir "$parent" --output-on-failure > "$work/ctest.log" 2>&1 || {
  cat "$work/ctest.log"
  check_failed "the parent's own test fails"
}

echo "== install (DESTDIR)"
dest="$work/dest"
run "$work/install.log" env DESTDIR="$dest" cmake --install "$parent"
# The manifest names every file installed, by its path without DESTDIR.
while IFS= read -r file; do
  [[ -e $dest$file || -L $dest$file ]] || check_failed "installed, but not into DESTDIR: $file"
done < "$parent/install_manifest.txt"
installed="$(cd "$dest" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort)"
prefix="usr/local"
libdir="$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$parent/CMakeCache.txt")"
if [[ $ask == none ]]; then
  [[ $installed == "$prefix/bin/c_consumer" && $(cat "$parent/install_manifest.txt") == "/$prefix/bin/c_consumer" ]] ||
    check_failed "the parent's installation holds more than its program: $installed"
else
  want=("$prefix/bin/c_consumer" "$prefix/include/sealsum.h" "$prefix/$libdir/libtarn_sealsum.a"
    "$prefix/$libdir/cmake/Tarnwick/TarnwickConfig.cmake" "$prefix/$libdir/pkgconfig/tarn_sealsum.pc"
    "$prefix/share/man/man3/tarn_sealsum.3")
  [[ $libs == shared ]] && want+=("$prefix/$libdir/libtarn_sealsum.so.1" "$prefix/$libdir/libtarn_sealsum.so")
  [[ $ask == install_tools ]] &&
    want+=("$prefix/bin/sealsum" "$prefix/bin/treelens" "$prefix/share/man/man1/sealsum.1")
  for file in "${want[@]}"; do
    grep -qxF "$file" <<< "$installed" || check_failed "asked for, the installation lacks $file: $installed"
  done
  if [[ $ask == install ]] && grep -E '/(sealsum|treelens)(\.1)?$' <<< "$installed"; then
    check_failed "the programs are installed without TARNWICK_TOOLS"
  fi

  # The installed package, as another project finds it.
  found=(-S "$fixture" -DCMAKE_C_COMPILER="$cc" -DPARENT_VENDOR=find_package
    -DCMAKE_PREFIX_PATH="$dest/$prefix" -DPARENT_HMAC_KEY="$key" -DPARENT_HMAC_FILE="$input"
    -DPARENT_HMAC_EXPECTED="$expected")
  echo "== find_package(Tarnwick REQUIRED COMPONENTS sealsum)"
  run "$work/found.log" cmake "${found[@]}" -B "$work/found" "-DPARENT_FIND_ARGS=REQUIRED;COMPONENTS;sealsum"
  run "$work/found-build.log" cmake --build "$work/found" -j 2
  check_program "$work/found/c_consumer" "$libs"
  echo "== find_package(Tarnwick REQUIRED COMPONENTS sealsum nosuch)"
  if cmake "${found[@]}" -B "$work/unknown" "-DPARENT_FIND_ARGS=REQUIRED;COMPONENTS;sealsum;nosuch" \
    > "$work/unknown.log" 2>&1; then
    check_failed "an unknown component required is found: $(cat "$work/unknown.log")"
  elif ! grep -q 'Reason given by package:' "$work/unknown.log" || ! grep -q 'nosuch' "$work/unknown.log"; then
    check_failed "no reason naming the unknown component: $(cat "$work/unknown.log")"
  fi
  echo "== find_package(Tarnwick COMPONENTS sealsum OPTIONAL_COMPONENTS nosuch)"
  run "$work/optional.log" cmake "${found[@]}" -B "$work/optional" \
    "-DPARENT_FIND_ARGS=COMPONENTS;sealsum;OPTIONAL_COMPONENTS;nosuch"
  if ! grep -qE 'parent: Tarnwick_FOUND=(1|TRUE|ON)$' "$work/optional.log" ||
    ! grep -qE 'parent: Tarnwick_sealsum_FOUND=(1|TRUE|ON)$' "$work/optional.log" ||
    ! grep -qE 'parent: Tarnwick_nosuch_FOUND=(|0|FALSE|OFF)$' "$work/optional.log"; then
    check_failed "an unknown optional component: $(grep 'parent: ' "$work/optional.log")"
  fi
fi

[[ $status -eq 0 ]] && echo "the parent got the library and nothing else"
exit "$status"
