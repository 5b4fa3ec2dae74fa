#!/bin/sh
# Reads the built programs and shared library for the hardening the
# project's build gave them, as hardening-check (devscripts) and lintian
# read a package's: each feature named in FEATURES has to be in every
# file.
#   relro            a read-only segment after relocation (PT_GNU_RELRO)
#   now              every symbol bound at load time (BIND_NOW, or NOW
#                    in FLAGS_1), so that the relocated part stays read-only
#   stack-protector  the stack protector's failure call (__stack_chk_fail)
#   fortify          at least one fortified call (__*_chk) of the C
#                    library's _FORTIFY_SOURCE variants
# no-FEATURE: the feature in no file (where the build's own flags turned
# it off).  readelf of any architecture reads the files of every other.
# An empty FEATURE (a build type that adds it not) is passed over.
#   hardening_check.sh FEATURE... -- FILE...
set -eu
features=""
while [ $# -gt 0 ] && [ "$1" != -- ]; do
  features="$features $1"
  shift
done
[ $# -ge 2 ] || { echo "usage: $0 FEATURE... -- FILE..." >&2; exit 2; }
shift
[ -n "${features# }" ] || { echo "usage: $0 FEATURE... -- FILE... (no feature named)" >&2; exit 2; }
status=0
for file in "$@"; do
  [ -f "$file" ] || { echo "FAILED: $file does not exist"; exit 1; }
  headers="$(LC_ALL=C readelf -lW "$file")"
  dynamic="$(LC_ALL=C readelf -dW "$file")"
  # The name follows the section index UND (ppc64el's readelf puts a
  # column more before it).
  imports="$(LC_ALL=C readelf --dyn-syms -W "$file" |
    awk '{ for (i = 1; i < NF; i++) if ($i == "UND") { name = $(i + 1); sub(/@.*/, "", name); print name } }')"
  found=""
  chk=""
  for feature in $features; do
    case "${feature#no-}" in
    relro) echo "$headers" | grep -q 'GNU_RELRO' && ok=yes || ok=no ;;
    now) echo "$dynamic" | grep -Eq '\(BIND_NOW\)|\(FLAGS\).*BIND_NOW|\(FLAGS_1\).* NOW' && ok=yes || ok=no ;;
    stack-protector) echo "$imports" | grep -qx '__stack_chk_fail' && ok=yes || ok=no ;;
    fortify)
      chk="$(echo "$imports" | grep -E '^__[a-z0-9_]+_chk$' | grep -vx '__stack_chk' | tr '\n' ' ')"
      [ -n "$chk" ] && ok=yes || ok=no
      ;;
    *)
      echo "unknown feature $feature" >&2
      exit 2
      ;;
    esac
    if [ "$feature" != "${feature#no-}" ]; then
      if [ "$ok" = yes ]; then
        echo "FAILED: $file has ${feature#no-}, which the build's flags turned off${chk:+ (fortified: $chk)}"
        status=1
      else
        found="$found $feature"
      fi
    elif [ "$ok" = yes ]; then
      found="$found $feature"
    else
      echo "FAILED: $file has no $feature"
      status=1
    fi
  done
  if [ -n "$found" ]; then
    echo "$file:$found${chk:+ (fortified: $chk)}"
  fi
done
exit "$status"
