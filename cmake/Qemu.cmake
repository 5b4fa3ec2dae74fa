# The qemu-user emulators that the cross builds' suites and the CPU-model
# runs use.  One emulator serves them all: Debian 13's qemu-user (10.0),
# which .ci/fetch-qemu downloads and unpacks into build/qemu/bin of the
# source tree without installing anything; Debian 12's (7.2) emulates no
# x86 SHA extensions.  Included by the cross toolchain files
# (cross-debian.cmake) and by tests/CMakeLists.txt.
#
# tarnwick_qemu(VAR PROGRAM) sets VAR to the emulator PROGRAM (qemu-aarch64,
# say), the first of:
#   - TARNWICK_QEMU_DIR/PROGRAM, where that variable is given (configure
#     with -DTARNWICK_QEMU_DIR=DIR); DIR without PROGRAM is an error;
#   - build/qemu/bin/PROGRAM of the source tree, where .ci/fetch-qemu put it;
#   - PROGRAM on PATH;
# else PROGRAM-NOTFOUND.  Nothing is cached: a build configured again
# after .ci/fetch-qemu takes the fetched emulator.
#
# tarnwick_qemu_version(VAR EMULATOR) sets VAR to the emulator's version
# ("10.0.13"), or to "" where it reports none.
include_guard(GLOBAL)

get_filename_component(tarnwick_fetched_qemu_dir "${CMAKE_CURRENT_LIST_DIR}/../build/qemu/bin" ABSOLUTE)

function(tarnwick_qemu var program)
  if(TARNWICK_QEMU_DIR)
    if(NOT EXISTS "${TARNWICK_QEMU_DIR}/${program}")
      message(FATAL_ERROR "TARNWICK_QEMU_DIR is ${TARNWICK_QEMU_DIR}, which has no ${program} "
        "(.ci/fetch-qemu DEST fetches Debian 13's emulators into DEST/bin)")
    endif()
    set(tarnwick_qemu_found "${TARNWICK_QEMU_DIR}/${program}")
  elseif(EXISTS "${tarnwick_fetched_qemu_dir}/${program}")
    set(tarnwick_qemu_found "${tarnwick_fetched_qemu_dir}/${program}")
  else()
    unset(tarnwick_qemu_found)
    find_program(tarnwick_qemu_found ${program} NO_CACHE)
  endif()
  set(${var} "${tarnwick_qemu_found}" PARENT_SCOPE)
endfunction()

function(tarnwick_qemu_version var emulator)
  execute_process(COMMAND ${emulator} --version OUTPUT_VARIABLE out ERROR_QUIET RESULT_VARIABLE rc)
  set(version "")
  if(rc EQUAL 0 AND out MATCHES "version ([0-9]+\\.[0-9]+(\\.[0-9]+)?)")
    set(version "${CMAKE_MATCH_1}")
  endif()
  set(${var} "${version}" PARENT_SCOPE)
endfunction()
