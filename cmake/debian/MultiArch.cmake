# The Multi-Arch field of each Debian package, which CPack has no
# variable for.  The library and its development files install side by
# side for several architectures (libtarn-sealsum1:amd64 with
# libtarn-sealsum1:i386): "same", which needs every file they share
# between architectures to be byte for byte the same, and everything
# else under /usr/lib/<triplet>.  The programs are one architecture's at
# a time and serve any: "foreign".
#
# cpack writes the field into the control files of the packages it has
# made, before it copies them out (CPACK_POST_BUILD_SCRIPTS), with
# control_field.py, which changes nothing else in them; included from
# Package.cmake before CPack, with the deb_*_package names set.
set(TARNWICK_DEB_MULTI_ARCH
  ${deb_tools_package}=foreign ${deb_lib_package}=same ${deb_dev_package}=same)
configure_file(${CMAKE_CURRENT_LIST_DIR}/MultiArchPostBuild.cmake.in
  ${PROJECT_BINARY_DIR}/debian/MultiArchPostBuild.cmake @ONLY)
list(APPEND CPACK_POST_BUILD_SCRIPTS ${PROJECT_BINARY_DIR}/debian/MultiArchPostBuild.cmake)
