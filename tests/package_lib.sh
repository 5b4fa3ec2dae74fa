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

# qemu_of ARCH: qemu-user's program for the programs of a Debian
# architecture.
qemu_of() {
  local cpu
  cpu="$(dpkg-architecture -a "$1" -qDEB_HOST_GNU_CPU 2> /dev/null)"
  case "$cpu" in
  i686) echo qemu-i386 ;;
  powerpc64le) echo qemu-ppc64le ;;
  *) echo "qemu-$cpu" ;;
  esac
}

# debian_package SOURCE_DIR DIR ARCH [VAR=value...]: dpkg-buildpackage -b
# -us -uc on a fresh copy of the tree's files (tracked, and new ones not
# ignored) in DIR/tarnwick, with those variables in its environment, the
# packages and build.log in DIR.  For another architecture than this
# machine's it is a cross build without the suite
# (-a ARCH -Pcross,nocheck).  The build uses nproc jobs.
debian_package() {
  local source="$1" dir="$2" arch="$3" options=(-us -uc -b) build_options="${DEB_BUILD_OPTIONS:-}"
  shift 3
  if [[ $arch != "$(dpkg --print-architecture)" ]]; then
    options+=(-a "$arch" "-Pcross,nocheck")
    build_options="nocheck $build_options"
  fi
  mkdir -p "$dir/tarnwick"
  (cd "$source" && git ls-files -z --cached --others --exclude-standard | tar --null -T - -cf -) |
    tar -xf - -C "$dir/tarnwick"
  (cd "$dir/tarnwick" && env DEB_BUILD_OPTIONS="parallel=$(nproc) $build_options" "$@" \
    dpkg-buildpackage "${options[@]}") > "$dir/build.log" 2>&1 || {
    tail -n 100 "$dir/build.log"
    fail "dpkg-buildpackage for $arch in $dir"
  }
}
