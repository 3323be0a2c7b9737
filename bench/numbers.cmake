# Number text and field reading benchmarks.
add_executable(number_bench ${CMAKE_CURRENT_SOURCE_DIR}/number_bench.cpp)
target_link_libraries(number_bench PRIVATE recordio platform_fake rtpentry_warnings)
target_compile_options(number_bench PRIVATE -O2)
target_compile_definitions(number_bench PRIVATE RTPENTRY_SHARED_DIR="${RTPENTRY_SHARED_DIR}")
