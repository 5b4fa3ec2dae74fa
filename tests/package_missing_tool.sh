#!/bin/sh
# Runs cpack with one of the tools the Debian packages need taken off PATH,
# for each tool named: cpack has to fail, name the tool, and make no
# package.
#   package_missing_tool.sh BUILD_DIR CPACK TOOL...
set -eu
build="$1"
cpack="$2"
shift 2
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

for tool in "$@"; do
  # Everything on PATH but the tool.
  bin="$work/bin-$tool"
  mkdir -p "$bin"
  old_ifs="$IFS"
  IFS=:
  for dir in $PATH; do
    [ -d "$dir" ] || continue
    for program in "$dir"/*; do
      name="${program##*/}"
      [ "$name" = "$tool" ] || [ -e "$bin/$name" ] || ln -s "$program" "$bin/$name"
    done
  done
  IFS="$old_ifs"

  status=0
  (cd "$build" && PATH="$bin" "$cpack" -G DEB -B "$work/out-$tool") > "$work/log" 2>&1 || status=$?
  if [ "$status" -eq 0 ]; then
    cat "$work/log"
    echo "FAILED: cpack succeeded without $tool"
    exit 1
  fi
  if ! grep -q "$tool is missing" "$work/log"; then
    cat "$work/log"
    echo "FAILED: cpack failed without naming $tool"
    exit 1
  fi
  if [ -n "$(find "$work/out-$tool" -name '*.deb' 2> /dev/null)" ]; then
    echo "FAILED: cpack left packages without $tool"
    exit 1
  fi
  echo "without $tool: cpack failed, naming it, and made no package"
done
