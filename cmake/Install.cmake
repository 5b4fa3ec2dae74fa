# Installation: the two programs, the digest library (shared and static)
# with its header, a CMake package (find_package(Tarnwick CONFIG) gives
# Tarnwick::sealsum, the shared library, and Tarnwick::sealsum_static), a
# pkg-config file and the manual pages; the rules are in InstallRules.cmake,
# the Debian packages in debian/.
# On multiarch systems (Debian) the library, its CMake package and its .pc
# file go to the architecture's directory, where cross builds find them.
# A subproject's go where the parent's GNUInstallDirs says, and only when
# it asks for them (TARNWICK_INSTALL).
if(TARNWICK_INSTALL)
  if(PROJECT_IS_TOP_LEVEL AND CMAKE_LIBRARY_ARCHITECTURE AND NOT DEFINED CACHE{CMAKE_INSTALL_LIBDIR})
    set(CMAKE_INSTALL_LIBDIR "lib/${CMAKE_LIBRARY_ARCHITECTURE}" CACHE PATH "Object code libraries (LIBDIR)")
  endif()
  include(GNUInstallDirs)
  include(CMakePackageConfigHelpers)
endif()


# No folder names in the objects (debugging information, __FILE__): builds
# of one tree in different folders give the same programs and packages.
# The build folder is named last, so that it wins where it lies inside the
# source tree.
set(tarnwick_prefix_maps -ffile-prefix-map=${PROJECT_SOURCE_DIR}=. -ffile-prefix-map=${PROJECT_BINARY_DIR}=.)
add_compile_options(${tarnwick_prefix_maps})
# Under GCC's link-time optimisation the programs and the shared library
# are compiled again when they are linked, and that compile takes the
# maps from the link's command line alone: without them there, the
# link's folder is the DW_AT_comp_dir of their debugging information.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_link_options(${tarnwick_prefix_maps})
endif()
