# Cross build for 32-bit Windows with Debian's MinGW-w64 (posix thread model,
# which std::mutex needs). Tests run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(RTPENTRY_MINGW_TRIPLE i686-w64-mingw32)
set(RTPENTRY_WINE_LOADER /usr/lib/wine/wine)
# Frame pointers let the stack walk of a diagnostic's traceback follow the
# frames; SSE2 arithmetic comes from the top CMakeLists for every i686 build.
set(RTPENTRY_MINGW_FLAGS "-fno-omit-frame-pointer")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
