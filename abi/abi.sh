#!/bin/sh
# The ABI guard of libtarn_sealsum.so.1.  abidw (Debian's abigail-tools)
# records the library's exported functions, their symbol versions and the
# types they take and return, as far as these reach; abidiff compares that
# with the baseline kept next to this script for the library's ABI
# (libtarn_sealsum.abi for x86-64, libtarn_sealsum.i386.abi for i386).
#   abi.sh check LIBRARY BASELINE HEADERS_DIR   fails on any ABI difference
#   abi.sh update LIBRARY BASELINE HEADERS_DIR  rewrites the baseline
# The library has to carry its debugging information (the build tree's
# does; the packaged one is stripped): without it abidw sees the exported
# functions' symbols but none of their types, and a comparison of such
# dumps would compare names alone, so both modes refuse it.
set -eu
[ $# -eq 4 ] || { echo "usage: abi.sh check|update LIBRARY BASELINE HEADERS_DIR" >&2; exit 2; }
mode="$1" lib="$2" baseline="$3" headers="$4"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Only what the exported interface reaches, without paths, source
# locations or parameter names, none of which are part of the ABI.
dump() {
  abidw --exported-interfaces-only --headers-dir "$headers" --drop-undefined-syms \
    --no-corpus-path --no-comp-dir-path --no-show-locs --no-parameter-names \
    --out-file "$1" "$lib"
}

# The exported functions of the dump FILE that it gives no declaration
# (no types) for, one a line; "-" if it names no exported function at all.
undescribed() {
  awk '/<elf-function-symbols>/ { on = 1; next } /<\/elf-function-symbols>/ { on = 0 }
    on && match($0, /name=\x27[^\x27]*\x27/) { symbols[substr($0, RSTART + 6, RLENGTH - 7)] = 1 }
    match($0, /<function-decl .*elf-symbol-id=\x27[^@\x27]*/) {
      id = substr($0, RSTART, RLENGTH); sub(/.*elf-symbol-id=\x27/, "", id); declared[id] = 1
    }
    END {
      n = 0
      for (s in symbols) { n++; if (!(s in declared)) print s }
      if (n == 0) print "-"
    }' "$1"
}

# dump_described FILE WHAT: the dump of the library into FILE, refused
# (to WHAT) where it leaves an exported function without its types.
dump_described() {
  dump "$1"
  missing="$(undescribed "$1" | sort | tr '\n' ' ' | sed 's/ $//')"
  if [ -n "$missing" ]; then
    echo "abi.sh: $lib carries no debugging information for its exported functions ($missing):" \
      "abidw sees their symbols but not their types, so there is no ABI to $2." \
      "Use the library as built, which has it (a stripped or packaged one has none)." >&2
    exit 2
  fi
}

case "$mode" in
update)
  dump_described "$work/new.abi" "write as a baseline"
  cp "$work/new.abi" "$baseline"
  echo "ABI baseline written to $baseline"
  ;;
check)
  dump_described "$work/current.abi" "compare"
  missing="$(undescribed "$baseline" | sort | tr '\n' ' ' | sed 's/ $//')"
  if [ -n "$missing" ]; then
    echo "abi.sh: refusing to compare: the baseline $baseline declares no types for ($missing);" \
      "write it again from the library as built (abi.sh update)." >&2
    exit 2
  fi
  status=0
  abidiff "$baseline" "$work/current.abi" > "$work/report" 2>&1 || status=$?
  if [ "$status" -eq 0 ]; then
    echo "ABI of $lib matches $baseline"
    exit 0
  fi
  cat "$work/report"
  # abidiff's status is a bit field: 1 error, 2 usage, 4 change, 8 incompatible change.
  if [ $((status & 3)) -ne 0 ]; then
    echo "abidiff failed (status $status)"
  elif [ $((status & 8)) -ne 0 ]; then
    echo "INCOMPATIBLE ABI change against $baseline (abidiff status $status)."
  else
    echo "ABI change against $baseline (abidiff status $status)."
  fi
  echo "A change on purpose: a compatible addition goes into a new version node and the"
  echo "baseline of each ABI is updated (cmake --build --preset release --target tarnwick_abi_baseline,"
  echo "and the same with --preset i386);"
  echo "an incompatible one needs a new major version (SONAME) as well."
  exit 1
  ;;
*)
  echo "abi.sh: unknown mode $mode" >&2
  exit 2
  ;;
esac
