#!/usr/bin/env bash
# Compares the files of two sets of the three Debian packages, such as
# CPack's and dpkg-buildpackage's: each package must hold the same paths
# in both (directories and links included).  The CMake package's file of
# the build type is named after it (Release in CPack's build, None in
# debhelper's); the name stands for either.
#   deb_file_lists.sh DEB_DIR_A DEB_DIR_B
set -euo pipefail
[[ $# -eq 2 ]] || { echo "usage: $0 DEB_DIR_A DEB_DIR_B" >&2; exit 2; }
# shellcheck source=tests/package_lib.sh
source "$(dirname "$0")/package_lib.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

files() {
  dpkg-deb --contents "$1" | awk '{ print $6 }' | sed 's|^\./||; s|/$||; /^$/d' |
    sed -E 's|/TarnwickTargets-[a-z]+\.cmake$|/TarnwickTargets-<build type>.cmake|' | sort
}
status=0
for package in tarnwick libtarn-sealsum1 libtarn-sealsum-dev; do
  files "$(deb_of "$1" "$package")" > "$work/a.list"
  files "$(deb_of "$2" "$package")" > "$work/b.list"
  if diff -u --label "$1: $package" --label "$2: $package" "$work/a.list" "$work/b.list"; then
    echo "$package: the same $(wc -l < "$work/a.list") paths"
  else
    status=1
  fi
done
[[ $status -eq 0 ]] || fail "the two sets of packages hold different files"
