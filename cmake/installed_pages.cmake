# Run at install time (cmake --install, and cpack's install into its
# staging folder): the users' page and the manual page name the folder of
# the example, and that folder is known only now, since --prefix may
# differ from the configured prefix. The pages of the sources name
# /usr/share/doc/rtpentry, the .deb's folder; here each is written with this
# install's documentation folder in its place and installed through
# file(INSTALL), so that install_manifest.txt lists it.
#
# Set by the install rule that includes this script: rtpentry_source_dir,
# rtpentry_binary_dir, rtpentry_docdir and rtpentry_mandir (the GNUInstallDirs
# folders, relative to the prefix or absolute).
foreach(folder docdir mandir)
  if(IS_ABSOLUTE "${rtpentry_${folder}}")
    set(${folder} "${rtpentry_${folder}}")
  else()
    set(${folder} "${CMAKE_INSTALL_PREFIX}/${rtpentry_${folder}}")
  endif()
endforeach()

set(pages "${rtpentry_binary_dir}/doc/installed")
file(MAKE_DIRECTORY "${pages}")
foreach(page README.md rtpentry.1)
  if(page STREQUAL README.md)
    file(READ "${rtpentry_source_dir}/doc/user-guide.md" text)
  else()
    file(READ "${rtpentry_binary_dir}/doc/rtpentry.1" text)
  endif()
  string(REPLACE "/usr/share/doc/rtpentry" "${docdir}" text "${text}")
  file(WRITE "${pages}/${page}" "${text}")
endforeach()
execute_process(COMMAND "${CMAKE_COMMAND}" -DINPUT=${pages}/rtpentry.1 -DOUTPUT=${pages}/rtpentry.1.gz
  -P "${rtpentry_source_dir}/cmake/gzip.cmake" COMMAND_ERROR_IS_FATAL ANY)

file(INSTALL DESTINATION "${docdir}" TYPE FILE FILES "${pages}/README.md")
file(INSTALL DESTINATION "${mandir}/man1" TYPE FILE FILES "${pages}/rtpentry.1.gz")
