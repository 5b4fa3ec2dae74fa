#!/usr/bin/env bash
# Runs sealsum and treelens side by side with the tools people would use
# instead, on the same inputs, and prints one table of median wall times
# and their ratios.  Each pair of commands is run alternately, RUNS times
# (at least 5).  Inputs are made in a scratch directory and read once
# first, so that every run reads from the page cache.
#
#   bench/compare.sh [build-dir]      (default: build/release)
#
# A benchmark, not a test: nothing here passes or fails.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/release}"
runs="${RUNS:-7}"
[ "$runs" -ge 5 ] || runs=5

if [ ! -x "$build/src/sealsum/sealsum" ] || [ ! -x "$build/bench/sealsum_forced" ] ||
  [ ! -x "$build/bench/sealsum_readloop" ] || [ ! -x "$build/bench/hmac_in_memory" ]; then
  cmake --preset release >/dev/null
  cmake --build --preset release >/dev/null
  build=build/release
fi
sealsum="$build/src/sealsum/sealsum"
forced="$build/bench/sealsum_forced"  # SEALSUM_ENGINE=<name of the engine table>
treelens="$build/src/treelens/treelens"
hello="$build/bench/hello_baseline"
readloop="$build/bench/sealsum_readloop"
in_memory="$build/bench/hmac_in_memory"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
head -c $((1 << 30)) /dev/urandom > "$work/1g.bin"
head -c $((1 << 20)) /dev/urandom > "$work/1m.bin"
mkdir "$work/small"
for i in $(seq -w 1 2000); do head -c 4096 /dev/urandom > "$work/small/f$i"; done
python3 bench/make_inputs.py "$work"
# The same bytes as a file read from disk: written, put out of the page
# cache (this file's pages only) and read back, so that the cache holds it
# in the large pieces that reading makes.  1g.bin stays as head wrote it,
# in 4 KiB writes, which the cache keeps in 4 KiB pages.
cp "$work/1g.bin" "$work/1g-read.bin"
python3 -c 'import os, sys
fd = os.open(sys.argv[1], os.O_RDONLY)
os.fdatasync(fd)
os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)' "$work/1g-read.bin"
cat "$work"/*.bin "$work"/*.sexp "$work"/small/* > /dev/null

# Wall time in seconds of one run of "$@", output to /dev/null.
wall() {
  local t0=$EPOCHREALTIME
  "$@" > /dev/null 2>&1 || true
  local t1=$EPOCHREALTIME
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f\n", b - a }'
}

# Wall time of n runs in a row, for commands too short to time alone.
wall_n() {
  local n=$1
  shift
  local t0=$EPOCHREALTIME
  for ((k = 0; k < n; k++)); do "$@" > /dev/null 2>&1 < /dev/null || true; done
  local t1=$EPOCHREALTIME
  awk -v a="$t0" -v b="$t1" -v n="$n" 'BEGIN { printf "%.6f\n", (b - a) / n }'
}

median() { sort -g | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }

# The CPU (its model name in /proc/cpuinfo) and the engine sealsum chooses
# there head the table: a table measured with another engine is stale.
chosen="$(SEALSUM_ENGINE=list "$forced" | awk '/chosen/ { print $1 }')"
model="$(awk -F': *' '/^model name/ { print $2; exit }' /proc/cpuinfo)"
printf 'measured on: %s, engine %s\n\n' "${model:-unknown CPU}" "$chosen"
printf '%-44s %10s %10s %8s %7s\n' "case (ours vs peer)" "ours s" "peer s" "ratio" "target"
row() {  # name target ours-file peer-file
  local ours peer
  ours=$(median < "$3")
  peer=$(median < "$4")
  printf '%-44s %10.4f %10.4f %8.3f %7s\n' "$1" "$ours" "$peer" "$(awk -v a="$ours" -v b="$peer" 'BEGIN { print a / b }')" "$2"
}

compare() {  # name target "ours command" "peer command"
  local a="$work/a.times" b="$work/b.times"
  : > "$a"
  : > "$b"
  for ((r = 0; r < runs; r++)); do
    wall bash -c "$3" >> "$a"
    wall bash -c "$4" >> "$b"
  done
  row "$1" "$2" "$a" "$b"
}

compare "sealsum vs openssl dgst -hmac, 1 GiB" "0.85" \
  "$sealsum key $work/1g.bin" "openssl dgst -sha256 -hmac key $work/1g.bin"
compare "sealsum vs openssl dgst -hmac, 2000 x 4 KiB" "0.5" \
  "$sealsum key $work/small/*" "openssl dgst -sha256 -hmac key $work/small/*"
# Large regular files are hashed from mapped windows of the page cache:
# against the read loop alone, against the floor of hashing in memory with
# no input at all, and against openssl, on the file read from disk and on
# the one written in 4 KiB writes.
compare "sealsum vs openssl -hmac, 1 GiB read back" "0.85" \
  "$sealsum key $work/1g-read.bin" "openssl dgst -sha256 -hmac key $work/1g-read.bin"
compare "sealsum vs HMAC in memory, 1 GiB read back" "1.08" \
  "$sealsum key $work/1g-read.bin" "$in_memory"
compare "sealsum vs its read loop, 1 GiB read back" "0.92" \
  "$sealsum key $work/1g-read.bin" "$readloop key $work/1g-read.bin"
compare "sealsum vs its read loop, 1 GiB written" "1.0" \
  "$sealsum key $work/1g.bin" "$readloop key $work/1g.bin"
compare "sealsum vs its read loop, 2000 x 4 KiB" "1.0" \
  "$sealsum key $work/small/*" "$readloop key $work/small/*"
compare "portable engine vs sha256sum, 1 GiB" "1.0" \
  "SEALSUM_ENGINE=portable $forced key $work/1g.bin" "sha256sum $work/1g.bin"
# The AVX2 engine against openssl told to ignore the SHA extensions, so
# that it takes its own AVX2 code, as on CPUs without them.
if SEALSUM_ENGINE=x86_avx2 "$forced" key < /dev/null > /dev/null 2>&1; then
  compare "AVX2 engine vs openssl, no SHA ext., 1 GiB" "1.0" \
    "SEALSUM_ENGINE=x86_avx2 $forced key $work/1g.bin" "OPENSSL_ia32cap=:~0x20000000 openssl dgst -sha256 -hmac key $work/1g.bin"
fi

a="$work/a.times"
b="$work/b.times"
: > "$a"
: > "$b"
for ((r = 0; r < runs; r++)); do
  wall_n 200 "$sealsum" key >> "$a"
  wall_n 200 "$hello" >> "$b"
done
row "sealsum key </dev/null vs trivial C++ program" "1.0" "$a" "$b"

compare "treelens vs xxd, 64 MiB canonical" "0.20" \
  "$treelens $work/canonical-64m.sexp" "xxd $work/canonical-64m.sexp"
compare "treelens --verbose vs xxd, 16 MiB structured" "1.0" \
  "$treelens --verbose $work/structured-16m.sexp" "xxd $work/structured-16m.sexp"
compare "treelens vs xxd, 16 MiB structured" "0.5" \
  "$treelens $work/structured-16m.sexp" "xxd $work/structured-16m.sexp"

echo
printf '%-44s %10s\n' "peak RSS (/usr/bin/time -f %M)" "KiB"
for f in 1m.bin 1g.bin 1g-read.bin; do
  printf '%-44s %10s\n' "sealsum, $f" "$(/usr/bin/time -f %M "$sealsum" key "$work/$f" 2>&1 >/dev/null)"
done
for f in 1m.bin 1g.bin; do
  printf '%-44s %10s\n' "treelens --verbose, $f" "$(/usr/bin/time -f %M "$treelens" --verbose "$work/$f" 2>&1 >/dev/null)"
done
