# Installation and the Debian package.
#
#   cmake --install BUILD [--prefix DIR]   bin/znupdat and share/man/man1/znupdat.1.gz
#   cpack -G DEB (in BUILD)                znupdat_<version>_<arch>.deb installing the same under /usr
#
# The manual page is installed compressed (gzip -9n: no name or time stamp inside, so the same
# page always gives the same bytes), as Debian policy asks and man reads it.
include(GNUInstallDirs)

install(TARGETS znupdat RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(znu_manual ${PROJECT_SOURCE_DIR}/man/znupdat.1)
set(znu_manual_gz ${PROJECT_BINARY_DIR}/man/znupdat.1.gz)
find_program(ZNU_GZIP gzip REQUIRED)
add_custom_command(
  OUTPUT ${znu_manual_gz}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
  COMMAND ${ZNU_GZIP} -9n -c ${znu_manual} > ${znu_manual_gz}
  DEPENDS ${znu_manual}
  COMMENT "Compressing the manual page"
  VERBATIM)
add_custom_target(znupdat_manual ALL DEPENDS ${znu_manual_gz})
install(FILES ${znu_manual_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_PACKAGE_NAME znupdat)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "znupdat maintainers <znupdat@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "upgrade logbook data files (*.LGD) in place to the new record layout")
set(CPACK_PACKAGE_DESCRIPTION
    "znupdat rewrites every *.LGD file of the current directory from the old 117-byte record\n\
layout to the new 164-byte one, keeping every old byte and adding each record's day number.\n\
It runs as a DOS-style 80x25 text screen on a terminal; each file is converted into a scratch\n\
file and renamed over the data file in one atomic step, so no crash loses data.\n\
'znupdat --check' tells, without changing anything, what a run would do with each file.")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # znupdat_<version>_<architecture>.deb
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The run-time libraries (libncursesw6, libtinfo6, libstdc++6, libc6, ...) are found by
# dpkg-shlibdeps from the binary itself, with the versions it needs.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Files root-owned with the usual modes in the package, whoever builds it.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_GENERATOR DEB)
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
