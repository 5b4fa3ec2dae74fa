# Shared part of the cross toolchain files: Debian's cross compiler for
# TARNWICK_CROSS_ARCH, only the target's own libraries and headers
# searched (programs such as python3 and sh come from the host), and the
# tests run under qemu-user with TARNWICK_CROSS_QEMU_FLAGS: Debian 13's
# emulator where .ci/fetch-qemu fetched it or TARNWICK_QEMU_DIR names it,
# else the one on PATH (Qemu.cmake).
# Further root folders for the target (an unpacked package, say) can be
# given with -DCMAKE_FIND_ROOT_PATH=...; the target's system root is added.
#
# A toolchain file sets, before including this one:
#   TARNWICK_CROSS_ARCH       the processor (CMAKE_SYSTEM_PROCESSOR)
#   TARNWICK_CROSS_TRIPLET    the GNU triplet that prefixes the cross tools
#                             (default: TARNWICK_CROSS_ARCH-linux-gnu)
#   TARNWICK_CROSS_MULTIARCH  Debian's multiarch folder name (default: the
#                             triplet; i386-linux-gnu for i686-linux-gnu)
#   TARNWICK_CROSS_QEMU       qemu-user's program for it (default:
#                             qemu-TARNWICK_CROSS_ARCH); NONE when the host
#                             runs the target's programs itself
#   TARNWICK_CROSS_QEMU_FLAGS options for qemu-user (-cpu ...); the model,
#                             or qemu's default, has its row in
#                             tests/support/cpu_models.h
#   TARNWICK_CROSS_LINK_FLAGS options for linking every program and library
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${TARNWICK_CROSS_ARCH})
if(NOT DEFINED TARNWICK_CROSS_TRIPLET)
  set(TARNWICK_CROSS_TRIPLET ${TARNWICK_CROSS_ARCH}-linux-gnu)
endif()
if(NOT DEFINED TARNWICK_CROSS_MULTIARCH)
  set(TARNWICK_CROSS_MULTIARCH ${TARNWICK_CROSS_TRIPLET})
endif()
if(NOT DEFINED TARNWICK_CROSS_QEMU)
  set(TARNWICK_CROSS_QEMU qemu-${TARNWICK_CROSS_ARCH})
endif()
set(CMAKE_C_COMPILER ${TARNWICK_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${TARNWICK_CROSS_TRIPLET}-g++)
# CMake cannot tell the multiarch folder from a cross compiler whose
# libraries lie in /usr/TRIPLET/lib; the install folders and the packages
# take it from here.
set(CMAKE_LIBRARY_ARCHITECTURE ${TARNWICK_CROSS_MULTIARCH})
set(TARNWICK_CROSS_ROOT /usr/${TARNWICK_CROSS_TRIPLET})
list(APPEND CMAKE_FIND_ROOT_PATH ${TARNWICK_CROSS_ROOT})
list(REMOVE_DUPLICATES CMAKE_FIND_ROOT_PATH)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
if(DEFINED TARNWICK_CROSS_LINK_FLAGS)
  set(CMAKE_EXE_LINKER_FLAGS_INIT "${TARNWICK_CROSS_LINK_FLAGS}")
  set(CMAKE_SHARED_LINKER_FLAGS_INIT "${TARNWICK_CROSS_LINK_FLAGS}")
endif()
# The emulator by its path (TARNWICK_CROSS_QEMU_PROGRAM); by its name where
# none is found, so that the tests fail to start with that name.
if(NOT TARNWICK_CROSS_QEMU STREQUAL "NONE")
  include(${CMAKE_CURRENT_LIST_DIR}/Qemu.cmake)
  tarnwick_qemu(TARNWICK_CROSS_QEMU_PROGRAM ${TARNWICK_CROSS_QEMU})
  if(NOT TARNWICK_CROSS_QEMU_PROGRAM)
    set(TARNWICK_CROSS_QEMU_PROGRAM ${TARNWICK_CROSS_QEMU})
  endif()
  set(CMAKE_CROSSCOMPILING_EMULATOR
    ${TARNWICK_CROSS_QEMU_PROGRAM} -L ${TARNWICK_CROSS_ROOT} ${TARNWICK_CROSS_QEMU_FLAGS})
endif()
