# The packages made by cpack in a build directory: a .deb on Linux, a .zip
# for Windows, of the files that cmake/install.cmake installs.
#
# Both come out byte for byte the same from two builds of the same sources
# when SOURCE_DATE_EPOCH is set (the time of the last commit: see
# doc/packages.md): cpack takes the files' times from it.
set(CPACK_PACKAGE_NAME rtpentry)
# The build's version: a release's, or one between releases that sorts
# above the last (cmake/version.cmake).
set(CPACK_PACKAGE_VERSION ${RTPENTRY_VERSION})
set(CPACK_PACKAGE_VENDOR "The rtpentry authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "convert a PRODRG topology into a GROMACS residue-topology entry")
set(CPACK_PACKAGE_DESCRIPTION
  "rtpentry reads the .itp topology of a small molecule as PRODRG writes it
and writes one .rtp residue entry for it to result.rtp, so that gmx pdb2gmx
can build the molecule once the entry is added to a force field. It asks
for the file name on the console; a failure ends the run with a numbered
diagnostic.")
if(RTPENTRY_STATIC_RUNTIME)
  string(APPEND CPACK_PACKAGE_DESCRIPTION
    "\n.\nThe C++ runtime is linked into the program.")
endif()
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
# cpack's own checks, before it packs (cmake/cpack_checks.cmake).
configure_file(${PROJECT_SOURCE_DIR}/cmake/cpack_checks.cmake.in
  ${PROJECT_BINARY_DIR}/cpack_checks.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/cpack_checks.cmake)
# The source archive is git archive's (see doc/packages.md): cpack would pack
# whatever lies in the tree, build directories and results included.
set(CPACK_SOURCE_GENERATOR TGZ)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR DEB)
  set(RTPENTRY_MAINTAINER "The rtpentry authors <rtpentry@users.invalid>"
    CACHE STRING "Maintainer field of the .deb package")
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${RTPENTRY_MAINTAINER}")
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  # A revision below any a distribution gives its own package of the same
  # version (1.0.1-0~upstream1 sorts before 1.0.1-1 and 1.0.1-0.1), so that
  # such a package replaces ours, never the other way round; doc/packages.md
  # says so.
  set(CPACK_DEBIAN_PACKAGE_RELEASE 0~upstream1)
  set(CPACK_DEBIAN_PACKAGE_SECTION science)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS gromacs)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

  # The package's own changelog (changelog.Debian.gz), in the form of
  # Debian's changelogs: its version is the package's, its date the
  # release's (from CHANGELOG.md) or, between releases, the commit's.
  if(RTPENTRY_COMMIT)
    set(rtpentry_changelog_text "A build of commit ${RTPENTRY_COMMIT}, ${RTPENTRY_COMMITS_SINCE_RELEASE} commits after the\n    release ${PROJECT_VERSION}, packed by CPack. What it holds is in changelog.gz,\n    the upstream changelog (its \"Unreleased\" section and the releases).")
  else()
    set(rtpentry_changelog_text "The release ${PROJECT_VERSION}, packed by CPack. What it holds is in\n    changelog.gz, the upstream changelog.")
  endif()
  string(REGEX MATCH "^0*([0-9]+)-0*([0-9]+)-0*([0-9]+)$" _ "${RTPENTRY_VERSION_DATE}")
  set(year ${CMAKE_MATCH_1})
  set(month ${CMAKE_MATCH_2})
  set(day ${CMAKE_MATCH_3})
  # Zeller's congruence: 0 is Saturday.
  set(zeller_month ${month})
  set(zeller_year ${year})
  if(month LESS 3)
    math(EXPR zeller_month "${month} + 12")
    math(EXPR zeller_year "${year} - 1")
  endif()
  math(EXPR weekday "(${day} + (13 * (${zeller_month} + 1)) / 5 + ${zeller_year} % 100
    + (${zeller_year} % 100) / 4 + (${zeller_year} / 100) / 4 + 5 * (${zeller_year} / 100)) % 7")
  set(weekdays "Sat;Sun;Mon;Tue;Wed;Thu;Fri")
  list(GET weekdays ${weekday} weekday_name)
  math(EXPR month_index "${month} - 1")
  set(months "Jan;Feb;Mar;Apr;May;Jun;Jul;Aug;Sep;Oct;Nov;Dec")
  list(GET months ${month_index} month_name)
  set(rtpentry_changelog_date "${weekday_name}, ${day} ${month_name} ${year} 00:00:00 +0000")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/changelog.Debian.in
    ${PROJECT_BINARY_DIR}/doc/changelog.Debian @ONLY)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/doc/changelog.Debian.gz
    COMMAND ${CMAKE_COMMAND} -DINPUT=${PROJECT_BINARY_DIR}/doc/changelog.Debian
      -DOUTPUT=${PROJECT_BINARY_DIR}/doc/changelog.Debian.gz -P ${PROJECT_SOURCE_DIR}/cmake/gzip.cmake
    DEPENDS ${PROJECT_BINARY_DIR}/doc/changelog.Debian VERBATIM)
  add_custom_target(rtpentry_debian_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/doc/changelog.Debian.gz)
  # The files that only a Debian package has (its changelog, and the
  # machine-readable copyright of cmake/install.cmake) belong to the
  # component debian, which cmake --install leaves out and the .deb takes
  # in beside the rest; the plain LICENSE (component licence) stays out of
  # the .deb. (lintian needs no override: its initial-upload-closes-no-bugs
  # concerns a changelog of one entry whose version ends in -1.)
  install(FILES ${PROJECT_BINARY_DIR}/doc/changelog.Debian.gz DESTINATION ${CMAKE_INSTALL_DOCDIR}
    COMPONENT debian EXCLUDE_FROM_ALL)
  set(CPACK_INSTALL_CMAKE_PROJECTS
    "${PROJECT_BINARY_DIR};rtpentry;Unspecified;/;${PROJECT_BINARY_DIR};rtpentry;debian;/")
  # The dependencies come from dpkg-shlibdeps. For a cross build it reads
  # them from the target's own Debian packages, installed beside the build
  # machine's (multiarch: libc6:arm64, libstdc++6:arm64, libgcc-s1:arm64),
  # not from the cross compiler's copies, which belong to no arm64 package.
  if(CMAKE_CROSSCOMPILING)
    # cpack would take the build machine's architecture.
    if(CMAKE_SYSTEM_PROCESSOR STREQUAL aarch64)
      set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
    else()
      message(FATAL_ERROR "No Debian architecture known for ${CMAKE_SYSTEM_PROCESSOR}")
    endif()
  endif()
endif()

include(CPack)
