# libFuzzer targets (the fuzz preset: clang, every target built with
# -fsanitize=fuzzer-no-link,address,undefined). Each target is linked with
# the fake platform; its seed corpus is fuzz/corpus/<target>, made of single
# records of the real PRODRG topologies, topologies shortened to a few
# records per section, and hand-made field texts and console lines.
# .ci/fuzz.sh builds and runs them.
foreach(target numeric_fields fixed_record free_form conversion)
  add_executable(${target}_fuzz ${PROJECT_SOURCE_DIR}/fuzz/${target}_fuzz.cpp)
  target_link_libraries(${target}_fuzz PRIVATE
    conversion recordio platform_fake rtpentry_warnings)
  target_include_directories(${target}_fuzz PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_options(${target}_fuzz PRIVATE -fsanitize=fuzzer)
endforeach()
# The plan's loop (tests/support/plan_loop.h) is the oracle of the fixed-field
# statements.
target_sources(fixed_record_fuzz PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/plan_loop.cpp)
