#!/usr/bin/env bash
# Cross-builds the Debian packages of other architectures from debian/,
# as Debian's cross builds do (dpkg-buildpackage -a ARCH -Pcross,nocheck),
# each from a fresh copy of the tree in a scratch folder, and copies each
# architecture's .deb files to OUT_DIR/ARCH.  The machine needs ARCH's
# cross compiler (crossbuild-essential-ARCH) and, for the packages'
# dependencies from the C library's symbols, ARCH added as a foreign
# architecture with its libc6 installed; where there is no libc6 of ARCH
# to install (riscv64 on Debian 12), debian/rules reads the cross
# toolchain's C library.  .ci/run installs all of it and removes it again.
#   debian_cross_build.sh SOURCE_DIR OUT_DIR ARCH...
set -euo pipefail
[[ $# -ge 3 ]] || { echo "usage: $0 SOURCE_DIR OUT_DIR ARCH..." >&2; exit 2; }
source="$(cd "$1" && pwd)"
out="$2"
shift 2
# shellcheck source=tests/package_lib.sh
source "$(dirname "$0")/package_lib.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

for arch in "$@"; do
  debian_package "$source" "$work/$arch" "$arch"
  rm -rf "${out:?}/$arch"
  mkdir -p "$out/$arch"
  cp "$work/$arch"/*.deb "$out/$arch/"
  echo "$arch: $(cd "$out/$arch" && printf '%s ' *.deb)"
  rm -rf "${work:?}/$arch"
done
