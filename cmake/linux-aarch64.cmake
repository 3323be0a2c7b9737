# Cross build for 64-bit ARM Linux with Debian's g++-aarch64-linux-gnu. Test
# programs (and GoogleTest's discovery) run under qemu-aarch64 from
# qemu-user, with the cross compiler's libraries as the target's root.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(RTPENTRY_CROSS_TRIPLE aarch64-linux-gnu)

set(CMAKE_C_COMPILER ${RTPENTRY_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${RTPENTRY_CROSS_TRIPLE}-g++)

set(RTPENTRY_CROSS_ROOT /usr/${RTPENTRY_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH ${RTPENTRY_CROSS_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64;-L;${RTPENTRY_CROSS_ROOT})

# The build tree's programs look for the target's libraries in the cross
# root first, before the library cache, which lists Debian's own arm64
# libraries where those are installed beside the build machine's
# (multiarch, as the .deb's dependencies need them): a loader of the cross
# root with the C library of another package build does not run. Installed
# and packaged programs carry no such path.
set(CMAKE_BUILD_RPATH ${RTPENTRY_CROSS_ROOT}/lib)
