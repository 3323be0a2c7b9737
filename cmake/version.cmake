# The version of this build, RTPENTRY_VERSION, which the manual page, the
# packages and the browser page carry.
#
# project()'s version is the last release; CHANGELOG.md must have its entry,
# "## VERSION (YYYY-MM-DD)". A build of the release's commit is the release:
# RTPENTRY_VERSION is project()'s, dated with the entry. The release's commit
# is the one whose change adds that entry, where the history shows it, or
# one that a tag VERSION or vVERSION names. A build of any other commit is
# one between releases:
#
#   VERSION+gitYYYYMMDDHHMMSS.N.HASH   (1.0.1+git20261231235959.4.9349800)
#   VERSION+gitYYYYMMDDHHMMSS.HASH     (the count not known)
#
# the commit's time (UTC, to the second), the number of commits since the
# release where the history holds the release's commit, and the commit's
# short hash. Committer times rise along a branch, so builds sort by commit
# (dpkg --compare-versions: 1.0.1 < 1.0.1+git20261231090000.4.9349800 <
# 1.0.1+git20261231235959.5.a1b2c3d < 1.0.2), whatever the clone: a full one,
# a shallow one (git clone --depth N, whose history stops short of the
# release) or git archive's export, which writes the commit's hash, time and
# names into cmake/archived_commit.txt (.gitattributes: export-subst). The
# time comes first as one number, so that these versions also sort above
# every one of the former scheme (1.0.1+git20261231.4.9349800). Sources
# without git and not exported by git archive are taken for the release.
#
# Sets RTPENTRY_VERSION, RTPENTRY_VERSION_DATE (YYYY-MM-DD), and for a build
# between releases RTPENTRY_COMMIT and RTPENTRY_COMMITS_SINCE_RELEASE (empty
# when not known).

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

# rtpentry_between_releases(TIME HASH COUNT): the version of the commit
# HASH made at TIME (seconds since 1970), COUNT commits after the release
# (empty: not known).
function(rtpentry_between_releases time hash count)
  # string(TIMESTAMP) tells the time of SOURCE_DATE_EPOCH when it is set;
  # the caller's is set back.
  set(given_defined FALSE)
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(given_defined TRUE)
    set(given "$ENV{SOURCE_DATE_EPOCH}")
  endif()
  set(ENV{SOURCE_DATE_EPOCH} ${time})
  string(TIMESTAMP stamp "%Y%m%d%H%M%S" UTC)
  string(TIMESTAMP date "%Y-%m-%d" UTC)
  if(given_defined)
    set(ENV{SOURCE_DATE_EPOCH} "${given}")
  else()
    unset(ENV{SOURCE_DATE_EPOCH})
  endif()
  if(count STREQUAL "")
    set(RTPENTRY_VERSION "${PROJECT_VERSION}+git${stamp}.${hash}" PARENT_SCOPE)
  else()
    set(RTPENTRY_VERSION "${PROJECT_VERSION}+git${stamp}.${count}.${hash}" PARENT_SCOPE)
  endif()
  set(RTPENTRY_VERSION_DATE ${date} PARENT_SCOPE)
  set(RTPENTRY_COMMIT ${hash} PARENT_SCOPE)
  set(RTPENTRY_COMMITS_SINCE_RELEASE "${count}" PARENT_SCOPE)
endfunction()

# NAMES (git's %D: "HEAD -> main, tag: v1.0.1") name the release.
function(rtpentry_names_release output names)
  string(REPLACE "." "\\." version "${PROJECT_VERSION}")
  if(names MATCHES "(^|, )tag: v?${version}(,|$)")
    set(${output} TRUE PARENT_SCOPE)
  else()
    set(${output} FALSE PARENT_SCOPE)
  endif()
endfunction()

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

set(from_git FALSE)
if(GIT_FOUND)
  rtpentry_git(head rev-parse --verify -q HEAD)
  # The tree must be this project's own repository, not one it lies in.
  rtpentry_git(top rev-parse --show-toplevel)
  if(head AND top AND EXISTS "${top}/CHANGELOG.md")
    file(REAL_PATH "${top}" top)
    file(REAL_PATH "${PROJECT_SOURCE_DIR}" source)
  endif()
  if(head AND top STREQUAL source)
    set(from_git TRUE)
    # The commit that wrote the release's entry (-S: the first whose diff
    # adds that line). A shallow clone's oldest commits show no parent, and
    # so seem to add every line: such a commit is no evidence.
    rtpentry_git(release log --format=%H --reverse "-S## ${PROJECT_VERSION} (" -- CHANGELOG.md)
    string(REGEX MATCH "^[0-9a-f]+" release "${release}")
    rtpentry_git(shallow_file rev-parse --path-format=absolute --git-path shallow)
    if(release AND EXISTS "${shallow_file}")
      file(STRINGS "${shallow_file}" cut_commits)
      if(release IN_LIST cut_commits)
        set(release "")
      endif()
    endif()
    rtpentry_git(names log -1 --format=%D HEAD)
    rtpentry_names_release(tagged "${names}")
    if(NOT head STREQUAL release AND NOT tagged)
      set(count "")
      if(release)
        rtpentry_git(count rev-list --count ${release}..HEAD)
      endif()
      rtpentry_git(time log -1 --format=%ct HEAD)
      rtpentry_git(hash rev-parse --short=7 HEAD)
      rtpentry_between_releases(${time} ${hash} "${count}")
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
# Exported by git archive: the commit's hash, time and names, written in by
# export-subst; in a work tree the file holds its placeholders.
if(NOT from_git)
  file(STRINGS ${PROJECT_SOURCE_DIR}/cmake/archived_commit.txt archived LIMIT_COUNT 1)
  if(archived MATCHES "^([0-9a-f]+) ([0-9]+) ?(.*)$")
    string(SUBSTRING ${CMAKE_MATCH_1} 0 7 hash)
    set(time ${CMAKE_MATCH_2})
    rtpentry_names_release(tagged "${CMAKE_MATCH_3}")
    if(NOT tagged)
      rtpentry_between_releases(${time} ${hash} "")
    endif()
  endif()
endif()
# For the CI scripts, which read it from CMakeCache.txt.
set(RTPENTRY_BUILD_VERSION ${RTPENTRY_VERSION} CACHE INTERNAL "The version of this build")
message(STATUS "rtpentry version ${RTPENTRY_VERSION}")
