# Install rules for the targets; included after the targets are defined
# (see Install.cmake for the directories).  GNUInstallDirs' folders may be
# given relative to the prefix (its default) or absolute (as NixOS and
# some RPM builds give them); each lands where it is named.
#
# Three components, as debian/ splits them into packages:
#   tools  -> tarnwick            the two programs and their manual pages
#   lib    -> libtarn-sealsum1    the shared library libtarn_sealsum.so.1
#   dev    -> libtarn-sealsum-dev header, static library, .so link, CMake
#                                 package, pkg-config file, man(3) pages

# With TARNWICK_INSTALL (a subproject's only when asked for); the
# programs and their pages with TARNWICK_TOOLS as well.
if(TARNWICK_TOOLS)
  install(TARGETS tarnwick_sealsum tarnwick_treelens RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
endif()
if(TARGET tarnwick_sealsum_shared)
  install(TARGETS tarnwick_sealsum_shared EXPORT TarnwickTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT lib NAMELINK_COMPONENT dev)
endif()
install(TARGETS tarnwick_sealsum_static EXPORT TarnwickTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)
# The archive's objects carry debugging information (for the ABI check);
# a stripped install (cmake --install --strip) drops it, as Debian's
# dh_strip does for static libraries, and with it the intermediate code
# that GCC's -flto puts beside the machine code, which names debugging
# information the strip removes (a program linked with it fails with
# "undefined reference to 'sha256.cpp.ed0e0c55'" in .debug_info) and
# serves the compiler version that made it alone.  The machine code is
# there whatever the flags (src/sealsum/CMakeLists.txt).
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    set(tarnwick_archive \"${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:tarnwick_sealsum_static>\")
    if(NOT IS_ABSOLUTE \"\${tarnwick_archive}\")
      set(tarnwick_archive \"\${CMAKE_INSTALL_PREFIX}/\${tarnwick_archive}\")
    endif()
    execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-debug --enable-deterministic-archives
      -R .gnu.lto_* -R .gnu.debuglto_* -N __gnu_lto_slim -N __gnu_lto_v1
      \"\$ENV{DESTDIR}\${tarnwick_archive}\" COMMAND_ERROR_IS_FATAL ANY)
  endif()" COMPONENT dev)

set(tarnwick_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Tarnwick)
install(EXPORT TarnwickTargets NAMESPACE Tarnwick:: DESTINATION ${tarnwick_cmake_dir} COMPONENT dev)
configure_package_config_file(cmake/TarnwickConfig.cmake.in
  ${PROJECT_BINARY_DIR}/TarnwickConfig.cmake INSTALL_DESTINATION ${tarnwick_cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/TarnwickConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/TarnwickConfig.cmake
  ${PROJECT_BINARY_DIR}/TarnwickConfigVersion.cmake DESTINATION ${tarnwick_cmake_dir} COMPONENT dev)

# The .pc file is written when it is installed, for the prefix it is
# installed under (cmake --install --prefix may change it):
# cmake/InstallPkgConfig.cmake says what it names.
install(CODE "
  set(tarnwick_pc_template \"${PROJECT_SOURCE_DIR}/cmake/tarn_sealsum.pc.in\")
  set(tarnwick_pc_work \"${PROJECT_BINARY_DIR}/pkgconfig\")
  set(tarnwick_pc_version \"${PROJECT_VERSION}\")
  set(tarnwick_pc_libdir \"${CMAKE_INSTALL_LIBDIR}\")
  set(tarnwick_pc_includedir \"${CMAKE_INSTALL_INCLUDEDIR}\")
  include(\"${PROJECT_SOURCE_DIR}/cmake/InstallPkgConfig.cmake\")" COMPONENT dev)

# Manual pages as they are written, each function of the digest interface
# a link to the one page in section 3.  Compressing them is the
# packager's step (dh_compress).
if(TARNWICK_TOOLS)
  install(FILES doc/sealsum.1 doc/treelens.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
endif()
install(FILES doc/tarn_sealsum.3 DESTINATION ${CMAKE_INSTALL_MANDIR}/man3 COMPONENT dev)
set(man_links ${PROJECT_BINARY_DIR}/man)
file(MAKE_DIRECTORY ${man_links})
foreach(fn IN ITEMS _tarn_sealsum_new _tarn_sealsum_update _tarn_sealsum_finalize
    _tarn_sealsum_release _tarn_sealsum_file)
  file(CREATE_LINK tarn_sealsum.3 ${man_links}/${fn}.3 SYMBOLIC)
  install(FILES ${man_links}/${fn}.3 DESTINATION ${CMAKE_INSTALL_MANDIR}/man3 COMPONENT dev)
endforeach()
