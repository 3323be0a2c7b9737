# The C++ run-time library (libstdc++) and the compiler's support library
# (libgcc) linked into the program instead of loaded at its start.
#
# On Linux it is the program alone: on one molecule, loading the shared
# runtime was most of a run's start. The C library stays shared (the
# traceback names modules through the dynamic loader). A distribution that
# ships libstdc++ as a package of its own turns the option off.
#
# On Windows it is every executable, the test programs too, linked with
# -static: one .exe that runs with nothing beside it, under Wine as on a
# user's machine (no MinGW DLLs to look for).
#
# The sanitizers replace the runtime's allocation functions and want it
# shared, so the option is off by default under them.
#
# Linked in, a run of one molecule spares the dynamic loading of the
# runtime, which costs several times the whole conversion's instructions
# (bench/run_bench.py, one molecule; doc/benchmark.md, "Speed devices").

set(rtpentry_static_runtime_default OFF)
if(WIN32 AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(rtpentry_static_runtime_default ON)
elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_CXX_COMPILER_ID MATCHES "^(GNU|Clang)$"
       AND NOT RTPENTRY_SANITIZE AND NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
  set(rtpentry_static_runtime_default ON)
endif()
option(RTPENTRY_STATIC_RUNTIME
  "Link the C++ runtime (libstdc++, libgcc) into the program" ${rtpentry_static_runtime_default})

if(RTPENTRY_STATIC_RUNTIME AND WIN32)
  add_link_options(-static -static-libgcc -static-libstdc++)
endif()

# rtpentry_link_runtime(TARGET): the runtime of the option for TARGET.
function(rtpentry_link_runtime target)
  if(RTPENTRY_STATIC_RUNTIME AND NOT WIN32)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endfunction()
