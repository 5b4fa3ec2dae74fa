#!/usr/bin/env bash
# Builds the Debian packages of this machine's architecture the way a
# distribution does, from debian/, and checks them as its tools would,
# all in a scratch folder (nothing is written beside the source tree):
#   1. dpkg-buildpackage -us -uc -b on a copy of the tracked files (and of
#      new files not yet added), with the default flags; dh_auto_test runs
#      the suite at -O2 with the distribution's hardening;
#   2. lintian --fail-on error,warning on the packages;
#   3. blhc on the build log: every compile and link got the flags;
#   4. the packages' file lists against tests/package_files.txt
#      (tests/deb_file_lists.sh);
#   5. the autopkgtest (debian/tests) with the null runner, which installs
#      the packages into this machine; they are purged again at the end,
#      and none of them may be installed before;
#   6. with --flags-check, a second build without the suite
#      (nocheck) under hardening=+all and _FORTIFY_SOURCE=3 instead of
#      dpkg's 2: no "redefined" warning, no level 2 anywhere, and blhc
#      with every check;
#   7. with --lto, one more build without the suite under
#      optimize=+lto (dpkg's -flto=auto -ffat-lto-objects): lintian,
#      blhc, the file lists, the packaged archive read by the
#      disassembly check, and the packaged programs and library with
#      the hardening dpkg-buildflags gives.
# The packages of the first build are copied to OUT_DIR, for the checks
# that take the packages of several architectures.  DEBIAN_BUILD_KEEP=DIR
# keeps the build logs and packages of every build; the builds use nproc
# jobs.
#   debian_build.sh [--flags-check] [--lto] SOURCE_DIR OUT_DIR
set -euo pipefail
flags_check=no
lto=no
while [[ ${1:-} == --* ]]; do
  case "$1" in
  --flags-check) flags_check=yes ;;
  --lto) lto=yes ;;
  *) echo "unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
[[ $# -eq 2 ]] || { echo "usage: $0 [--flags-check] [--lto] SOURCE_DIR OUT_DIR" >&2; exit 2; }
source="$(cd "$1" && pwd)"
out="$2"
# shellcheck source=tests/package_lib.sh
source "$(dirname "$0")/package_lib.sh"
packages=(tarnwick libtarn-sealsum1 libtarn-sealsum-dev)
native="$(dpkg --print-architecture)"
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

# build NAME [VAR=value...]: dpkg-buildpackage in a fresh copy
# $work/NAME/tarnwick, its packages and log in $work/NAME.
build() {
  local name="$1"
  shift
  debian_package "$source" "$work/$name" "$native" "$@"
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

echo "== file lists"
"$(dirname "$0")/deb_file_lists.sh" "$work/default"
rm -rf "$out"
mkdir -p "$out"
cp "$work/default"/*.deb "$out/"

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
if [[ $lto == yes ]]; then
  echo "== optimize=+lto (nocheck)"
  DEB_BUILD_OPTIONS=nocheck build lto DEB_BUILD_MAINT_OPTIONS=optimize=+lto
  grep -q -- '-flto' "$work/lto/build.log" || fail "no -flto in the log"
  lintian --fail-on error,warning "$work/lto"/*.deb
  blhc --debian "$work/lto/build.log"
  "$(dirname "$0")/deb_file_lists.sh" "$work/lto"
  mkdir "$work/lto/root"
  for package in "${packages[@]}"; do dpkg-deb -x "$(deb_of "$work/lto" "$package")" "$work/lto/root"; done
  triplet="$(dpkg-architecture -qDEB_HOST_MULTIARCH)"
  python3 "$(dirname "$0")/clear_routines_disasm.py" objdump "$(dpkg-architecture -qDEB_HOST_GNU_TYPE)" \
    "$work/lto/root/usr/lib/$triplet/libtarn_sealsum.a"
  sh "$(dirname "$0")/hardening_check.sh" relro stack-protector fortify -- "$work/lto/root/usr/bin/sealsum" \
    "$work/lto/root/usr/bin/treelens" "$work/lto/root/usr/lib/$triplet/libtarn_sealsum.so.1"
  echo "LTO build: lintian, blhc, file lists, machine code in the archive, hardening"
fi
echo "Debian packages built and checked, the paths of the list, autopkgtest passed"
