#!/usr/bin/env bash
# Builds the Debian packages the way a distribution does, from debian/,
# and checks them as its tools would, all in a scratch folder (nothing is
# written beside the source tree):
#   1. dpkg-buildpackage -us -uc -b on a copy of the tracked files (and of
#      new files not yet added), with the default flags; dh_auto_test runs
#      the suite at -O2 with the distribution's hardening;
#   2. lintian --fail-on error,warning on the packages;
#   3. blhc on the build log: every compile and link got the flags;
#   4. the file lists of the three packages against those of CPack's
#      packages in CPACK_DEB_DIR (amd64 or the machine's own architecture):
#      both sets must hold the same files (tests/deb_file_lists.sh);
#   5. the autopkgtest (debian/tests) with the null runner, which installs
#      the packages into this machine; they are purged again at the end,
#      and none of them may be installed before;
#   6. with --flags-check, a second build without the suite
#      (nocheck) under hardening=+all and _FORTIFY_SOURCE=3 instead of
#      dpkg's 2: no "redefined" warning, no level 2 anywhere, and blhc
#      with every check.
# DEBIAN_BUILD_KEEP=DIR keeps the build logs and packages; the builds use
# nproc jobs.
#   debian_build.sh [--flags-check] SOURCE_DIR CPACK_DEB_DIR
set -euo pipefail
flags_check=no
if [[ ${1:-} == --flags-check ]]; then
  flags_check=yes
  shift
fi
[[ $# -eq 2 ]] || { echo "usage: $0 [--flags-check] SOURCE_DIR CPACK_DEB_DIR" >&2; exit 2; }
source="$(cd "$1" && pwd)"
cpack_dir="$(cd "$2" && pwd)"
# shellcheck source=tests/package_lib.sh
source "$(dirname "$0")/package_lib.sh"
packages=(tarnwick libtarn-sealsum1 libtarn-sealsum-dev)
work="$(mktemp -d)"
installed=no
cleanup() {
  # DEBIAN_BUILD_KEEP=DIR keeps the build logs and packages there.
  if [[ -n ${DEBIAN_BUILD_KEEP:-} ]]; then
    mkdir -p "$DEBIAN_BUILD_KEEP"
    for log in "$work"/*/build.log; do
      [[ -e $log ]] || continue
      name="$(basename "$(dirname "$log")")"
      mkdir -p "$DEBIAN_BUILD_KEEP/$name"
      cp "$log" "$(dirname "$log")"/*.deb "$DEBIAN_BUILD_KEEP/$name/" 2> /dev/null || true
    done
  fi
  if [[ $installed == yes ]]; then
    dpkg --purge "${packages[@]}" > "$work/purge.log" 2>&1 || cat "$work/purge.log"
  fi
  rm -rf "$work"
}
trap cleanup EXIT

[[ -e $source/debian/copyright ]] || fail "debian/copyright is missing"
jobs="$(nproc)"

# build NAME [VAR=value...]: dpkg-buildpackage in a fresh copy
# $work/NAME/tarnwick, its packages and log in $work/NAME.
build() {
  local name="$1"
  shift
  mkdir -p "$work/$name/tarnwick"
  (cd "$source" && git ls-files -z --cached --others --exclude-standard |
    tar --null -T - -cf -) | tar -xf - -C "$work/$name/tarnwick"
  (cd "$work/$name/tarnwick" && env DEB_BUILD_OPTIONS="parallel=$jobs ${DEB_BUILD_OPTIONS:-}" "$@" \
    dpkg-buildpackage -us -uc -b) > "$work/$name/build.log" 2>&1 || {
    tail -n 100 "$work/$name/build.log"
    fail "dpkg-buildpackage ($name)"
  }
}

echo "== dpkg-buildpackage -us -uc -b"
build default
debs=()
for package in "${packages[@]}"; do debs+=("$(deb_of "$work/default" "$package")"); done
# The suite's closing lines, as dh_auto_test printed them.
grep -E '^[0-9]+% tests passed|^Total Test time' "$work/default/build.log" || fail "no test run in the log"

echo "== lintian"
lintian --fail-on error,warning "$work/default"/*.deb

echo "== blhc"
blhc --debian "$work/default/build.log"
echo "blhc: no missing flag"

echo "== file lists: dpkg-buildpackage's against CPack's"
"$(dirname "$0")/deb_file_lists.sh" "$work/default" "$cpack_dir"

echo "== autopkgtest (null runner: installs into this machine)"
for package in "${packages[@]}"; do
  if dpkg-query -W -f '${Status}' "$package" 2> /dev/null | grep -q ' installed$'; then
    fail "$package is installed on this machine already; remove it first"
  fi
done
installed=yes
autopkgtest -B "${debs[@]}" "$work/default/tarnwick" -- null

if [[ $flags_check == yes ]]; then
  echo "== hardening=+all and _FORTIFY_SOURCE=3 (nocheck)"
  # dpkg-buildflags puts its own -D_FORTIFY_SOURCE=2 into CPPFLAGS, which
  # debhelper appends to CFLAGS and CXXFLAGS for CMake: a packager who
  # wants level 3 strips it (with level 3 only appended, every compile
  # would redefine the macro, and level 2 win, whatever the project did).
  DEB_BUILD_OPTIONS=nocheck build fortify3 DEB_BUILD_MAINT_OPTIONS=hardening=+all \
    DEB_CPPFLAGS_STRIP=-D_FORTIFY_SOURCE=2 \
    DEB_CFLAGS_APPEND=-D_FORTIFY_SOURCE=3 DEB_CXXFLAGS_APPEND=-D_FORTIFY_SOURCE=3
  if grep -n 'redefined' "$work/fortify3/build.log"; then
    fail "a macro defined twice"
  fi
  grep -q -- '-D_FORTIFY_SOURCE=3' "$work/fortify3/build.log" || fail "_FORTIFY_SOURCE=3 not in the log"
  if grep -q -- '-D_FORTIFY_SOURCE=2' "$work/fortify3/build.log"; then
    grep -n -m 3 -- '-D_FORTIFY_SOURCE=2' "$work/fortify3/build.log"
    fail "_FORTIFY_SOURCE=2 beside the packager's 3"
  fi
  blhc --debian --all "$work/fortify3/build.log"
  echo "no redefined macro, _FORTIFY_SOURCE=3 alone, blhc --all: no missing flag"
fi
echo "Debian packages built, checked, the same files as CPack's, autopkgtest passed"
