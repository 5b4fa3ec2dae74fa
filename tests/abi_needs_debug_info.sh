#!/bin/sh
# abi/abi.sh refuses a library without debugging information, in both
# modes: of such a library abidw sees the five symbols and no types, and a
# check of it against the baseline would report a match having compared
# nothing.  The library is a copy of the built one stripped with
# --strip-debug, as a packager's is; the baseline is not touched.
#   abi_needs_debug_info.sh ABI_SH LIBRARY BASELINE HEADERS_DIR STRIP
set -eu
[ $# -eq 5 ] || { echo "usage: $0 ABI_SH LIBRARY BASELINE HEADERS_DIR STRIP" >&2; exit 2; }
abi_sh="$1" lib="$2" baseline="$3" headers="$4" strip="$5"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAILED: $*" >&2
  exit 1
}
cp "$lib" "$work/stripped.so"
"$strip" --strip-debug "$work/stripped.so"
cp "$baseline" "$work/baseline.abi"
for mode in check update; do
  status=0
  sh "$abi_sh" "$mode" "$work/stripped.so" "$work/baseline.abi" "$headers" > "$work/$mode.out" 2>&1 || status=$?
  cat "$work/$mode.out"
  [ "$status" -ne 0 ] || fail "abi.sh $mode took a library without debugging information (status 0)"
  grep -q "carries no debugging information" "$work/$mode.out" || fail "abi.sh $mode did not say why it failed"
done
cmp -s "$baseline" "$work/baseline.abi" || fail "abi.sh update changed the baseline"
echo "abi.sh refuses a library stripped of its debugging information"
