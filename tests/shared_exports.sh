#!/bin/sh
# Checks the dynamic interface of the shared digest library: its SONAME,
# that it needs the C library alone (libc.so.6 and, where the stack
# protector's guard lives there as on aarch64, the dynamic loader; no C++
# runtime), that it defines the one version TARNWICK_1, and that it
# exports exactly the five functions of sealsum.h, each at that version,
# and no other symbol but, where the linker writes one (GNU ld does, lld
# does not), the version node's own absolute marker.
#   shared_exports.sh LIBRARY
set -eu
lib="$1"
fail() {
  echo "$lib: $*" >&2
  exit 1
}
[ -f "$lib" ] || fail "no such file"

dynamic="$(LC_ALL=C readelf -d -W "$lib")"
soname="$(printf '%s\n' "$dynamic" | sed -n 's/.*(SONAME).*\[\(.*\)\]$/\1/p')"
[ "$soname" = libtarn_sealsum.so.1 ] || fail "SONAME is '$soname', not libtarn_sealsum.so.1"
needed="$(printf '%s\n' "$dynamic" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p' | tr '\n' ' ')"
case " $needed" in
*" libc.so.6 "*) ;;
*) fail "does not name libc.so.6 among the libraries it needs: $needed" ;;
esac
for dep in $needed; do
  case "$dep" in
  libc.so.6 | ld-linux*.so.* | ld64.so.*) ;;
  *) fail "needs $dep, which is not part of the C library" ;;
  esac
done

# readelf --dyn-syms -W: Num: Value Size Type Bind Vis Ndx Name[@[@]version]
# On 64-bit POWER a function's local entry point stands between Vis and
# Ndx ("[<localentry>: 8]"); it is dropped, as it says nothing of binding.
symbols="$(LC_ALL=C readelf --dyn-syms -W "$lib" | sed 's/\[<localentry>: [0-9]*\]//' |
  awk '$1 ~ /^[0-9]+:$/ && NF >= 8')"
# Local symbols (section markers some linkers keep) bind nothing outside.
defined="$(printf '%s\n' "$symbols" | awk '$7 != "UND" && $5 != "LOCAL" { print $4, $5, $6, $8 }' | sort)"
want="FUNC GLOBAL DEFAULT _tarn_sealsum_file@@TARNWICK_1
FUNC GLOBAL DEFAULT _tarn_sealsum_finalize@@TARNWICK_1
FUNC GLOBAL DEFAULT _tarn_sealsum_new@@TARNWICK_1
FUNC GLOBAL DEFAULT _tarn_sealsum_release@@TARNWICK_1
FUNC GLOBAL DEFAULT _tarn_sealsum_update@@TARNWICK_1"
marker="OBJECT GLOBAL DEFAULT TARNWICK_1"
if [ "$defined" != "$want" ] && [ "$defined" != "$(printf '%s\n%s' "$want" "$marker")" ]; then
  printf 'defined dynamic symbols:\n%s\nwanted:\n%s\n(and perhaps %s)\n' "$defined" "$want" "$marker" >&2
  fail "exports other symbols than the five versioned functions"
fi
# The one object, where there is one, is the version node's marker:
# absolute, of size 0.
printf '%s\n' "$symbols" | awk '$8 == "TARNWICK_1" && !($7 == "ABS" && $3 == 0) { exit 1 }' ||
  fail "TARNWICK_1 is not the version node's absolute marker"
# The versions the library defines: its own name (the base entry) and
# TARNWICK_1, whichever linker wrote them.
versions="$(LC_ALL=C readelf -V -W "$lib" | awk '/^Version definition section/ { on = 1; next }
  /^Version (needs|symbols) section/ { on = 0 } on && / Name: / { print $NF }' | tr '\n' ' ')"
[ "$versions" = "libtarn_sealsum.so.1 TARNWICK_1 " ] ||
  fail "defines the versions '$versions', not libtarn_sealsum.so.1 and TARNWICK_1 alone"

# What it takes from elsewhere comes from the C library: versioned
# GLIBC_* symbols, and the weak hooks every shared object refers to.
foreign="$(printf '%s\n' "$symbols" | awk '$7 == "UND" && $8 !~ /@GLIBC_[0-9.]+( \([0-9]+\))?$/ \
  && $8 !~ /^(__gmon_start__|_ITM_deregisterTMCloneTable|_ITM_registerTMCloneTable)$/ { print $8 }')"
[ -z "$foreign" ] || fail "refers to symbols outside the C library: $foreign"
echo "$lib: SONAME $soname, needs $needed; exports the five functions at TARNWICK_1"
