#!/usr/bin/env bash
# Builds the Debian packages of one architecture a second time and
# compares them with the first build's byte for byte: from a copy of the
# tree in another, deeper folder, under another time zone and umask,
# without the suite, and for another architecture than this machine's as
# a cross build.  dpkg-buildpackage takes SOURCE_DATE_EPOCH from
# debian/changelog, so both builds stamp the same time.  The first
# build's packages may come from a build with the suite: what the suite
# builds never reaches a package.
#   package_reproducible.sh SOURCE_DIR DEB_DIR
set -euo pipefail
[[ $# -eq 2 ]] || { echo "usage: $0 SOURCE_DIR DEB_DIR" >&2; exit 2; }
source="$(cd "$1" && pwd)" first="$(cd "$2" && pwd)"
# shellcheck source=tests/package_lib.sh
source "$(dirname "$0")/package_lib.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

arch="$(dpkg-deb --field "$(deb_of "$first" libtarn-sealsum1)" Architecture)"
second="$work/another/folder/deeper"
(
  umask 0002
  DEB_BUILD_OPTIONS="nocheck ${DEB_BUILD_OPTIONS:-}" debian_package "$source" "$second" "$arch" \
    TZ=Pacific/Kiritimati DEB_BUILD_PROFILES=nocheck
)

status=0
count=0
for deb in "$first"/*.deb; do
  name="$(basename "$deb")"
  count=$((count + 1))
  if cmp -s "$deb" "$second/$name"; then
    echo "$name: identical ($(wc -c < "$deb") bytes)"
  else
    status=1
    echo "$name: DIFFERS between $first and the build in $second"
    mkdir -p "$work/x1/$name" "$work/x2/$name"
    if [[ -e $second/$name ]] && dpkg-deb -R "$deb" "$work/x1/$name" && dpkg-deb -R "$second/$name" "$work/x2/$name"; then
      diff -r --no-dereference "$work/x1/$name" "$work/x2/$name" || true
    fi
  fi
done
[[ $count -eq $(find "$second" -maxdepth 1 -name '*.deb' | wc -l) ]] ||
  fail "the two builds made different sets of packages"
[[ $count -gt 0 ]] || fail "no packages in $first"
[[ $status -eq 0 ]] || fail "the $arch packages are not reproducible"
echo "$count $arch packages reproduced byte for byte"
