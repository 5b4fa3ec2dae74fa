#!/bin/sh
# Makes the Debian package from the build, unpacks it with dpkg-deb and
# runs both tools from the unpacked tree.
#   package_deb.sh BUILD_DIR
set -eu
build="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

(cd "$build" && cpack -G DEB -B "$work/out" > "$work/cpack.log") || { cat "$work/cpack.log"; exit 1; }
deb="$(ls "$work"/out/*.deb)"
dpkg-deb --field "$deb" Package Version Depends Section
dpkg-deb -x "$deb" "$work/root"

printf abc > "$work/abc"
got="$("$work/root/usr/bin/sealsum" key "$work/abc")"
want="9c196e32dc0175f86f4b1cb89289d6619de6bee699e4c378e68309ed97a1a6ab  $work/abc"
[ "$got" = "$want" ] || { echo "sealsum from the package: $got"; exit 1; }

got="$(printf '()' | "$work/root/usr/bin/treelens")"
want="00000000  28 29                                             |()|"
[ "$got" = "$want" ] || { echo "treelens from the package: $got"; exit 1; }

"$work/root/usr/bin/treelens" --version | head -n 1 | grep -qx 'treelens (Tarnwick) 1.5.2'
"$work/root/usr/bin/sealsum" --version | head -n 1 | grep -qx 'sealsum (Tarnwick) 1.5.2'
[ -f "$work/root/usr/share/man/man1/sealsum.1.gz" ]
[ -f "$work/root/usr/share/doc/tarnwick/copyright" ]
echo "package built, unpacked, and both tools ran"
