#!/bin/sh
# Holds the shared library against debian/libtarn-sealsum1.symbols as
# dpkg-gensymbols does when the package is built, at its strictest
# (-c4: no symbol gone, none new, no library gone or new), for a release
# later than every version the file names: at the release that first
# lists a symbol, dpkg-gensymbols lets it go missing unseen.  The file
# must hold for the output of every linker Debian's packages may be
# linked with (GNU ld writes the version node's own absolute symbol
# TARNWICK_1, lld does not).
#   debian_symbols.sh LIBRARY SYMBOLS_FILE VERSION
set -eu
[ $# -eq 3 ] || { echo "usage: $0 LIBRARY SYMBOLS_FILE VERSION" >&2; exit 2; }
lib="$(realpath "$1")" symbols="$(realpath "$2")" version="$3"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# dpkg-gensymbols writes its diff's files into the current folder.
cd "$work"
if ! dpkg-gensymbols -c4 -plibtarn-sealsum1 -v"$version+later" -I"$symbols" -e"$lib" -O"$work/symbols" \
  > "$work/report" 2>&1; then
  cat "$work/report"
  echo "FAILED: $lib does not match $symbols" >&2
  exit 1
fi
echo "$lib matches $symbols"
