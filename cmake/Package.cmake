# Install rules for the targets and the Debian packages; included after the
# targets are defined (see Install.cmake for the directories).
#
# Three components, packaged the way Debian splits a library:
#   tools  -> tarnwick            the two programs and their manual pages
#   lib    -> libtarn-sealsum1    the shared library libtarn_sealsum.so.1
#   dev    -> libtarn-sealsum-dev header, static library, .so link, CMake
#                                 package, pkg-config file, man(3) pages

install(TARGETS sealsum treelens RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
install(TARGETS tarn_sealsum_shared EXPORT TarnwickTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT lib NAMELINK_COMPONENT dev)
install(TARGETS tarn_sealsum EXPORT TarnwickTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)
# The archive's objects carry debugging information (for the ABI check);
# a stripped install (cpack, cmake --install --strip) drops it, as Debian
# does for static libraries.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-debug --enable-deterministic-archives
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:tarn_sealsum>\"
      COMMAND_ERROR_IS_FATAL ANY)
  endif()" COMPONENT dev)

set(tarnwick_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Tarnwick)
install(EXPORT TarnwickTargets NAMESPACE Tarnwick:: DESTINATION ${tarnwick_cmake_dir} COMPONENT dev)
configure_package_config_file(cmake/TarnwickConfig.cmake.in
  ${PROJECT_BINARY_DIR}/TarnwickConfig.cmake INSTALL_DESTINATION ${tarnwick_cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/TarnwickConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/TarnwickConfig.cmake
  ${PROJECT_BINARY_DIR}/TarnwickConfigVersion.cmake DESTINATION ${tarnwick_cmake_dir} COMPONENT dev)

# The .pc file: where it is installed under /usr, as in the Debian
# packages, it names /usr paths as Debian's own do, which pkg-config
# recognises as the system's and leaves off the command lines; anywhere
# else it finds its prefix from where it lies, so an installed tree can be
# moved.  CPack installs a package's files with the prefix /usr into a
# staging folder (DESTDIR), so the packages get the first form.
file(RELATIVE_PATH PC_PREFIX_FROM_PCDIR "/p/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/p")
string(REGEX REPLACE "/$" "" PC_PREFIX_FROM_PCDIR "${PC_PREFIX_FROM_PCDIR}")
set(PC_PREFIX "\${pcfiledir}/${PC_PREFIX_FROM_PCDIR}")
configure_file(cmake/tarn_sealsum.pc.in ${PROJECT_BINARY_DIR}/pkgconfig/relocatable/tarn_sealsum.pc @ONLY)
set(PC_PREFIX /usr)
configure_file(cmake/tarn_sealsum.pc.in ${PROJECT_BINARY_DIR}/pkgconfig/usr/tarn_sealsum.pc @ONLY)
install(CODE "
  if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
    set(tarnwick_pc_form usr)
  else()
    set(tarnwick_pc_form relocatable)
  endif()
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig\" TYPE FILE
    FILES \"${PROJECT_BINARY_DIR}/pkgconfig/\${tarnwick_pc_form}/tarn_sealsum.pc\")" COMPONENT dev)

# Manual pages as they are written, each function of the digest interface
# a link to the one page in section 3.  Compressing them is the
# packager's step (dh_compress); for CPack's own packages
# cmake/debian/PackageDocs.cmake.in does it.
install(FILES doc/sealsum.1 doc/treelens.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
install(FILES doc/tarn_sealsum.3 DESTINATION ${CMAKE_INSTALL_MANDIR}/man3 COMPONENT dev)
set(man_links ${PROJECT_BINARY_DIR}/man)
file(MAKE_DIRECTORY ${man_links})
foreach(fn IN ITEMS _tarn_sealsum_new _tarn_sealsum_update _tarn_sealsum_finalize
    _tarn_sealsum_release _tarn_sealsum_file)
  file(CREATE_LINK tarn_sealsum.3 ${man_links}/${fn}.3 SYMBOLIC)
  install(FILES ${man_links}/${fn}.3 DESTINATION ${CMAKE_INSTALL_MANDIR}/man3 COMPONENT dev)
endforeach()

# The packages' names, as Debian splits a library.
set(deb_tools_package tarnwick)
set(deb_lib_package libtarn-sealsum${PROJECT_VERSION_MAJOR})
set(deb_dev_package libtarn-sealsum-dev)
# Each package's documents in its own folder (copyright, changelog.gz,
# NEWS.gz) are the package's, not the installation's: cpack adds them
# to the files it has installed for each package, with the manual pages
# compressed (CPACK_PRE_BUILD_SCRIPTS), as dh_installdocs,
# dh_installchangelogs and dh_compress do for debian/.
# The copyright file is the source's debian/copyright as it stands, the
# one inventory of who holds what and under which licence (the paragraphs
# on test data come along, as Debian's own packages ship their source's).
configure_file(debian/copyright ${PROJECT_BINARY_DIR}/debian/copyright COPYONLY)
configure_file(cmake/debian/PackageDocs.cmake.in ${PROJECT_BINARY_DIR}/debian/PackageDocs.cmake @ONLY)
list(APPEND CPACK_PRE_BUILD_SCRIPTS ${PROJECT_BINARY_DIR}/debian/PackageDocs.cmake)

# ---- Debian packages -----------------------------------------------------------
set(CPACK_PACKAGE_NAME tarnwick)
set(CPACK_PACKAGE_VENDOR "The Tarnwick developers")
set(CPACK_PACKAGE_CONTACT "The Tarnwick developers <${TARNWICK_BUG_REPORT_ADDRESS}>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL tools lib dev)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://tarnwick.org/")
set(CPACK_DEBIAN_PACKAGE_SOURCE ${deb_tools_package})
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# CPack's own dependency step runs the host's dpkg-shlibdeps, which cannot
# resolve a foreign architecture's libraries, and with it CPack would add
# maintainer scripts that call ldconfig.  Both are done here instead:
# cmake/debian/DebianDepends.cmake.in runs dpkg-shlibdeps for the target when cpack
# starts, and the library's package carries its shlibs, symbols and
# ldconfig trigger as control files.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)

# The target's Debian architecture (amd64, arm64, s390x, ...), from its
# multiarch triplet.
find_program(DPKG_ARCHITECTURE dpkg-architecture)
set(TARNWICK_DEB_ARCH "")
if(DPKG_ARCHITECTURE AND CMAKE_LIBRARY_ARCHITECTURE)
  execute_process(COMMAND ${DPKG_ARCHITECTURE} -t ${CMAKE_LIBRARY_ARCHITECTURE} -qDEB_HOST_ARCH
    OUTPUT_VARIABLE TARNWICK_DEB_ARCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${TARNWICK_DEB_ARCH})

# Each description's first line is its package's synopsis; an empty
# common summary keeps CPack from putting the project's before it.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME ${deb_tools_package})
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_TOOLS_DESCRIPTION
  "HMAC-SHA-256 of files, and an S-expression hex inspector
sealsum computes HMAC-SHA-256 of files or standard input under a key
given on the command line, after a known-answer self-test.
treelens hex-dumps its input with running offsets while scanning it as
S-expression text, pointing a caret at every syntax error.
Both programs have the digest library linked in and need only the C
library.")

set(CPACK_DEBIAN_LIB_PACKAGE_NAME ${deb_lib_package})
set(CPACK_DEBIAN_LIB_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_LIB_DESCRIPTION
  "SHA-256 and HMAC-SHA-256 digest library of the Tarnwick tools
libtarn_sealsum computes SHA-256 digests and HMAC-SHA-256 codes of data
given in pieces of any size, or of whole files, through a C interface of
five functions.  It needs only the C library.
This package holds the shared library.")
set(CPACK_DEBIAN_LIB_PACKAGE_CONTROL_EXTRA
  ${PROJECT_SOURCE_DIR}/cmake/debian/shlibs
  ${PROJECT_SOURCE_DIR}/cmake/debian/symbols
  ${PROJECT_SOURCE_DIR}/cmake/debian/triggers)

set(CPACK_DEBIAN_DEV_PACKAGE_NAME ${deb_dev_package})
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "${deb_lib_package} (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_DEV_DESCRIPTION
  "SHA-256 and HMAC-SHA-256 digest library of the Tarnwick tools (development)
libtarn_sealsum computes SHA-256 digests and HMAC-SHA-256 codes of data
given in pieces of any size, or of whole files, through a C interface of
five functions.  It needs only the C library.
This package holds the C header, the static library, the link to the
shared library, the CMake package (find_package(Tarnwick)), the
pkg-config file (tarn_sealsum) and the manual pages.")

# The ELF files whose library dependencies decide each package's Depends,
# given to the script that cpack reads when it starts.
set(TARNWICK_DEB_TOOLS_FILES "$<TARGET_FILE:sealsum>;$<TARGET_FILE:treelens>")
set(TARNWICK_DEB_LIB_FILES "$<TARGET_FILE:tarn_sealsum_shared>")
# In a cross build, the target's own libraries (the C library) lie under
# the toolchain's root folders.
set(TARNWICK_DEB_LIBDIRS)
if(CMAKE_CROSSCOMPILING)
  foreach(root IN LISTS CMAKE_SYSROOT CMAKE_FIND_ROOT_PATH)
    foreach(sub lib usr/lib lib/${CMAKE_LIBRARY_ARCHITECTURE} usr/lib/${CMAKE_LIBRARY_ARCHITECTURE})
      if(IS_DIRECTORY ${root}/${sub})
        list(APPEND TARNWICK_DEB_LIBDIRS ${root}/${sub})
      endif()
    endforeach()
  endforeach()
endif()
# The GNU triplet that names the target's binutils (i686-linux-gnu-objdump
# for i386, whose multiarch folder is i386-linux-gnu).
if(DEFINED TARNWICK_CROSS_TRIPLET)
  set(TARNWICK_TOOL_TRIPLET ${TARNWICK_CROSS_TRIPLET})
else()
  set(TARNWICK_TOOL_TRIPLET ${CMAKE_LIBRARY_ARCHITECTURE})
endif()
configure_file(cmake/debian/DebianDepends.cmake.in ${PROJECT_BINARY_DIR}/debian/DebianDepends.cmake.in
  @ONLY)
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/CPackDebianDepends.cmake
  INPUT ${PROJECT_BINARY_DIR}/debian/DebianDepends.cmake.in)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackDebianDepends.cmake)
include(cmake/debian/MultiArch.cmake)
include(CPack)
