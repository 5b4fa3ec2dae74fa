# 64-bit file offsets for every object of the project, on every target:
# on 32-bit systems the C library's file functions (fopen, fstat, lseek,
# ...) otherwise take 32-bit offsets and fail on files of 2 GiB or more
# with EOVERFLOW.  64-bit time as well where the C library has it (glibc
# 2.34 and later), as Debian's own 32-bit ARM builds are made.  On 64-bit
# systems both are what the C library does anyway.  The digest library's
# interface holds no off_t or time_t, so its ABI is the same either way.
include(CheckCSourceCompiles)
add_compile_definitions(_FILE_OFFSET_BITS=64)
set(CMAKE_REQUIRED_DEFINITIONS -D_FILE_OFFSET_BITS=64 -D_TIME_BITS=64)
check_c_source_compiles([[
#include <time.h>
_Static_assert(sizeof(time_t) == 8, "time_t is narrower than 64 bits");
int main(void) { return 0; }
]] TARNWICK_HAVE_TIME_BITS_64)
unset(CMAKE_REQUIRED_DEFINITIONS)
if(TARNWICK_HAVE_TIME_BITS_64)
  add_compile_definitions(_TIME_BITS=64)
endif()
# Every translation unit starts with a check that off_t has 64 bits, so a
# target built without the definition above fails to compile.
add_compile_options("SHELL:-include ${CMAKE_CURRENT_LIST_DIR}/file_offsets.h")
