# Every test without a TIMEOUT of its own fails after this many seconds,
# in a plain ctest run as in the presets' (ctest reads it from
# DartConfiguration.tcl; `ctest --timeout N` sets another): a test that
# hangs fails instead of holding up the suite.  The slowest of them,
# Display.OffsetsPastFourGibibytes, takes 6 s in the release build, 9 s
# in i386's and 35 s unoptimised; under qemu-user (10 to 40 times slower;
# the presets leave the largest inputs out) 7 s for armel.  Emulated and
# sanitizer builds get five times as long.  In a subproject's suite the
# parent's ctest settings hold (its include(CTest) writes that file).
set(TARNWICK_TEST_TIMEOUT 120 CACHE STRING "Seconds before ctest stops a test without a TIMEOUT")
set(test_timeout ${TARNWICK_TEST_TIMEOUT})
if(CMAKE_CROSSCOMPILING_EMULATOR OR CMAKE_CXX_FLAGS MATCHES "sanitize")
  math(EXPR test_timeout "${test_timeout} * 5")
endif()
if(PROJECT_IS_TOP_LEVEL)
  file(WRITE ${PROJECT_BINARY_DIR}/DartConfiguration.tcl "TimeOut: ${test_timeout}\n")
endif()
