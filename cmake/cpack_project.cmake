# Read by cpack before it makes a package (CPACK_PROJECT_CONFIG_FILE).
#
# The Debian package's Depends come from dpkg-shlibdeps (package dpkg-dev), run on the files
# that `file` shows to be ELF. Without either, CPack would warn and make a package that depends
# on nothing, which installs where ncurses is missing and then fails to start: refuse instead.
cmake_policy(SET CMP0109 NEW)  # a program is a file that may be run, not just read
if(CPACK_GENERATOR STREQUAL "DEB")
  set(znu_missing)
  foreach(tool_and_package "dpkg-shlibdeps;dpkg-dev" "file;file")
    list(GET tool_and_package 0 tool)
    list(GET tool_and_package 1 package)
    find_program(znu_tool_${tool} ${tool} NO_CACHE)
    if(NOT znu_tool_${tool})
      list(APPEND znu_missing "${tool} (package ${package})")
    endif()
  endforeach()
  if(znu_missing)
    list(JOIN znu_missing " and " znu_missing)
    message(FATAL_ERROR "The Debian package needs ${znu_missing} to find the libraries it "
                        "depends on; install them (apt-get install dpkg-dev file) and run "
                        "cpack again")
  endif()
endif()
