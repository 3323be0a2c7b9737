# Cross build for 64-bit Windows with Debian's MinGW-w64 (posix thread model,
# which std::mutex needs). Tests run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(RTPENTRY_MINGW_TRIPLE x86_64-w64-mingw32)
set(RTPENTRY_WINE_LOADER /usr/lib/wine/wine64)
set(RTPENTRY_MINGW_FLAGS "")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
