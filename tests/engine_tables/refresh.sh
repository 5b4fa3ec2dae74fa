#!/bin/sh
# Writes tests/engine_tables/ARCH.macros for each Debian architecture: the
# macros that Debian's GCC for it predefines and that name the
# architecture, its ABI, byte order, baseline instructions and system.
# The docs check preprocesses src/sealsum/engine.h once under each file
# (tests/CMakeLists.txt, engine_tables), so that every build knows every
# architecture's engine table.  Run it again when an engine's guard tests
# a macro not listed yet (each architecture's own build then fails
# EngineDocs.PreprocessedTableIsThisBuilds), or after a compiler upgrade:
#
#   sh tests/engine_tables/refresh.sh
#
# It needs the cross compilers that .ci/run installs.
set -eu
dir=$(cd "$(dirname "$0")" && pwd)
names='__x86_64|__amd64|__i386|__i686|__SSE|__MMX|__FXSR|__aarch64|__AARCH64|__arm|__ARM|__thumb|__THUMB|__VFP|__SOFTFP'
names="$names|__powerpc|__PPC|_ARCH_|__ALTIVEC|__VSX|__POWER|__CRYPTO|__VEC__|__riscv|__s390|__zarch"
names="$names|_?_LP64|_?_ILP32|_?_LITTLE_ENDIAN|_?_BIG_ENDIAN|__BYTE_ORDER__|__ORDER_[A-Z]*_ENDIAN__"
names="$names|__SIZEOF_POINTER__|__SIZEOF_LONG__|__SIZEOF_SIZE_T__|__linux|__gnu_linux|__unix|__ELF__"
for pair in amd64:x86_64-linux-gnu arm64:aarch64-linux-gnu armel:arm-linux-gnueabi \
  armhf:arm-linux-gnueabihf i386:i686-linux-gnu ppc64el:powerpc64le-linux-gnu \
  riscv64:riscv64-linux-gnu s390x:s390x-linux-gnu; do
  arch=${pair%%:*}
  cxx=${pair#*:}-g++
  # The host's own compiler may go by its plain name only.
  command -v "$cxx" >/dev/null || [ "$(g++ -dumpmachine)" != "${pair#*:}" ] || cxx=g++
  {
    echo "// $("$cxx" -dumpfullversion) for $arch, by tests/engine_tables/refresh.sh"
    "$cxx" -dM -E -x c++ /dev/null | grep -E "^#define ($names)" | LC_ALL=C sort
  } >"$dir/$arch.macros"
done
