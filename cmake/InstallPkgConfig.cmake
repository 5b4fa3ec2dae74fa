# Writes and installs tarn_sealsum.pc; run by cmake --install (see
# InstallRules.cmake), with CMAKE_INSTALL_PREFIX the installation's
# prefix and these set:
#   tarnwick_pc_template    cmake/tarn_sealsum.pc.in
#   tarnwick_pc_work        a folder of the build to write the file in
#   tarnwick_pc_version     the project's version
#   tarnwick_pc_libdir      CMAKE_INSTALL_LIBDIR, relative or absolute
#   tarnwick_pc_includedir  CMAKE_INSTALL_INCLUDEDIR, relative or absolute
#
# The file lies in LIBDIR/pkgconfig.  A folder given absolute is named as
# it is.  A relative one lies under the prefix: under /usr (the Debian
# packages) the file names /usr paths, as Debian's own do, which
# pkg-config recognises as the system's and leaves off the command lines;
# under any other prefix it is found from where the file lies
# (${pcfiledir}), so that an installed tree can be moved, as long as the
# file itself lies under the prefix.
foreach(dir IN ITEMS libdir includedir)
  if(IS_ABSOLUTE "${tarnwick_pc_${dir}}")
    set(tarnwick_pc_full_${dir} "${tarnwick_pc_${dir}}")
  else()
    set(tarnwick_pc_full_${dir} "${CMAKE_INSTALL_PREFIX}/${tarnwick_pc_${dir}}")
  endif()
endforeach()
set(tarnwick_pc_dir "${tarnwick_pc_full_libdir}/pkgconfig")

if(CMAKE_INSTALL_PREFIX STREQUAL "/usr" OR IS_ABSOLUTE "${tarnwick_pc_libdir}")
  set(PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH tarnwick_pc_up "/p/${tarnwick_pc_libdir}/pkgconfig" "/p")
  string(REGEX REPLACE "/$" "" tarnwick_pc_up "${tarnwick_pc_up}")
  set(PC_PREFIX "\${pcfiledir}/${tarnwick_pc_up}")
endif()
foreach(dir IN ITEMS libdir includedir)
  string(TOUPPER "${dir}" upper)
  if(IS_ABSOLUTE "${tarnwick_pc_${dir}}")
    set(PC_${upper} "${tarnwick_pc_${dir}}")
  else()
    set(PC_${upper} "\${prefix}/${tarnwick_pc_${dir}}")
  endif()
endforeach()
set(PROJECT_VERSION "${tarnwick_pc_version}")
configure_file("${tarnwick_pc_template}" "${tarnwick_pc_work}/tarn_sealsum.pc" @ONLY)
file(INSTALL DESTINATION "${tarnwick_pc_dir}" TYPE FILE FILES "${tarnwick_pc_work}/tarn_sealsum.pc")
