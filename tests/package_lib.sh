# Helpers shared by the package tests; sourced, not run.
# shellcheck shell=bash

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# deb_of DIR PACKAGE: the one .deb in DIR of that package.
deb_of() {
  local deb found=()
  for deb in "$1"/*.deb; do
    [[ -e $deb ]] || continue
    [[ $(dpkg-deb --field "$deb" Package) == "$2" ]] && found+=("$deb")
  done
  [[ ${#found[@]} -eq 1 ]] || fail "$1: ${#found[@]} packages of $2, not one"
  echo "${found[0]}"
}
