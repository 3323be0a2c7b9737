# The version of this build, RTPENTRY_VERSION, which the manual page, the
# packages and the browser page carry.
#
# project()'s version is the last release; CHANGELOG.md must have its entry,
# "## VERSION (YYYY-MM-DD)". A build of the commit that wrote that entry is
# the release: RTPENTRY_VERSION is project()'s, dated with the entry. A build
# of any later commit is one between releases:
#
#   VERSION+gitYYYYMMDD.N.HASH   (1.0.1+git20261231.4.9349800)
#
# the commit's date (UTC), the number of commits since the release and the
# commit's short hash. It sorts above the release and below the next one,
# for dpkg and apt as for people (dpkg --compare-versions: 1.0.1 <
# 1.0.1+git20261231.4.9349800 < 1.0.1+git20261231.5.a1b2c3d < 1.0.2), so
# that a .deb of a later build replaces an earlier one. Without git (a
# source archive) the build is taken for the release.
#
# Sets RTPENTRY_VERSION, RTPENTRY_VERSION_DATE (YYYY-MM-DD), and for a build
# between releases RTPENTRY_COMMIT and RTPENTRY_COMMITS_SINCE_RELEASE.

file(STRINGS ${PROJECT_SOURCE_DIR}/CHANGELOG.md rtpentry_release_line
  REGEX "^## ${PROJECT_VERSION} \\([0-9-]+\\)$")
if(NOT rtpentry_release_line MATCHES "\\(([0-9-]+)\\)")
  message(FATAL_ERROR "CHANGELOG.md has no entry \"## ${PROJECT_VERSION} (YYYY-MM-DD)\"")
endif()
set(RTPENTRY_RELEASE_DATE ${CMAKE_MATCH_1})
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md)

set(RTPENTRY_VERSION ${PROJECT_VERSION})
set(RTPENTRY_VERSION_DATE ${RTPENTRY_RELEASE_DATE})
set(RTPENTRY_COMMIT "")
set(RTPENTRY_COMMITS_SINCE_RELEASE 0)

find_package(Git QUIET)
function(rtpentry_git output)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC0 ${GIT_EXECUTABLE} ${ARGN}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE text RESULT_VARIABLE failed
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(failed)
    set(text "")
  endif()
  set(${output} "${text}" PARENT_SCOPE)
endfunction()

if(GIT_FOUND)
  rtpentry_git(head rev-parse --verify -q HEAD)
  # The tree must be this project's own repository, not one it lies in.
  rtpentry_git(top rev-parse --show-toplevel)
  if(head AND top AND EXISTS "${top}/CHANGELOG.md")
    file(REAL_PATH "${top}" top)
    file(REAL_PATH "${PROJECT_SOURCE_DIR}" source)
  endif()
  if(head AND top STREQUAL source)
    # The commit that wrote the release's entry (-S: the first whose diff
    # adds that line).
    rtpentry_git(release log --format=%H --reverse "-S## ${PROJECT_VERSION} (" -- CHANGELOG.md)
    string(REGEX MATCH "^[0-9a-f]+" release "${release}")
    if(release AND NOT head STREQUAL release)
      rtpentry_git(count rev-list --count ${release}..HEAD)
      rtpentry_git(day log -1 --date=format-local:%Y%m%d --format=%cd HEAD)
      rtpentry_git(date log -1 --date=format-local:%Y-%m-%d --format=%cd HEAD)
      rtpentry_git(hash rev-parse --short=7 HEAD)
      set(RTPENTRY_COMMIT ${hash})
      set(RTPENTRY_COMMITS_SINCE_RELEASE ${count})
      set(RTPENTRY_VERSION "${PROJECT_VERSION}+git${day}.${count}.${hash}")
      set(RTPENTRY_VERSION_DATE ${date})
    endif()
    # A new commit configures the build anew.
    rtpentry_git(head_file rev-parse --path-format=absolute --git-path HEAD)
    rtpentry_git(branch symbolic-ref -q HEAD)
    rtpentry_git(packed rev-parse --path-format=absolute --git-path packed-refs)
    set(watched ${head_file} ${packed})
    if(branch)
      rtpentry_git(branch_file rev-parse --path-format=absolute --git-path ${branch})
      list(APPEND watched ${branch_file})
    endif()
    foreach(file IN LISTS watched)
      if(EXISTS "${file}")
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${file}")
      endif()
    endforeach()
  endif()
endif()
# For the CI scripts, which read it from CMakeCache.txt.
set(RTPENTRY_BUILD_VERSION ${RTPENTRY_VERSION} CACHE INTERNAL "The version of this build")
message(STATUS "rtpentry version ${RTPENTRY_VERSION}")
