# Every Debian architecture's engine table for the docs check
# (tests/digest_docs_test.cpp), whatever this build's own architecture:
# src/sealsum/engine.h preprocessed by this build's C++ compiler with its
# own predefined macros dropped (-undef) and those of ARCH.macros in their
# place, into OUTPUT_DIR/ARCH.ii.  Only the preprocessor runs, so the
# system headers that the module's headers include are empty stand-ins;
# the table's rows need none of their declarations.
#
#   cmake -DCXX=compiler -DHEADER_DIR=src/sealsum -DMACROS_DIR=tests/engine_tables
#         -DOUTPUT_DIR=dir -DARCHES="amd64;arm64;..." -P preprocess.cmake
foreach(var CXX HEADER_DIR MACROS_DIR OUTPUT_DIR ARCHES)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "preprocess.cmake: ${var} not given")
  endif()
endforeach()

set(stubs ${OUTPUT_DIR}/stubs)
file(REMOVE_RECURSE ${stubs})
file(MAKE_DIRECTORY ${stubs})
file(GLOB headers ${HEADER_DIR}/*.h)
foreach(header ${headers})
  file(STRINGS ${header} includes REGEX "^[ \t]*#[ \t]*include[ \t]*<[^>]+>")
  foreach(line ${includes})
    string(REGEX REPLACE "^[^<]*<([^>]+)>.*$" "\\1" name "${line}")
    get_filename_component(folder ${stubs}/${name} DIRECTORY)
    file(MAKE_DIRECTORY ${folder})
    file(WRITE ${stubs}/${name} "")
  endforeach()
endforeach()

foreach(arch ${ARCHES})
  execute_process(
    COMMAND ${CXX} -E -P -undef -nostdinc -x c++ -I ${stubs} -I ${HEADER_DIR}
      -include ${MACROS_DIR}/${arch}.macros ${HEADER_DIR}/engine.h -o ${OUTPUT_DIR}/${arch}.ii
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "preprocessing engine.h for ${arch} failed")
  endif()
endforeach()
