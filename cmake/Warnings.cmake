# One interface target that carries the project's warning set, so every
# target of ours opts in with a single target_link_libraries line.
add_library(tarnwick_warnings INTERFACE)
target_compile_options(tarnwick_warnings INTERFACE
  -Wall -Wextra -Wpedantic
  -Wshadow -Wconversion -Wsign-conversion
  -Wcast-qual -Wformat=2 -Wundef
  -Wmissing-declarations
  $<$<COMPILE_LANGUAGE:CXX>:-Wold-style-cast -Woverloaded-virtual -Wnon-virtual-dtor>
  $<$<COMPILE_LANGUAGE:C>:-Wstrict-prototypes -Wmissing-prototypes>
  $<$<CXX_COMPILER_ID:GNU>:-Wduplicated-cond -Wlogical-op>
  $<$<BOOL:${TARNWICK_WERROR}>:-Werror>)

# The hardening Debian builds its packages with, for optimised builds of
# the programs and the library.
add_library(tarnwick_hardening INTERFACE)
if(NOT CMAKE_CXX_FLAGS MATCHES "sanitize")
  target_compile_options(tarnwick_hardening INTERFACE
    $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>
    -fstack-protector-strong)
  target_link_options(tarnwick_hardening INTERFACE LINKER:-z,relro LINKER:-z,now)
  # The compiler's runtime linked in: on some targets (32-bit ARM's
  # unwinding tables and 64-bit division) the programs would otherwise
  # need libgcc_s, and their package more than the C library.  They use
  # nothing of the C++ runtime, so this is their only unwinder.
  target_link_options(tarnwick_hardening INTERFACE -static-libgcc)
endif()
