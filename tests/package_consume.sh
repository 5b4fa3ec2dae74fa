#!/usr/bin/env bash
# Takes the three Debian packages of one architecture (a folder of .deb
# files as dpkg-buildpackage writes them, for this machine's architecture
# or another), checks their control data, unpacks them together into a
# temporary root (dpkg-deb -x) and uses them as a user would: runs the
# packaged tools, checks the packaged shared library's exports, and builds
# tests/c_consumer.c against the root with pkg-config and with
# find_package, each once with the shared and once with the static
# library, then runs every consumer.  Another architecture's programs are
# built with its cross compiler (and for CMake the project's toolchain
# file, cmake/toolchain-PRESET.cmake) and run under qemu-user, i386's
# natively on x86-64 (libc6-i386).
#   package_consume.sh SOURCE_DIR DEB_DIR
# The CMake consumers use the generator CMAKE_GENERATOR names in the
# environment, or CMake's default.
set -euo pipefail
[[ $# -eq 2 ]] || { echo "usage: $0 SOURCE_DIR DEB_DIR" >&2; exit 2; }
source="$(cd "$1" && pwd)" debs="$(cd "$2" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# shellcheck source=tests/package_lib.sh
source "$(dirname "$0")/package_lib.sh"

lib_deb="$(deb_of "$debs" libtarn-sealsum1)"
dev_deb="$(deb_of "$debs" libtarn-sealsum-dev)"
tools_deb="$(deb_of "$debs" tarnwick)"
arch="$(dpkg-deb --field "$lib_deb" Architecture)"
version="$(dpkg-deb --field "$lib_deb" Version)"
native="$(dpkg --print-architecture)"
triplet="$(dpkg-architecture -a "$arch" -qDEB_HOST_MULTIARCH 2> /dev/null)"
gnu_type="$(dpkg-architecture -a "$arch" -qDEB_HOST_GNU_TYPE 2> /dev/null)"
emulator=()
toolchain=none
cc=gcc
if [[ $arch != "$native" ]]; then
  cc="$gnu_type-gcc"
  declare -A preset_of=([arm64]=aarch64 [armel]=armel [armhf]=armhf [i386]=i386 [ppc64el]=ppc64el
    [riscv64]=riscv64 [s390x]=s390x)
  [[ -n ${preset_of[$arch]:-} ]] || fail "no toolchain file for $arch"
  toolchain="$source/cmake/toolchain-${preset_of[$arch]}.cmake"
  emulator=("$(qemu_of "$arch")" -L "/usr/$gnu_type")
  [[ $native == amd64 && $arch == i386 ]] && emulator=()
  if [[ ${#emulator[@]} -gt 0 ]]; then
    command -v "${emulator[0]}" > /dev/null || fail "${emulator[0]}, to run $arch programs, is missing"
  fi
fi
command -v "$cc" > /dev/null || fail "$cc, the C compiler for $arch, is missing"

# run_target [NAME=value...] PROGRAM [ARGUMENT...]: runs a program built
# for the target with those variables in its environment.
run_target() {
  local vars=() options=()
  while [[ $# -gt 0 && $1 == *=* ]]; do
    vars+=("$1")
    options+=(-E "$1")
    shift
  done
  if [[ ${#emulator[@]} -gt 0 ]]; then
    "${emulator[@]}" "${options[@]}" "$@"
  else
    env "${vars[@]}" "$@"
  fi
}

needed() { LC_ALL=C readelf -d -W "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p' | tr '\n' ' '; }

echo "== packages for $arch"
got="$(cd "$debs" && for deb in *.deb; do [[ $deb == *-dbgsym_* ]] || printf '%s ' "$deb"; done)"
want="libtarn-sealsum-dev_${version}_${arch}.deb libtarn-sealsum1_${version}_${arch}.deb tarnwick_${version}_${arch}.deb "
[[ $got == "$want" ]] || fail "packages: $got; wanted: $want"

# Package, Architecture, Version, Section, and Depends matched as a pattern.
check_fields() {
  local deb="$1" package="$2" section="$3" depends_pattern="$4" field
  for field in Package:"$package" Architecture:"$arch" Version:"$version" Section:"$section"; do
    got="$(dpkg-deb --field "$deb" "${field%%:*}")"
    [[ $got == "${field#*:}" ]] || fail "$(basename "$deb"): ${field%%:*} is '$got', not '${field#*:}'"
  done
  got="$(dpkg-deb --field "$deb" Depends)"
  [[ $got =~ ^${depends_pattern}$ ]] || fail "$(basename "$deb"): Depends is '$got'"
  echo "$package: Depends: $got"
}
libc_dep='libc6 \(>= 2\.[0-9]+(\.[0-9]+)?\)'
check_fields "$lib_deb" libtarn-sealsum1 libs "$libc_dep"
check_fields "$dev_deb" libtarn-sealsum-dev libdevel "libtarn-sealsum1 \(= ${version//./\\.}\)"
check_fields "$tools_deb" tarnwick utils "$libc_dep"

# The library's package registers it with the dynamic loader through a
# trigger and declares it through shlibs and symbols, without scripts.
got="$(dpkg-deb --ctrl-tarfile "$lib_deb" | tar -t | sed 's|^\./||; /^$/d' | sort | tr '\n' ' ')"
[[ $got == "control md5sums shlibs symbols triggers " ]] || fail "control files of the library: $got"
dpkg-deb --info "$lib_deb" shlibs | grep -qx "libtarn_sealsum 1 libtarn-sealsum1 (>= [0-9.]*)" ||
  fail "shlibs: $(dpkg-deb --info "$lib_deb" shlibs)"
dpkg-deb --info "$lib_deb" triggers | grep -qx "activate-noawait ldconfig" || fail "no ldconfig trigger"
for deb in "$dev_deb" "$tools_deb"; do
  got="$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | sed 's|^\./||; /^$/d' | sort | tr '\n' ' ')"
  [[ $got == "control md5sums " ]] || fail "control files of $(basename "$deb"): $got"
done

# Each file in the package it belongs to.
contents() { dpkg-deb --contents "$1" | awk '{ print $6 }' | sed 's|^\./||; s|/$||'; }
libdir="usr/lib/$triplet"
check_has() {
  local deb="$1" path
  shift
  for path in "$@"; do
    contents "$deb" | grep -qx "$path" || fail "$(basename "$deb") lacks $path"
  done
}
check_has "$lib_deb" "$libdir/libtarn_sealsum.so.1" "$libdir/libtarn_sealsum.so.$version" \
  usr/share/doc/libtarn-sealsum1/copyright usr/share/doc/libtarn-sealsum1/changelog.gz \
  usr/share/doc/libtarn-sealsum1/NEWS.gz
check_has "$dev_deb" usr/include/sealsum.h "$libdir/libtarn_sealsum.a" "$libdir/libtarn_sealsum.so" \
  "$libdir/pkgconfig/tarn_sealsum.pc" "$libdir/cmake/Tarnwick/TarnwickConfig.cmake" \
  usr/share/man/man3/tarn_sealsum.3.gz usr/share/man/man3/_tarn_sealsum_new.3.gz \
  usr/share/doc/libtarn-sealsum-dev/copyright
check_has "$tools_deb" usr/bin/sealsum usr/bin/treelens usr/share/man/man1/sealsum.1.gz \
  usr/share/man/man1/treelens.1.gz usr/share/doc/tarnwick/copyright usr/share/doc/tarnwick/NEWS.gz
for deb in "$lib_deb" "$tools_deb"; do
  if contents "$deb" | grep -E '\.(a|h|pc)$|libtarn_sealsum\.so$|man3|cmake' >&2; then
    fail "development files in $(basename "$deb")"
  fi
done

root="$work/root"
for deb in "$lib_deb" "$dev_deb" "$tools_deb"; do dpkg-deb -x "$deb" "$root"; done
# Each package's copyright file is the source's debian/copyright.
for package in tarnwick libtarn-sealsum1 libtarn-sealsum-dev; do
  cmp -s "$root/usr/share/doc/$package/copyright" "$source/debian/copyright" ||
    fail "usr/share/doc/$package/copyright differs from debian/copyright"
done

echo "== the packaged tools"
for tool in sealsum treelens; do
  got="$(needed "$root/usr/bin/$tool")"
  for dep in $got; do
    [[ $dep == libc.so.6 || $dep == ld-linux*.so.* || $dep == ld64.so.* ]] || fail "$tool needs $dep"
  done
  got="$(run_target "$root/usr/bin/$tool" --version | head -n 1)"
  [[ $got == "$tool (Tarnwick) $version" ]] || fail "$tool --version: $got"
done
# RFC 4231 test case 2.
printf 'what do ya want for nothing?' > "$work/case2"
got="$(run_target "$root/usr/bin/sealsum" Jefe "$work/case2")"
[[ $got == "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843  $work/case2" ]] ||
  fail "sealsum from the package: $got"
got="$(printf '()' | run_target "$root/usr/bin/treelens")"
[[ $got == "00000000  28 29                                             |()|" ]] ||
  fail "treelens from the package: $got"
echo "sealsum and treelens ran"

echo "== the packaged shared library"
sh "$source/tests/shared_exports.sh" "$root/$libdir/libtarn_sealsum.so.1"

# consumer_runs NAME PROGRAM LINKAGE [NAME=value...]: checks what the
# consumer needs and runs it; LINKAGE is shared or static.
consumer_runs() {
  local name="$1" program="$2" linkage="$3"
  shift 3
  local deps
  deps="$(needed "$program")"
  [[ " $deps" != *" libstdc++"* ]] || fail "$name needs the C++ runtime: $deps"
  if [[ $linkage == shared ]]; then
    [[ " $deps" == *" libtarn_sealsum.so.1 "* ]] || fail "$name does not name libtarn_sealsum.so.1: $deps"
    # The dynamic loader's own account of what it loads.
    got="$(run_target "$@" LD_TRACE_LOADED_OBJECTS=1 "$program" | awk '$1 == "libtarn_sealsum.so.1" { print $3 }')"
    [[ $got == "$root/$libdir/libtarn_sealsum.so.1" ]] || fail "$name loads libtarn_sealsum.so.1 from '$got'"
  else
    [[ " $deps" != *" libtarn_sealsum"* ]] || fail "$name, linked statically, needs $deps"
  fi
  run_target "$@" "$program" || fail "$name did not compute the right digests"
  echo "$name: needs $deps; ran"
}

echo "== consumers through pkg-config"
export PKG_CONFIG_PATH="" PKG_CONFIG_LIBDIR="$root/$libdir/pkgconfig"
# The packaged file names /usr paths, as Debian's own do: the header's
# folder is the system's, which pkg-config leaves off the command line.
for variable in prefix:/usr libdir:/usr/lib/$triplet includedir:/usr/include; do
  got="$(pkg-config --variable="${variable%%:*}" tarn_sealsum)"
  [[ $got == "${variable#*:}" ]] || fail "tarn_sealsum.pc: ${variable%%:*} is '$got', not '${variable#*:}'"
done
got="$(pkg-config --cflags tarn_sealsum)"
[[ -z ${got// /} ]] || fail "pkg-config --cflags for the system's /usr/include: '$got'"
# Built against the unpacked root as a system root.
export PKG_CONFIG_SYSROOT_DIR="$root"
cflags="$(pkg-config --cflags tarn_sealsum)"
libs="$(pkg-config --libs tarn_sealsum)"
[[ $cflags == "-I$root/usr/include "* ]] || fail "pkg-config --cflags in the root: $cflags"
[[ $libs == "-L$root/$libdir -ltarn_sealsum "* ]] || fail "pkg-config --libs in the root: $libs"
# shellcheck disable=SC2086
"$cc" -std=c11 -Wall -Werror $cflags -o "$work/pc-shared" "$source/tests/c_consumer.c" $libs
# shellcheck disable=SC2086
"$cc" -std=c11 -Wall -Werror $cflags -o "$work/pc-static" "$source/tests/c_consumer.c" \
  -Wl,-Bstatic $libs -Wl,-Bdynamic
unset PKG_CONFIG_PATH PKG_CONFIG_LIBDIR PKG_CONFIG_SYSROOT_DIR
consumer_runs "pkg-config, shared" "$work/pc-shared" shared LD_LIBRARY_PATH="$root/$libdir"
consumer_runs "pkg-config, static" "$work/pc-static" static

echo "== consumers through find_package"
if [[ $toolchain != none ]]; then
  where=(-DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_FIND_ROOT_PATH="$root")
else
  where=(-DCMAKE_PREFIX_PATH="$root/usr")
fi
for linkage in shared static; do
  static=OFF
  [[ $linkage == static ]] && static=ON
  cmake -S "$source/tests/consumer" -B "$work/cmake-$linkage" -DCONSUMER_STATIC=$static \
    "${where[@]}" > "$work/cmake-$linkage.log" 2>&1 || {
    cat "$work/cmake-$linkage.log"
    fail "configuring the CMake consumer ($linkage)"
  }
  grep -q "^Tarnwick_DIR:PATH=$root/$libdir/cmake/Tarnwick$" "$work/cmake-$linkage/CMakeCache.txt" ||
    fail "find_package did not find the unpacked package: $(grep Tarnwick_DIR "$work/cmake-$linkage/CMakeCache.txt")"
  cmake --build "$work/cmake-$linkage" > "$work/build-$linkage.log" 2>&1 || {
    cat "$work/build-$linkage.log"
    fail "building the CMake consumer ($linkage)"
  }
  # The shared one finds the library by the run path CMake gave it.
  consumer_runs "find_package, $linkage" "$work/cmake-$linkage/consumer" $linkage
done
echo "$arch packages checked, unpacked and used"
