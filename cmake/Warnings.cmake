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
# the programs and the library, where the caller's flags bring none of
# their own.  A packager's flags (dpkg-buildflags, a distribution's
# %optflags) decide alone: where CFLAGS, CXXFLAGS, CPPFLAGS or LDFLAGS name
# any of the features below, TARNWICK_HARDENING defaults to OFF; and even
# when it is asked for, a feature the caller's flags or the compiler set
# already is not added again, so that _FORTIFY_SOURCE is never defined
# twice (a second definition would warn, and the later one win).
set(tarnwick_caller_flags "${CMAKE_C_FLAGS} ${CMAKE_CXX_FLAGS} $ENV{CPPFLAGS} \
${CMAKE_EXE_LINKER_FLAGS} ${CMAKE_SHARED_LINKER_FLAGS}")
set(tarnwick_feature_stack_protector "-f(no-)?stack-protector")
set(tarnwick_feature_fortify "_FORTIFY_SOURCE")
set(tarnwick_feature_relro "z[ ,]?(no)?relro")
set(tarnwick_feature_now "z[ ,]?(now|lazy)")
set(tarnwick_hardening_default ON)
foreach(feature IN ITEMS stack_protector fortify relro now)
  if(tarnwick_caller_flags MATCHES "${tarnwick_feature_${feature}}")
    set(tarnwick_hardening_default OFF)
  endif()
endforeach()
if(tarnwick_caller_flags MATCHES "sanitize")
  set(tarnwick_hardening_default OFF)
endif()
option(TARNWICK_HARDENING
  "Add stack protector, _FORTIFY_SOURCE=2 and -z relro,now where the build's own flags have none"
  ${tarnwick_hardening_default})
# A compiler that defines _FORTIFY_SOURCE itself (some distributions'
# GCC) gets no second definition either.
include(CheckCSourceCompiles)
check_c_source_compiles([[
#ifdef _FORTIFY_SOURCE
#error predefined
#endif
int main(void) { return 0; }
]] TARNWICK_FORTIFY_NOT_PREDEFINED)

add_library(tarnwick_hardening INTERFACE)
if(TARNWICK_HARDENING)
  if(NOT tarnwick_caller_flags MATCHES "${tarnwick_feature_fortify}" AND TARNWICK_FORTIFY_NOT_PREDEFINED)
    target_compile_options(tarnwick_hardening INTERFACE $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
  endif()
  if(NOT tarnwick_caller_flags MATCHES "${tarnwick_feature_stack_protector}")
    target_compile_options(tarnwick_hardening INTERFACE -fstack-protector-strong)
  endif()
  if(NOT tarnwick_caller_flags MATCHES "${tarnwick_feature_relro}")
    target_link_options(tarnwick_hardening INTERFACE LINKER:-z,relro)
  endif()
  if(NOT tarnwick_caller_flags MATCHES "${tarnwick_feature_now}")
    target_link_options(tarnwick_hardening INTERFACE LINKER:-z,now)
  endif()
endif()
# The compiler's runtime linked in: on some targets (32-bit ARM's
# unwinding tables and 64-bit division) the programs would otherwise need
# libgcc_s, and their packages more than the C library.  They use nothing
# of the C++ runtime, so this is their only unwinder.  Not a hardening
# flag: it stays in packagers' builds too, so that their packages depend
# on what the project's own do, unless their LDFLAGS choose the runtime
# (-static-libgcc or -shared-libgcc) or TARNWICK_STATIC_LIBGCC is off.
option(TARNWICK_STATIC_LIBGCC "Link the compiler's runtime (libgcc) statically into the programs and library" ON)
if(TARNWICK_STATIC_LIBGCC AND NOT tarnwick_caller_flags MATCHES "-(static|shared)-libgcc"
   AND NOT tarnwick_caller_flags MATCHES "sanitize")
  target_link_options(tarnwick_hardening INTERFACE -static-libgcc)
endif()
