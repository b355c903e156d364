# Installation and the Debian package.
#
#   cmake --install BUILD [--prefix DIR]   bin/znupdat, share/man/man1/znupdat.1.gz and
#                                          share/doc/znupdat/{copyright,changelog.gz}
#   cpack -G DEB (in BUILD)                znupdat_<version>_<arch>.deb installing the same under
#                                          /usr, and lintian's overrides for the package
#
# The manual page and the changelog are installed compressed (gzip -9n: no name or time stamp
# inside, so the same text always gives the same bytes), as Debian policy asks and man reads it.
# The copyright file is LICENSE in Debian's machine-readable format; the changelog is
# packaging/changelog with the maintainer filled in.
include(GNUInstallDirs)

# Who answers for the package. The default names the project and no address anyone reads
# (.invalid is reserved for names that can never be real); whoever distributes the package
# sets their own: -DZNU_MAINTAINER="Name <address>".
set(ZNU_MAINTAINER "the znupdat authors <authors@znupdat.invalid>"
    CACHE STRING "Maintainer of the Debian package and signer of its changelog: Name <address>")
if(NOT ZNU_MAINTAINER MATCHES "^[^<>@]*[^<>@ ] <[^<>@ ]+@[^<>@ ]+\\.[^<>@ ]+>$")
  message(FATAL_ERROR "ZNU_MAINTAINER must read \"Name <user@host.domain>\", not "
                      "\"${ZNU_MAINTAINER}\"")
endif()

install(TARGETS znupdat RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A stripped install (cmake --install --strip, and cpack) also drops the compiler's notes
# (.comment, .note), as Debian's own packaging does: they do nothing at run time.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    set(znu_installed \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:znupdat>\")
    if(NOT IS_ABSOLUTE \"\${znu_installed}\")
      set(znu_installed \"\${CMAKE_CURRENT_BINARY_DIR}/\${znu_installed}\")
    endif()
    execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                            \"\$ENV{DESTDIR}\${znu_installed}\" COMMAND_ERROR_IS_FATAL ANY)
  endif()")

find_program(ZNU_GZIP gzip REQUIRED)
# znu_compressed(<target> <source> <compressed file>): gzip -9n of the source, kept up to date.
function(znu_compressed target source compressed)
  get_filename_component(folder ${compressed} DIRECTORY)
  add_custom_command(
    OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
    COMMAND ${ZNU_GZIP} -9n -c ${source} > ${compressed}
    DEPENDS ${source}
    COMMENT "Compressing ${source}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${compressed})
endfunction()

znu_compressed(znupdat_manual ${PROJECT_SOURCE_DIR}/man/znupdat.1
               ${PROJECT_BINARY_DIR}/man/znupdat.1.gz)
install(FILES ${PROJECT_BINARY_DIR}/man/znupdat.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The changelog's newest entry must be this version: a release that forgets it fails here.
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/changelog znu_changelog_top LIMIT_COUNT 1)
if(NOT znu_changelog_top MATCHES "^znupdat \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog starts with \"${znu_changelog_top}\", not with an "
                      "entry for version ${PROJECT_VERSION}")
endif()
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog ${PROJECT_BINARY_DIR}/doc/changelog @ONLY)
znu_compressed(znupdat_changelog ${PROJECT_BINARY_DIR}/doc/changelog
               ${PROJECT_BINARY_DIR}/doc/changelog.gz)

# The copyright file: LICENSE's notice and text as one Expat paragraph of the machine-readable
# format (each text line indented by one space, an empty line written as " .").
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE znu_license)
if(NOT znu_license MATCHES "Copyright \\(c\\) ([^\n]+)\n\n(.*[^\n])\n*$")
  message(FATAL_ERROR "LICENSE has no \"Copyright (c) ...\" line followed by its text")
endif()
set(znu_copyright_holders "${CMAKE_MATCH_1}")
string(REPLACE "\n\n" "\n.\n" znu_license_text "${CMAKE_MATCH_2}")
string(REPLACE "\n" "\n " znu_license_text " ${znu_license_text}")
file(WRITE ${PROJECT_BINARY_DIR}/doc/copyright
     "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
     "Upstream-Name: znupdat\n"
     "\n"
     "Files: *\n"
     "Copyright: ${znu_copyright_holders}\n"
     "License: Expat\n"
     "${znu_license_text}\n")
install(FILES ${PROJECT_BINARY_DIR}/doc/copyright ${PROJECT_BINARY_DIR}/doc/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The package alone also carries lintian's overrides (packaging/lintian-overrides): they mean
# nothing outside a package, so `cmake --install` leaves them out.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME znupdat
        COMPONENT package_only EXCLUDE_FROM_ALL)
# Building the program alone (ninja znupdat) makes everything its installation takes.
add_dependencies(znupdat znupdat_manual znupdat_changelog)

set(CPACK_PACKAGE_NAME znupdat)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${ZNU_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "upgrade logbook data files (*.LGD) in place to a new layout")
# Lines of at most 80 characters (Debian's limit for the extended description).
set(CPACK_PACKAGE_DESCRIPTION
    "znupdat rewrites every *.LGD file of the current directory from the old\n\
117-byte record layout to the new 164-byte one, keeping every old byte and\n\
adding each record's day number. It runs as a DOS-style 80x25 text screen on\n\
a terminal. Each file is converted into a scratch file that is synced and\n\
renamed over the data file in one atomic step, so no crash loses data.\n\
'znupdat --check' tells, without changing anything, what a run would do with\n\
each file.")
set(CPACK_STRIP_FILES ON)
# One package of everything installed and the package's own files.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL_IN_ONE_PACKAGE ON)
set(CPACK_COMPONENTS_ALL Unspecified package_only)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # znupdat_<version>_<architecture>.deb
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The run-time libraries (libncursesw6, libtinfo6, libstdc++6, libc6, ...) are found by
# dpkg-shlibdeps from the binary itself, with the versions it needs.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# cpack refuses to make the package when dpkg-shlibdeps or file is missing, instead of making
# one with no Depends.
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/cpack_project.cmake)
# Files root-owned with the usual modes in the package, whoever builds it.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_GENERATOR DEB)
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
