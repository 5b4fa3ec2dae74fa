#!/usr/bin/env bash
# Installs the Debian packages of several architectures side by side, as
# on a Debian system with foreign architectures added, into a scratch
# dpkg database and root folder (dpkg --root; nothing is installed into
# this machine, and its own dpkg database is not touched):
#   - the first folder's architecture is the machine's own (dpkg's native
#     one); every other folder's is added as a foreign architecture there;
#   - a stand-in libc6 for each architecture, which the packages depend on;
#   - the programs' package for the native architecture, and the library
#     and development packages for every architecture, one architecture
#     after the other, as a user would add them;
#   - for each foreign architecture a stand-in package of that
#     architecture that depends on the programs' package, which only a
#     "Multi-Arch: foreign" package of the native architecture satisfies.
# Every package has to end up installed at once, with the shared files
# owned by all architectures' packages.  Then a C program is built for
# each architecture with its compiler (the host's gcc, or
# <GNU type>-gcc, i686-linux-gnu-gcc for i386) against the installed
# development package through pkg-config, and run: natively for the
# machine's own architecture and for i386 on amd64, otherwise under
# qemu-user; it has to load the library from that architecture's folder.
# Last, the foreign architectures' packages are removed again: the shared
# files stay, owned by the native package alone.
#   package_side_by_side.sh SOURCE_DIR NATIVE_DEB_DIR FOREIGN_DEB_DIR...
set -euo pipefail
source="$1"
shift
[[ $# -ge 2 ]] || { echo "usage: $0 SOURCE_DIR NATIVE_DEB_DIR FOREIGN_DEB_DIR..." >&2; exit 2; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
root="$work/root"

# shellcheck source=tests/package_lib.sh
source "$(dirname "$0")/package_lib.sh"

# in_root COMMAND [ARGUMENT...]: dpkg or dpkg-query on the scratch root,
# output kept for a failure.  A user other than root may install there
# too: the files are then that user's.
force=()
[[ $(id -u) -eq 0 ]] || force=(--force-not-root)
in_root() {
  local command="$1"
  shift
  local options=(--root="$root")
  [[ $command != dpkg ]] || options+=("${force[@]}")
  "$command" "${options[@]}" "$@" > "$work/last.log" 2>&1 || {
    cat "$work/last.log" >&2
    fail "$command $*"
  }
}

# stand_in NAME ARCH VERSION [FIELD: value...]: a package with no files.
stand_in() {
  local name="$1" arch="$2" version="$3" dir="$work/stand-in/$1-$2"
  shift 3
  mkdir -p "$dir/DEBIAN"
  {
    printf 'Package: %s\nVersion: %s\nArchitecture: %s\n' "$name" "$version" "$arch"
    printf '%s\n' "$@"
    printf 'Maintainer: Tarnwick tests <tests@invalid>\nDescription: stand-in for the side-by-side test\n'
  } > "$dir/DEBIAN/control"
  dpkg-deb --root-owner-group -Zgzip --build "$dir" "$work/stand-in/${name}_${arch}.deb" > /dev/null
  echo "$work/stand-in/${name}_${arch}.deb"
}

native="$(dpkg --print-architecture)"
archs=()
declare -A dir_of
for dir in "$@"; do
  arch="$(dpkg-deb --field "$(deb_of "$dir" libtarn-sealsum1)" Architecture)"
  [[ -z ${dir_of[$arch]:-} ]] || fail "two folders of $arch packages"
  dir_of[$arch]="$dir"
  archs+=("$arch")
done
[[ ${archs[0]} == "$native" ]] || fail "the first folder holds ${archs[0]} packages, not this machine's $native"
version="$(dpkg-deb --field "$(deb_of "$1" libtarn-sealsum1)" Version)"
# The machine's own C library: with foreign architectures added, others
# may be installed beside it.
libc_version="$(dpkg-query -W -f '${Version}' "libc6:$native")"

echo "== a scratch dpkg database for ${archs[*]}"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
for arch in "${archs[@]:1}"; do in_root dpkg --add-architecture "$arch"; done
in_root dpkg --print-foreign-architectures
[[ $(tr '\n' ' ' < "$work/last.log") == "${archs[*]:1} " ]] ||
  fail "foreign architectures: $(cat "$work/last.log")"

libcs=()
for arch in "${archs[@]}"; do libcs+=("$(stand_in libc6 "$arch" "$libc_version" "Multi-Arch: same")"); done
in_root dpkg --install "${libcs[@]}"

# check_installed PACKAGE:ARCH...: exactly these installed, and dpkg
# finds nothing half done.
check_installed() {
  # shellcheck disable=SC2016 # dpkg-query's own fields
  in_root dpkg-query --show --showformat '${Package}:${Architecture} ${db:Status-Abbrev}\n'
  got="$(sed 's/ *$//' "$work/last.log" | LC_ALL=C sort | tr '\n' ' ')"
  want="$(for package in "$@"; do echo "$package ii"; done | LC_ALL=C sort | tr '\n' ' ')"
  [[ $got == "$want" ]] || fail "installed: $got; wanted: $want"
  in_root dpkg --audit
  [[ ! -s $work/last.log ]] || fail "dpkg --audit: $(cat "$work/last.log")"
  echo "$got"
}

expected=()
for arch in "${archs[@]}"; do
  debs=("$(deb_of "${dir_of[$arch]}" libtarn-sealsum1)" "$(deb_of "${dir_of[$arch]}" libtarn-sealsum-dev)")
  [[ $arch == "$native" ]] && debs+=("$(deb_of "${dir_of[$arch]}" tarnwick)")
  in_root dpkg --install "${debs[@]}"
  echo "installed: $(sed -n 's/^Setting up \([^ ]*\) .*/\1/p' "$work/last.log" | tr '\n' ' ')"
  expected+=("libc6:$arch" "libtarn-sealsum1:$arch" "libtarn-sealsum-dev:$arch")
done
expected+=("tarnwick:$native")
echo "== every architecture's library installed at once"
# A package of another architecture that is not "Multi-Arch: same"
# replaces the installed one instead of joining it.
check_installed "${expected[@]}"

echo "== the native programs serve the foreign architectures"
users=()
for arch in "${archs[@]:1}"; do
  users+=("$(stand_in "tarnwick-user-$arch" "$arch" 1 "Depends: tarnwick (= $version)")")
  expected+=("tarnwick-user-$arch:$arch")
done
# Only a "Multi-Arch: foreign" package satisfies another architecture's
# dependency.
in_root dpkg --install "${users[@]}"
check_installed "${expected[@]}"

# owners PATH: the packages that hold the path, sorted.
owners() {
  in_root dpkg-query --search "$1"
  sed 's/: [^:]*$//; s/, /\n/g' "$work/last.log" | LC_ALL=C sort | tr '\n' ' '
}
for path in /usr/include/sealsum.h /usr/share/man/man3/tarn_sealsum.3.gz \
  /usr/share/doc/libtarn-sealsum1/copyright; do
  package="libtarn-sealsum-dev"
  [[ $path == */libtarn-sealsum1/* ]] && package=libtarn-sealsum1
  got="$(owners "$path")"
  want="$(for arch in "${archs[@]}"; do echo "$package:$arch"; done | LC_ALL=C sort | tr '\n' ' ')"
  [[ $got == "$want" ]] || fail "$path belongs to $got, not $want"
  echo "$path: $got"
done

echo "== a C program for each architecture against its installed development package"
for arch in "${archs[@]}"; do
  triplet="$(dpkg-architecture -a "$arch" -qDEB_HOST_MULTIARCH 2>/dev/null)"
  gnu_type="$(dpkg-architecture -a "$arch" -qDEB_HOST_GNU_TYPE 2>/dev/null)"
  cc=gcc
  [[ $arch == "$native" ]] || cc="$gnu_type-gcc"
  command -v "$cc" > /dev/null || fail "$cc, the C compiler for $arch, is missing"
  runner=()
  if [[ $arch != "$native" && ! ($native == amd64 && $arch == i386) ]]; then
    qemu="$(qemu_of "$arch")"
    runner=("$qemu" -L "/usr/$gnu_type")
    command -v "$qemu" > /dev/null || fail "$qemu, to run $arch programs, is missing"
  fi
  libdir="$root/usr/lib/$triplet"
  flags="$(PKG_CONFIG_PATH="" PKG_CONFIG_LIBDIR="$libdir/pkgconfig" PKG_CONFIG_SYSROOT_DIR="$root" \
    pkg-config --cflags --libs tarn_sealsum)" || fail "pkg-config for $arch"
  [[ " $flags " == *" -I$root/usr/include "* && " $flags " == *" -L$libdir "* ]] ||
    fail "pkg-config for $arch does not lead into the scratch root: $flags"
  program="$work/consumer-$arch"
  # shellcheck disable=SC2086
  "$cc" -std=c11 -Wall -Werror -o "$program" "$source/tests/c_consumer.c" $flags ||
    fail "building the consumer for $arch with $cc $flags"
  machine="$(LC_ALL=C readelf -h "$program" | sed -n 's/^ *Machine: *//p')"
  if [[ ${#runner[@]} -eq 0 ]]; then
    loader="$(LC_ALL=C readelf -l "$program" | sed -n 's/.*program interpreter: \(.*\)]$/\1/p')"
    [[ -e $loader ]] || fail "$loader, the dynamic loader to run $arch programs natively, is missing" \
      "(for i386 on amd64: Debian package libc6-i386)"
  fi
  # The dynamic loader's own account of where it finds the library.
  if [[ ${#runner[@]} -gt 0 ]]; then
    loaded="$("${runner[@]}" -E LD_LIBRARY_PATH="$libdir" -E LD_TRACE_LOADED_OBJECTS=1 "$program")"
    how="under ${runner[0]}"
  else
    loaded="$(LD_LIBRARY_PATH="$libdir" LD_TRACE_LOADED_OBJECTS=1 "$program")"
    how="natively"
  fi
  got="$(awk '$1 == "libtarn_sealsum.so.1" { print $3 }' <<< "$loaded")"
  [[ $got == "$libdir/libtarn_sealsum.so.1" ]] || fail "the $arch consumer loads libtarn_sealsum.so.1 from '$got'"
  if [[ ${#runner[@]} -gt 0 ]]; then
    "${runner[@]}" -E LD_LIBRARY_PATH="$libdir" "$program" || fail "the $arch consumer computed wrong digests"
  else
    LD_LIBRARY_PATH="$libdir" "$program" || fail "the $arch consumer computed wrong digests"
  fi
  echo "$arch: built with $cc $flags ($machine), loads $got, ran $how"
done

echo "== the foreign architectures removed again"
for arch in "${archs[@]:1}"; do
  in_root dpkg --remove "tarnwick-user-$arch:$arch" "libtarn-sealsum-dev:$arch" "libtarn-sealsum1:$arch"
  triplet="$(dpkg-architecture -a "$arch" -qDEB_HOST_MULTIARCH 2>/dev/null)"
  [[ ! -e $root/usr/lib/$triplet/libtarn_sealsum.so.1 ]] || fail "$arch library left after its removal"
done
[[ -f $root/usr/include/sealsum.h ]] || fail "the header went with the foreign packages"
got="$(owners /usr/include/sealsum.h)"
[[ $got == "libtarn-sealsum-dev:$native " || $got == "libtarn-sealsum-dev " ]] ||
  fail "/usr/include/sealsum.h belongs to $got after the removal"
echo "/usr/include/sealsum.h: $got"
echo "packages of ${archs[*]} installed side by side, used and removed"
