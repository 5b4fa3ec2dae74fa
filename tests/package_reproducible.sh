#!/bin/sh
# Builds the Debian packages twice from one tree with one SOURCE_DATE_EPOCH
# (the last commit's time unless set): from the existing build of the
# preset, and from a copy of the tree's files in another folder,
# configured and built there with the same preset.  Every .deb has to come
# out byte for byte the same.
#   package_reproducible.sh SOURCE_DIR PRESET
set -eu
source="$(cd "$1" && pwd)"
preset="$2"
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH="$(git -C "$source" log -1 --format=%ct)"
fi
export SOURCE_DATE_EPOCH
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

run() {
  log="$1"
  shift
  "$@" > "$work/$log.log" 2>&1 || {
    cat "$work/$log.log"
    echo "FAILED: $*"
    exit 1
  }
}

run first-cpack sh -c "cd '$source/build/$preset' && cpack -G DEB -B '$work/first'"

# The tracked files as they are in the working tree.
mkdir "$work/copy"
(cd "$source" && git ls-files -z | tar --null -T - -cf -) | tar -xf - -C "$work/copy"
cd "$work/copy"
run configure cmake --preset "$preset"
run build cmake --build --preset "$preset" --target sealsum treelens tarn_sealsum tarn_sealsum_shared
run second-cpack sh -c "cd build/$preset && cpack -G DEB -B '$work/second'"

status=0
count=0
for first in "$work"/first/*.deb; do
  name="$(basename "$first")"
  count=$((count + 1))
  if cmp -s "$first" "$work/second/$name"; then
    echo "$name: identical ($(wc -c < "$first") bytes)"
  else
    status=1
    echo "$name: DIFFERS between $source/build/$preset and $work/copy/build/$preset"
    mkdir -p "$work/x1/$name" "$work/x2/$name"
    if dpkg-deb -R "$first" "$work/x1/$name" && dpkg-deb -R "$work/second/$name" "$work/x2/$name"; then
      diff -r --no-dereference "$work/x1/$name" "$work/x2/$name" || true
    fi
  fi
done
[ "$count" -eq "$(find "$work/second" -maxdepth 1 -name '*.deb' | wc -l)" ] || {
  echo "FAILED: the two builds made different sets of packages"
  exit 1
}
[ "$count" -gt 0 ] || {
  echo "FAILED: no packages"
  exit 1
}
[ "$status" -eq 0 ] || {
  echo "FAILED: the packages are not reproducible"
  exit 1
}
echo "$count packages reproduced byte for byte (SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH)"
