# Every target of the project is named tarnwick_<name>, so that none can
# clash with a target of a project that takes this one in
# (add_subdirectory, FetchContent); the Tarnwick:: aliases are its public
# names.  A program keeps the file name <name>, as the commands in README
# and HACKING give it (build/<preset>/src/sealsum/sealsum,
# build/<preset>/tests/digest_test).
function(tarnwick_add_executable name)
  add_executable(tarnwick_${name} ${ARGN})
  set_target_properties(tarnwick_${name} PROPERTIES OUTPUT_NAME ${name})
endfunction()
