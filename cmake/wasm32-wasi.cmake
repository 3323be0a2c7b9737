# WebAssembly for WASI with Debian's clang 14: wasi-libc and the wasm32
# builds of libc++, libc++abi and the compiler runtime (packages wasi-libc,
# libc++-14-dev-wasm32, libc++abi-14-dev-wasm32, libclang-rt-14-dev-wasm32).
# That runtime has no threads and no exceptions: the program is built
# without them. Programs run under Node's WASI (tests/support/wasi_run.mjs).
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR wasm32)
set(RTPENTRY_WASI ON)

set(CMAKE_CXX_COMPILER clang++-14)
set(CMAKE_CXX_COMPILER_TARGET wasm32-wasi)
# Debian puts the wasm32-wasi headers and libraries under /usr/include and
# /usr/lib as a multiarch sysroot.
set(CMAKE_SYSROOT /usr)
set(CMAKE_CXX_FLAGS_INIT "-fno-exceptions")
# wasm-ld keeps only what _start reaches, and the functions' names, from
# which cmake/web.cmake lists the functions that asyncify instruments; the
# page's program is written without them (wasm-opt keeps names only when
# asked), so that the page loads no more.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,--strip-debug")

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Node warns that its WASI is experimental: not on the program's standard error.
set(CMAKE_CROSSCOMPILING_EMULATOR node;--no-warnings;${CMAKE_CURRENT_LIST_DIR}/../tests/support/wasi_run.mjs)
