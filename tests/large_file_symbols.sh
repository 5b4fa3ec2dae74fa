#!/bin/sh
# On a 32-bit target, checks that no object of the given programs,
# libraries and archives calls a file function of the C library with
# 32-bit offsets (fopen, fstat, lseek, ...).  Built with
# _FILE_OFFSET_BITS=64 they call the 64-bit twins (fopen64, ...) instead;
# the others fail on files of 2 GiB or more with EOVERFLOW, which
# qemu-user hides by opening files with the host's offsets.
#   large_file_symbols.sh FILE...
set -eu
[ $# -gt 0 ] || { echo "usage: large_file_symbols.sh FILE..." >&2; exit 2; }
# The functions of glibc that take or give off_t, ino_t, struct stat and
# the like, and have a twin of 64-bit offsets.
narrow='open openat creat fopen freopen tmpfile fseeko ftello fgetpos fsetpos
lseek pread pwrite preadv pwritev preadv2 pwritev2 mmap truncate ftruncate
stat fstat lstat fstatat __xstat __fxstat __lxstat __fxstatat statfs fstatfs
statvfs fstatvfs readdir readdir_r scandir scandirat alphasort versionsort
glob globfree ftw nftw getdirentries posix_fadvise posix_fallocate fallocate
sendfile lockf fcntl getrlimit setrlimit prlimit mkstemp mkostemp mkstemps
mkostemps'
status=0
for file in "$@"; do
  [ -f "$file" ] || { echo "$file: no such file" >&2; exit 2; }
  # readelf -s -W: Num: Value Size Type Bind Vis Ndx Name[@version]; the
  # symbols a file takes from elsewhere are those of section UND.
  undefined="$(LC_ALL=C readelf -s -W "$file" | sed 's/\[<localentry>: [0-9]*\]//' |
    awk '$1 ~ /^[0-9]+:$/ && $7 == "UND" && NF >= 8 { sub(/@.*/, "", $8); print $8 }' | sort -u)"
  found=""
  for name in $narrow; do
    if printf '%s\n' "$undefined" | grep -qx "$name"; then
      found="$found $name"
    fi
  done
  if [ -n "$found" ]; then
    echo "$file calls file functions of 32-bit offsets:$found" >&2
    status=1
  else
    echo "$file: no file function of 32-bit offsets"
  fi
done
exit "$status"
