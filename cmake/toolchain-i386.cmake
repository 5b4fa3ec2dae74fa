# Cross build for 32-bit x86 Linux (Debian's i386) with
# g++-i686-linux-gnu.  An x86-64 kernel runs its programs itself, as most
# i386 users run them: the tests run without an emulator, with the C
# library of libc6-i386 (/lib/ld-linux.so.2).  That machine has no i386
# C++ runtime, so programs link it and the compiler's runtime statically;
# the tools and the library need neither anyway.
set(TARNWICK_CROSS_ARCH i686)
set(TARNWICK_CROSS_MULTIARCH i386-linux-gnu)
set(TARNWICK_CROSS_QEMU NONE)
set(TARNWICK_CROSS_LINK_FLAGS "-static-libstdc++ -static-libgcc")
include(${CMAKE_CURRENT_LIST_DIR}/cross-debian.cmake)
