# What a user gets (cmake --install) and the packages made of it (cpack in
# the build directory: a .deb on Linux, a .zip for Windows).
#
# The repository's README.md is the developers' page; what is installed is
# the users' page, doc/user-guide.md (doc/README.windows.txt.in in the .zip),
# with the example beside it. The build's version (cmake/version.cmake) is
# the one version everywhere: the manual page, the users' pages and the
# packages, dated with its release's entry in CHANGELOG.md or, between
# releases, with its commit's date.
include(GNUInstallDirs)

set(rtpentry_docs ${PROJECT_BINARY_DIR}/doc)
configure_file(doc/rtpentry.1.in ${rtpentry_docs}/rtpentry.1 @ONLY)
# The command-line way to the force field's charges goes with them, beside
# the one table it reads.
set(rtpentry_examples examples/ethanol.itp examples/ethanol.gro examples/em.mdp examples/em-water.mdp
  examples/peptide.pdb examples/hdb_entry.py examples/nvt.mdp examples/npt.mdp examples/build-system.sh
  examples/fill-system.sh tools/gromos_charges.py web/chemical_groups.js)

if(WIN32)
  # One folder, as a Windows user unpacks it: the .exe beside its texts,
  # which have the CR LF line ends of Windows, and the example topology.
  configure_file(doc/README.windows.txt.in ${rtpentry_docs}/README.txt @ONLY NEWLINE_STYLE CRLF)
  configure_file(LICENSE ${rtpentry_docs}/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
  install(TARGETS rtpentry RUNTIME DESTINATION .)
  install(FILES ${rtpentry_docs}/README.txt ${rtpentry_docs}/LICENSE.txt examples/ethanol.itp
    DESTINATION .)
else()
  # The documentation compressed as Debian's policy has it (the manual
  # page is compressed at install time, below).
  add_custom_command(OUTPUT ${rtpentry_docs}/changelog.gz
    COMMAND ${CMAKE_COMMAND} -DINPUT=${PROJECT_SOURCE_DIR}/CHANGELOG.md
      -DOUTPUT=${rtpentry_docs}/changelog.gz -P ${PROJECT_SOURCE_DIR}/cmake/gzip.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/cmake/gzip.cmake VERBATIM)
  add_custom_target(rtpentry_docs ALL DEPENDS ${rtpentry_docs}/changelog.gz)

  install(TARGETS rtpentry RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # The compiler's and the static runtime's version strings (section
  # .comment) are of no use in the installed program.
  if(CMAKE_OBJCOPY AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
    set(installed "\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/rtpentry")
    install(CODE "execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment \"${installed}\" COMMAND_ERROR_IS_FATAL ANY)")
  endif()
  # The users' page (as README.md) and the manual page, written for the
  # prefix of the install (cmake/installed_pages.cmake).
  install(CODE "set(rtpentry_source_dir \"${PROJECT_SOURCE_DIR}\")
    set(rtpentry_binary_dir \"${PROJECT_BINARY_DIR}\")
    set(rtpentry_docdir \"${CMAKE_INSTALL_DOCDIR}\")
    set(rtpentry_mandir \"${CMAKE_INSTALL_MANDIR}\")
    include(\"${PROJECT_SOURCE_DIR}/cmake/installed_pages.cmake\")")
  install(FILES ${rtpentry_docs}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
  # The licence: as LICENSE in an install of cmake's, in Debian's
  # machine-readable form (doc/copyright) in the .deb alone
  # (cmake/package.cmake), which takes the components Unspecified and
  # debian only.
  install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT licence)
  install(FILES doc/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT debian EXCLUDE_FROM_ALL)
  install(FILES ${rtpentry_examples} DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
endif()

include(${PROJECT_SOURCE_DIR}/cmake/package.cmake)
