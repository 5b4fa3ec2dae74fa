# Install rules for the targets and the Debian package; included after the
# targets are defined (see Install.cmake for the directories).

install(TARGETS sealsum treelens RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS tarn_sealsum EXPORT TarnwickTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

set(tarnwick_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Tarnwick)
install(EXPORT TarnwickTargets NAMESPACE Tarnwick:: DESTINATION ${tarnwick_cmake_dir})
configure_package_config_file(cmake/TarnwickConfig.cmake.in
  ${PROJECT_BINARY_DIR}/TarnwickConfig.cmake INSTALL_DESTINATION ${tarnwick_cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/TarnwickConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/TarnwickConfig.cmake
  ${PROJECT_BINARY_DIR}/TarnwickConfigVersion.cmake DESTINATION ${tarnwick_cmake_dir})

# The .pc file finds its prefix from where it lies, so an installed tree
# can be moved.
file(RELATIVE_PATH PC_PREFIX_FROM_PCDIR "/p/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/p")
string(REGEX REPLACE "/$" "" PC_PREFIX_FROM_PCDIR "${PC_PREFIX_FROM_PCDIR}")
configure_file(cmake/tarn_sealsum.pc.in ${PROJECT_BINARY_DIR}/tarn_sealsum.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/tarn_sealsum.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# Manual pages, compressed as Debian wants them; every function of the
# digest interface leads to the one page in section 3.
set(man_pages doc/sealsum.1 doc/treelens.1 doc/tarn_sealsum.3)
set(man_functions _tarn_sealsum_new _tarn_sealsum_update _tarn_sealsum_finalize
  _tarn_sealsum_release _tarn_sealsum_file)
find_program(GZIP gzip)
set(man_out ${PROJECT_BINARY_DIR}/man)
set(man_outputs)
foreach(page IN LISTS man_pages)
  get_filename_component(name ${page} NAME)
  string(REGEX REPLACE ".*\\." "" section ${name})
  add_custom_command(OUTPUT ${man_out}/${name}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${man_out}
    COMMAND ${GZIP} -n -9 -c ${PROJECT_SOURCE_DIR}/${page} > ${man_out}/${name}.gz
    DEPENDS ${PROJECT_SOURCE_DIR}/${page} VERBATIM)
  list(APPEND man_outputs ${man_out}/${name}.gz)
  install(FILES ${man_out}/${name}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()
foreach(fn IN LISTS man_functions)
  add_custom_command(OUTPUT ${man_out}/${fn}.3.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${man_out}
    COMMAND sh -c "echo '.so man3/tarn_sealsum.3' | ${GZIP} -n -9 -c > ${man_out}/${fn}.3.gz"
    VERBATIM)
  list(APPEND man_outputs ${man_out}/${fn}.3.gz)
  install(FILES ${man_out}/${fn}.3.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man3)
endforeach()
add_custom_target(man_pages ALL DEPENDS ${man_outputs})

# Debian's documentation files for the package.
set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/tarnwick)
configure_file(cmake/copyright.in ${PROJECT_BINARY_DIR}/debian/copyright @ONLY)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/debian/changelog.gz
  COMMAND ${GZIP} -n -9 -c ${PROJECT_SOURCE_DIR}/cmake/changelog > ${PROJECT_BINARY_DIR}/debian/changelog.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/cmake/changelog VERBATIM)
add_custom_target(debian_docs ALL DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog.gz)
install(FILES ${PROJECT_BINARY_DIR}/debian/copyright ${PROJECT_BINARY_DIR}/debian/changelog.gz
  DESTINATION ${doc_dir})

# ---- Debian package ------------------------------------------------------------
set(CPACK_PACKAGE_NAME tarnwick)
set(CPACK_PACKAGE_VENDOR "The Tarnwick developers")
set(CPACK_PACKAGE_CONTACT "The Tarnwick developers <${TARNWICK_BUG_REPORT_ADDRESS}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "HMAC-SHA-256 of files, and an S-expression hex inspector")
set(CPACK_PACKAGE_DESCRIPTION
  "sealsum computes HMAC-SHA-256 of files or standard input under a key\n\
given on the command line, after a known-answer self-test.\n\
treelens hex-dumps its input with running offsets while scanning it as\n\
S-expression text, pointing a caret at every syntax error.\n\
The package also holds the digest library sealsum links, with its C\n\
header, a CMake package and a pkg-config file.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://tarnwick.org/")
include(CPack)
