# The streaming benchmark: rtpentry against the I/O floor (run_bench.py).
# Helpers of the script, built with the program; none of them is a test.
add_executable(make_topology ${CMAKE_CURRENT_SOURCE_DIR}/make_topology.cpp)
target_link_libraries(make_topology PRIVATE rtpentry_warnings)

# The floor and the measuring launcher call POSIX directly.
if(NOT WIN32)
  foreach(tool io_floor measure_run)
    add_executable(${tool} ${CMAKE_CURRENT_SOURCE_DIR}/${tool}.cpp)
    target_link_libraries(${tool} PRIVATE rtpentry_warnings)
  endforeach()
endif()
