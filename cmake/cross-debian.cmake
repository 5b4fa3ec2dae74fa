# Shared part of the cross toolchain files: Debian's cross compiler for
# TARNWICK_CROSS_ARCH, only the target's own libraries and headers
# searched (programs such as python3 and sh come from the host), and the
# tests run under Debian's qemu-user with TARNWICK_CROSS_QEMU_FLAGS.
# Further root folders for the target (an unpacked package, say) can be
# given with -DCMAKE_FIND_ROOT_PATH=...; the target's system root is added.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${TARNWICK_CROSS_ARCH})
set(CMAKE_C_COMPILER ${TARNWICK_CROSS_ARCH}-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER ${TARNWICK_CROSS_ARCH}-linux-gnu-g++)
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${TARNWICK_CROSS_ARCH}-linux-gnu)
list(REMOVE_DUPLICATES CMAKE_FIND_ROOT_PATH)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR
  qemu-${TARNWICK_CROSS_ARCH} -L /usr/${TARNWICK_CROSS_ARCH}-linux-gnu ${TARNWICK_CROSS_QEMU_FLAGS})
