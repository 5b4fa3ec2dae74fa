#!/usr/bin/env bash
# The release suite as distributions run it in their test phase, all of
# it at once in one build:
#   - as an ordinary user: run as root, the build and the suite run as
#     uid and gid 65534 (nobody), with no supplementary groups, HOME a
#     folder that does not exist, and TMPDIR a scratch folder of theirs;
#   - from a read-only copy of the tree: the files git knows, owned by
#     root (the invoking user when not root) and without write permission
#     for anyone;
#   - without the build tree's run paths (CMAKE_SKIP_BUILD_RPATH=ON, as
#     Nix builds);
#   - with absolute install folders (CMAKE_INSTALL_PREFIX=/usr,
#     CMAKE_INSTALL_LIBDIR=/usr/lib64, CMAKE_INSTALL_INCLUDEDIR=/usr/include,
#     as RPM and NixOS builds give them), which an ordinary user cannot
#     write: an install test that left its DESTDIR would fail.
# The release preset's build and tests, without the benchmarks and the
# memcheck runs (the same tests under valgrind), labels slow and
# largefile left out as in the preset.  Every test passes or skips, and
# the temporary folder is empty at the end.
#   packager_suite.sh SOURCE_DIR
set -euo pipefail
[[ $# -eq 1 ]] || { echo "usage: $0 SOURCE_DIR" >&2; exit 2; }
source="$(cd "$1" && pwd)"
# shellcheck source=tests/package_lib.sh
source "$(dirname "$0")/package_lib.sh"
work="$(mktemp -d)"
trap 'chmod -R u+w "$work" && rm -rf "$work"' EXIT
chmod 755 "$work"
tree="$work/tree" build="$work/build" tmp="$work/tmp"

mkdir "$tree" "$build" "$tmp"
# The files git tracks, and those it would (untracked, not ignored), as
# they are in the working tree.
while IFS= read -r -d '' file; do
  [[ ! -f $source/$file ]] || printf '%s\0' "$file"
done < <(git -C "$source" ls-files -z --cached --others --exclude-standard) > "$work/files"
tar -C "$source" --null -T "$work/files" -cf - | tar -C "$tree" -xf -
chmod -R a+rX,a-w "$tree"
if [[ $(id -u) -eq 0 ]]; then
  chown -R 65534:65534 "$build" "$tmp"
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
else
  as_user=()
fi
as_packager() {
  "${as_user[@]}" env -i PATH="$PATH" HOME=/nonexistent TMPDIR="$tmp" LANG=C.UTF-8 CI="${CI:-}" "$@"
}
echo "== as $(as_packager id -un) ($(as_packager id -u)), from a read-only tree:" \
  "CMAKE_SKIP_BUILD_RPATH=ON, absolute install folders"
as_packager cmake -S "$tree" -B "$build" --preset release -DTARNWICK_BENCH=OFF -DTARNWICK_TEST_VALGRIND=OFF \
  -DCMAKE_SKIP_BUILD_RPATH=ON -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_LIBDIR=/usr/lib64 \
  -DCMAKE_INSTALL_INCLUDEDIR=/usr/include > "$work/configure.log" 2>&1 || {
  cat "$work/configure.log"
  fail "configuring"
}
as_packager cmake --build "$build" -j "$(nproc)" > "$work/build.log" 2>&1 || {
  tail -n 50 "$work/build.log"
  fail "building"
}
as_packager ctest --test-dir "$build" -j "$(nproc)" -LE 'slow|largefile' --output-on-failure --no-tests=error
left="$(find "$tmp" -mindepth 1 -maxdepth 1)"
[[ -z $left ]] || fail "the suite left these in its temporary folder: $left"
echo "the release suite passed as $(as_packager id -un), from a read-only tree, its temporary folder left empty"
