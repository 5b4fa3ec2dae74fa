#!/usr/bin/env bash
# Checks what "Multi-Arch: same" promises, on the Debian packages of two
# architectures (two folders of .deb files, as dpkg-buildpackage makes them):
#   - each package carries the Multi-Arch field it should: the library
#     and its development files "same", the programs "foreign";
#   - in each "same" package, every path that both architectures' packages
#     hold is of one kind in both, and a file or link is byte for byte the
#     same, with the same mode and owner (dpkg refuses to install the
#     second architecture's package otherwise);
#   - every other path lies in the architecture's own multiarch folder,
#     usr/lib/<triplet>, or is that folder.
# Prints the files that the two architectures share.
#   package_multiarch_same.sh DEB_DIR_A DEB_DIR_B
set -euo pipefail
dir_a="$1" dir_b="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# shellcheck source=tests/package_lib.sh
source "$(dirname "$0")/package_lib.sh"

# The field each package has to carry.
declare -A want_multi_arch=([libtarn-sealsum1]=same [libtarn-sealsum-dev]=same [tarnwick]=foreign)

# listing DEB: one line per path, "path<TAB>kind mode owner[ -> target]",
# from the data archive (directories end without their slash).
listing() {
  dpkg-deb --fsys-tarfile "$1" | tar -t -v --numeric-owner --full-time -f - |
    awk '{
      kind = substr($1, 1, 1); mode = substr($1, 2); owner = $2
      path = $6; for (i = 7; i <= NF && $i != "->"; i++) path = path " " $i
      target = ""; if (i <= NF) { for (j = i + 1; j <= NF; j++) target = target (target == "" ? "" : " ") $j }
      sub(/^\.\//, "", path); sub(/\/$/, "", path)
      if (path == "" || path == ".") next
      printf "%s\t%s %s %s%s\n", path, kind, mode, owner, (target == "" ? "" : " -> " target)
    }' | LC_ALL=C sort
}

shared_total=0
for package in libtarn-sealsum1 libtarn-sealsum-dev tarnwick; do
  deb_a="$(deb_of "$dir_a" "$package")"
  deb_b="$(deb_of "$dir_b" "$package")"
  arch_a="$(dpkg-deb --field "$deb_a" Architecture)"
  arch_b="$(dpkg-deb --field "$deb_b" Architecture)"
  [[ $arch_a != "$arch_b" ]] || fail "$package: both packages are for $arch_a"
  version_a="$(dpkg-deb --field "$deb_a" Version)"
  version_b="$(dpkg-deb --field "$deb_b" Version)"
  [[ $version_a == "$version_b" ]] || fail "$package: versions $version_a and $version_b"
  for deb in "$deb_a" "$deb_b"; do
    got="$(dpkg-deb --field "$deb" Multi-Arch)"
    [[ $got == "${want_multi_arch[$package]}" ]] ||
      fail "$(basename "$deb"): Multi-Arch is '$got', not '${want_multi_arch[$package]}'"
  done
  echo "== $package ($arch_a, $arch_b): Multi-Arch: ${want_multi_arch[$package]}"
  [[ ${want_multi_arch[$package]} == same ]] || continue

  triplet_a="$(dpkg-architecture -a "$arch_a" -qDEB_HOST_MULTIARCH 2>/dev/null)"
  triplet_b="$(dpkg-architecture -a "$arch_b" -qDEB_HOST_MULTIARCH 2>/dev/null)"
  [[ $triplet_a != "$triplet_b" ]] || fail "$arch_a and $arch_b share the triplet $triplet_a"
  mkdir -p "$work/$package/a" "$work/$package/b"
  dpkg-deb -x "$deb_a" "$work/$package/a"
  dpkg-deb -x "$deb_b" "$work/$package/b"
  listing "$deb_a" > "$work/$package/a.list"
  listing "$deb_b" > "$work/$package/b.list"

  # Paths in one package only: the architecture's own folder.
  while IFS=$'\t' read -r side path; do
    if [[ $side == a ]]; then triplet="$triplet_a" arch="$arch_a"; else triplet="$triplet_b" arch="$arch_b"; fi
    [[ $path == "usr/lib/$triplet" || $path == "usr/lib/$triplet/"* ]] ||
      fail "$package: /$path is in the $arch package only and not under /usr/lib/$triplet"
  done < <(LC_ALL=C join -t $'\t' -v 1 -o 0 <(cut -f 1 "$work/$package/a.list") \
             <(cut -f 1 "$work/$package/b.list") | sed 's/^/a\t/'
           LC_ALL=C join -t $'\t' -v 2 -o 0 <(cut -f 1 "$work/$package/a.list") \
             <(cut -f 1 "$work/$package/b.list") | sed 's/^/b\t/')

  # Paths in both: of one kind, mode and owner, and the same bytes.
  shared=0
  while IFS=$'\t' read -r path meta_a meta_b; do
    [[ $meta_a == "$meta_b" ]] || fail "$package: /$path is '$meta_a' for $arch_a, '$meta_b' for $arch_b"
    case "$meta_a" in
    d*) continue ;;
    -*)
      cmp -s "$work/$package/a/$path" "$work/$package/b/$path" || {
        cmp "$work/$package/a/$path" "$work/$package/b/$path" >&2 || true
        fail "$package: /$path differs between $arch_a and $arch_b"
      }
      echo "  /$path  $(wc -c < "$work/$package/a/$path") bytes, identical"
      ;;
    l*) echo "  /$path  link ${meta_a#* -> }, identical" ;;
    *) fail "$package: /$path is neither a file, a link nor a folder: $meta_a" ;;
    esac
    shared=$((shared + 1))
  done < <(LC_ALL=C join -t $'\t' "$work/$package/a.list" "$work/$package/b.list")
  [[ $shared -gt 0 ]] || fail "$package: the two packages share no file (none compared)"
  shared_total=$((shared_total + shared))
done
echo "$shared_total shared files identical; all other paths under each architecture's triplet"
