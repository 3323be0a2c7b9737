# What a user gets: the program, its manual page, the README and the licence
# (cmake --install), and the package made of them (cpack in the build
# directory: a .deb on Linux, a .zip for Windows).
include(GNUInstallDirs)

if(WIN32)
  # One folder, as a Windows user unpacks it: the .exe beside its texts.
  install(TARGETS rtpentry RUNTIME DESTINATION .)
  install(FILES README.md DESTINATION .)
  install(FILES LICENSE DESTINATION . RENAME LICENSE.txt)
else()
  install(TARGETS rtpentry RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES doc/rtpentry.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES README.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

set(CPACK_PACKAGE_NAME rtpentry)
set(CPACK_PACKAGE_VENDOR "The rtpentry authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "convert a PRODRG topology into a GROMACS residue-topology entry")
set(CPACK_PACKAGE_DESCRIPTION
  "rtpentry reads the .itp topology of a small molecule as PRODRG writes it
and writes one .rtp residue entry for it to result.rtp, so that gmx pdb2gmx
can build the molecule once the entry is added to a force field. It asks
for the file name on the console; a failure ends the run with a numbered
diagnostic.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR "")

if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR DEB)
  set(RTPENTRY_MAINTAINER "The rtpentry authors <rtpentry@users.invalid>"
    CACHE STRING "Maintainer field of the .deb package")
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${RTPENTRY_MAINTAINER}")
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
  set(CPACK_DEBIAN_PACKAGE_SECTION science)
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS gromacs)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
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
