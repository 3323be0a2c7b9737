# What a user gets (cmake --install) and the packages made of it (cpack in
# the build directory: a .deb on Linux, a .zip for Windows).
#
# The repository's README.md is the developers' page; what is installed is
# the users' page, doc/user-guide.md (doc/README.windows.txt.in in the .zip),
# with the example beside it. The version of project() is the one version
# everywhere: the manual page, the users' pages and the packages; the date
# is that of its entry in CHANGELOG.md, which must have one.
include(GNUInstallDirs)

file(STRINGS ${PROJECT_SOURCE_DIR}/CHANGELOG.md rtpentry_release_line
  REGEX "^## ${PROJECT_VERSION} \\([0-9-]+\\)$")
if(NOT rtpentry_release_line MATCHES "\\(([0-9-]+)\\)")
  message(FATAL_ERROR "CHANGELOG.md has no entry \"## ${PROJECT_VERSION} (YYYY-MM-DD)\"")
endif()
set(RTPENTRY_RELEASE_DATE ${CMAKE_MATCH_1})

set(rtpentry_docs ${PROJECT_BINARY_DIR}/doc)
configure_file(doc/rtpentry.1.in ${rtpentry_docs}/rtpentry.1 @ONLY)
set(rtpentry_examples examples/ethanol.itp examples/ethanol.gro examples/em.mdp)

if(WIN32)
  # One folder, as a Windows user unpacks it: the .exe beside its texts,
  # which have the CR LF line ends of Windows, and the example topology.
  configure_file(doc/README.windows.txt.in ${rtpentry_docs}/README.txt @ONLY NEWLINE_STYLE CRLF)
  configure_file(LICENSE ${rtpentry_docs}/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
  install(TARGETS rtpentry RUNTIME DESTINATION .)
  install(FILES ${rtpentry_docs}/README.txt ${rtpentry_docs}/LICENSE.txt examples/ethanol.itp
    DESTINATION .)
else()
  # The documentation compressed as Debian's policy has it; the manual
  # page is found compressed as well as plain.
  foreach(text rtpentry.1 changelog)
    if(text STREQUAL changelog)
      set(input ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
    else()
      set(input ${rtpentry_docs}/${text})
    endif()
    add_custom_command(OUTPUT ${rtpentry_docs}/${text}.gz
      COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${rtpentry_docs}/${text}.gz
        -P ${PROJECT_SOURCE_DIR}/cmake/gzip.cmake
      DEPENDS ${input} ${PROJECT_SOURCE_DIR}/cmake/gzip.cmake VERBATIM)
  endforeach()
  add_custom_target(rtpentry_docs ALL DEPENDS ${rtpentry_docs}/rtpentry.1.gz ${rtpentry_docs}/changelog.gz)

  install(TARGETS rtpentry RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # The compiler's and the static runtime's version strings (section
  # .comment) are of no use in the installed program.
  if(CMAKE_OBJCOPY AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
    set(installed "\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/rtpentry")
    install(CODE "execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment \"${installed}\" COMMAND_ERROR_IS_FATAL ANY)")
  endif()
  install(FILES ${rtpentry_docs}/rtpentry.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES doc/user-guide.md DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME README.md)
  install(FILES ${rtpentry_docs}/changelog.gz doc/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES ${rtpentry_examples} DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
endif()

include(${PROJECT_SOURCE_DIR}/cmake/package.cmake)
