#!/usr/bin/env bash
# The step that writes a field into cpack's packages
# (cmake/debian/control_field.py) changes nothing but the control file,
# and that by one line after Architecture: on each package that cpack
# makes from the build without its post-build step, a field written into
# a copy leaves the other ar members and the other control members
# (md5sums, shlibs, ...) byte for byte as they were, and the tar headers
# (mode, owner, time, name; the control file's size aside) too; dpkg-deb
# reads the result.  A package left out of
# the list, or one that has the field already, is refused and left as it
# was.
#   deb_control_field.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build="$1" source="$2"
script="$source/cmake/debian/control_field.py"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

(cd "$build" && cpack -G DEB -D CPACK_POST_BUILD_SCRIPTS= -B "$work/out") > "$work/cpack.log" 2>&1 || {
  cat "$work/cpack.log"
  fail "cpack"
}

# unpack DEB DIR: the ar members, and the control archive's members
# under DIR/control/, with its tar headers in DIR/headers.
unpack() {
  mkdir -p "$2/control"
  (cd "$2" && ar x "$1")
  tar -xzf "$2/control.tar.gz" -C "$2/control"
  tar -tvzf "$2/control.tar.gz" --full-time --numeric-owner > "$2/headers"
}

count=0
for deb in "$work"/out/*.deb; do
  name="$(basename "$deb")"
  package="$(dpkg-deb --field "$deb" Package)"
  cp "$deb" "$work/copy.deb"
  python3 "$script" X-Tarnwick-Check "$package=checked" -- "$work/copy.deb"
  rm -rf "$work/a" "$work/b"
  unpack "$deb" "$work/a"
  unpack "$work/copy.deb" "$work/b"
  [[ $(ar t "$deb" | tr '\n' ' ') == "$(ar t "$work/copy.deb" | tr '\n' ' ')" ]] ||
    fail "$name: ar members $(ar t "$work/copy.deb" | tr '\n' ' ')"
  for member in $(ar t "$deb"); do
    [[ $member == control.tar.gz ]] || cmp "$work/a/$member" "$work/b/$member" ||
      fail "$name: $member changed"
  done
  for member in "$work"/a/control/*; do
    [[ $(basename "$member") == control ]] || cmp "$member" "$work/b/control/$(basename "$member")" ||
      fail "$name: control member $(basename "$member") changed"
  done
  # The headers as tar lists them, with the control file's size set aside.
  sed 's/^\(\S* \S*\) *[0-9]* \(.*\) \.\/control$/\1 \2 .\/control/' "$work/a/headers" > "$work/a/headers.cut"
  sed 's/^\(\S* \S*\) *[0-9]* \(.*\) \.\/control$/\1 \2 .\/control/' "$work/b/headers" > "$work/b/headers.cut"
  diff "$work/a/headers.cut" "$work/b/headers.cut" || fail "$name: tar headers changed"
  # The control file: the one line more, right after Architecture.
  sed '/^Architecture:/a X-Tarnwick-Check: checked' "$work/a/control/control" > "$work/want"
  diff "$work/want" "$work/b/control/control" || fail "$name: control file not as wanted"
  [[ $(dpkg-deb --field "$work/copy.deb" X-Tarnwick-Check) == checked ]] ||
    fail "$name: dpkg-deb does not read the new field"
  dpkg-deb --contents "$work/copy.deb" > /dev/null || fail "$name: dpkg-deb cannot read the copy"

  # Refused: a package that is not named, and a field that is there.
  for args in "X-Tarnwick-Check no-such-package=1" "Package $package=again"; do
    cp "$deb" "$work/refused.deb"
    # shellcheck disable=SC2086 # the words of the case
    if python3 "$script" $args -- "$work/refused.deb" 2> "$work/refused.log"; then
      fail "$name: control_field.py $args accepted"
    fi
    cmp -s "$deb" "$work/refused.deb" || fail "$name: control_field.py $args changed the package"
    echo "$name: refused $args: $(cat "$work/refused.log")"
  done
  echo "$name: one field more, nothing else changed"
  count=$((count + 1))
done
[[ $count -eq 3 ]] || fail "$count packages, not 3"
