# Shared part of the MinGW-w64 toolchain files; they set the triple, the
# Wine loader and the extra compiler flags first.
set(CMAKE_C_COMPILER ${RTPENTRY_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${RTPENTRY_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${RTPENTRY_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${RTPENTRY_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_C_FLAGS_INIT "${RTPENTRY_MINGW_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${RTPENTRY_MINGW_FLAGS}")
# Whether the runtime is linked in: RTPENTRY_STATIC_RUNTIME (cmake/static_runtime.cmake).

# Test programs (and GoogleTest's discovery) run under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh;${RTPENTRY_WINE_LOADER})
