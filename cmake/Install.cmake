# Installation: the two programs, the digest library with its header, a
# CMake package (find_package(Tarnwick CONFIG) gives Tarnwick::sealsum), a
# pkg-config file, the manual pages, and a Debian package through CPack.
# On multiarch systems (Debian) the library, its CMake package and its .pc
# file go to the architecture's directory, where cross builds find them.
if(CMAKE_LIBRARY_ARCHITECTURE AND NOT DEFINED CACHE{CMAKE_INSTALL_LIBDIR})
  set(CMAKE_INSTALL_LIBDIR "lib/${CMAKE_LIBRARY_ARCHITECTURE}" CACHE PATH "Object code libraries (LIBDIR)")
endif()
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

