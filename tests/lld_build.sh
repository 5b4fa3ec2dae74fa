#!/usr/bin/env bash
# The shared library linked by lld, as Clang-based distributions and
# packagers' LDFLAGS=-fuse-ld=lld link it, in a scratch folder: its
# dynamic interface (shared_library_exports) and the Debian symbols file
# (debian_symbols_file) must hold for lld's output as for GNU ld's, which
# the normal suite checks.  lld writes no absolute symbol for a version
# node.
#   lld_build.sh SOURCE_DIR
set -euo pipefail
[[ $# -eq 1 ]] || { echo "usage: $0 SOURCE_DIR" >&2; exit 2; }
source="$(cd "$1" && pwd)"
# shellcheck source=tests/package_lib.sh
source "$(dirname "$0")/package_lib.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

echo "== clang with LDFLAGS=-fuse-ld=lld"
LDFLAGS=-fuse-ld=lld cmake -S "$source" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ > "$work/build.log" 2>&1 || {
  cat "$work/build.log"
  fail "configuring the lld build"
}
cmake --build "$work/build" -j "$(nproc)" --target tarnwick_sealsum_shared >> "$work/build.log" 2>&1 || {
  tail -n 50 "$work/build.log"
  fail "building the lld build"
}
library="$(find "$work/build/src/sealsum" -name 'libtarn_sealsum.so.*.*')"
LC_ALL=C readelf -p .comment "$library" | grep -q 'Linker: .*LLD' || fail "$library was not linked by lld"
ctest --test-dir "$work/build" -R '^(shared_library_exports|debian_symbols_file)$' --output-on-failure \
  --no-tests=error
echo "lld's shared library: its exports and the symbols file hold"
