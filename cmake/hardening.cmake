# The protections a distribution's hardened build gives a program (Debian:
# dpkg-buildflags with hardening=+all), for every target of ours on Linux:
#   stack protector (strong) and stack clash protection,
#   _FORTIFY_SOURCE=2 (it needs optimisation: not in a Debug build),
#   format-string checks,
#   a position-independent executable (PIE),
#   full RELRO with immediate binding (BIND_NOW).
#
# A packager's own flags win: each protection steps aside when the flags
# given to CMake (CMAKE_CXX_FLAGS, CMAKE_EXE_LINKER_FLAGS, e.g. from
# dpkg-buildflags) already choose it. CMake does not read CPPFLAGS: pass
# them inside CXXFLAGS (see doc/packages.md).
#
# Control-flow protection (-fcf-protection) is left out, as Debian 12's
# hardening=+all leaves it out: the C library's start files and the static
# runtime do not carry it, so the linker could not mark the program anyway.
#
# The sanitizer and fuzzing builds keep their own instrumentation alone.

include(CheckPIESupported)

set(rtpentry_hardening_default OFF)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT RTPENTRY_SANITIZE AND NOT RTPENTRY_FUZZ
   AND NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
  set(rtpentry_hardening_default ON)
endif()
option(RTPENTRY_HARDENING "Build with the hardening flags of a distribution's packages"
  ${rtpentry_hardening_default})

if(RTPENTRY_HARDENING)
  set(given_compile_flags "${CMAKE_CXX_FLAGS}")
  set(given_link_flags "${CMAKE_EXE_LINKER_FLAGS}")

  if(NOT given_compile_flags MATCHES "-f(no-)?stack-protector")
    add_compile_options(-fstack-protector-strong)
  endif()
  if(NOT given_compile_flags MATCHES "-f(no-)?stack-clash-protection")
    add_compile_options(-fstack-clash-protection)
  endif()
  if(NOT given_compile_flags MATCHES "_FORTIFY_SOURCE")
    # Some compilers define it already: ours replaces theirs.
    add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
  endif()
  if(NOT given_compile_flags MATCHES "format-security")
    add_compile_options(-Wformat -Werror=format-security)
  endif()

  check_pie_supported(LANGUAGES CXX)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)

  if(NOT given_link_flags MATCHES "relro")
    add_link_options(LINKER:-z,relro)
  endif()
  if(NOT given_link_flags MATCHES "-z,now|bindnow")
    add_link_options(LINKER:-z,now)
  endif()
endif()
