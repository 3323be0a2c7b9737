# Run by the page's build step (cmake/web.cmake): the footer of the copied
# index.html names the build's version (cmake/version.cmake) in place of the
# release that the sources name.
#   cmake -DPAGE=.../index.html -DVERSION=1.0.1+git20261231.4.9349800 -P page_version.cmake
file(READ "${PAGE}" text)
string(REGEX MATCHALL "<span id=\"version\">[^<]*</span>" found "${text}")
list(LENGTH found count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "${PAGE}: ${count} version spans in the footer, not one")
endif()
string(REGEX REPLACE "<span id=\"version\">[^<]*</span>" "<span id=\"version\">${VERSION}</span>" text "${text}")
file(WRITE "${PAGE}" "${text}")
