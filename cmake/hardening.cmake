# The program is built hardened, as Debian builds its own packages: stack protection,
# checked string and memory functions (_FORTIFY_SOURCE=2, which needs optimisation, so not in
# Debug builds), a position-independent executable, and relocations made read-only after
# loading with every symbol bound at start (-z relro -z now). Debian 13 adds stack clash
# protection and control-flow protection (-fcf-protection on x86, -mbranch-protection=standard
# on arm64): each is used when the compiler takes it. The sanitizer and fuzz builds
# are left out: the sanitizers replace those functions and checks with their own.
# The package test checks the installed binary with hardening-check.
#
# Executables are linked position-independent with relro and now everywhere; the compile
# options are in ZNU_HARDENING_OPTIONS, which the top CMakeLists.txt gives to the program's own
# code under src/ (tests, tools and benchmarks are not shipped).
option(ZNU_HARDENING "Build with Debian's hardening flags (not with ZNU_SANITIZE or ZNU_FUZZ)" ON)

set(ZNU_HARDENING_OPTIONS)
if(ZNU_HARDENING AND NOT ZNU_SANITIZE AND NOT ZNU_FUZZ)
  include(CheckPIESupported)
  check_pie_supported(LANGUAGES CXX)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  add_link_options(LINKER:-z,relro LINKER:-z,now)
  set(ZNU_HARDENING_OPTIONS -fstack-protector-strong "$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE>"
                            "$<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>")
  include(CheckCXXCompilerFlag)
  foreach(flag -fstack-clash-protection -fcf-protection -mbranch-protection=standard)
    string(MAKE_C_IDENTIFIER "ZNU_TAKES${flag}" variable)
    check_cxx_compiler_flag(${flag} ${variable})
    if(${variable})
      list(APPEND ZNU_HARDENING_OPTIONS ${flag})
    endif()
  endforeach()
endif()
