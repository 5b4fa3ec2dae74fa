#!/usr/bin/env bash
# Holds the three Debian packages of each folder (one architecture's, as
# dpkg-buildpackage writes them) against tests/package_files.txt: each
# package must hold exactly the paths listed for it there, folders and
# links included, with the architecture's multiarch folder, the version
# and the build type put in.
#   deb_file_lists.sh DEB_DIR...
set -euo pipefail
[[ $# -ge 1 ]] || { echo "usage: $0 DEB_DIR..." >&2; exit 2; }
# shellcheck source=tests/package_lib.sh
source "$(dirname "$0")/package_lib.sh"
list="$(dirname "$0")/package_files.txt"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

status=0
for dir in "$@"; do
  for package in tarnwick libtarn-sealsum1 libtarn-sealsum-dev; do
    deb="$(deb_of "$dir" "$package")"
    arch="$(dpkg-deb --field "$deb" Architecture)"
    version="$(dpkg-deb --field "$deb" Version)"
    triplet="$(dpkg-architecture -a "$arch" -qDEB_HOST_MULTIARCH 2> /dev/null)"
    dpkg-deb --contents "$deb" | awk '{ print $6 }' | sed 's|^\./|/|; s|/$||; /^$/d' |
      sed -E 's|/TarnwickTargets-[a-z]+\.cmake$|/TarnwickTargets-@BUILD_TYPE@.cmake|' | LC_ALL=C sort > "$work/got"
    awk -v p="$package" '$1 == p { print $2 }' "$list" |
      sed "s|@TRIPLET@|$triplet|g; s|@VERSION@|$version|g" | LC_ALL=C sort > "$work/want"
    [[ -s $work/want ]] || fail "$list names no path of $package"
    if diff -u --label "$list: $package ($arch)" --label "$(basename "$deb")" "$work/want" "$work/got"; then
      echo "$(basename "$deb"): the $(wc -l < "$work/got") paths of the list"
    else
      status=1
    fi
  done
done
[[ $status -eq 0 ]] || fail "packages hold other paths than $list names"
