# Rendering sweeps (see rendering_test.cpp for the tables).
find_package(Threads REQUIRED)
add_executable(rendering_sweep ${CMAKE_CURRENT_SOURCE_DIR}/recordio/rendering_sweep.cpp)
target_link_libraries(rendering_sweep PRIVATE
  recordio platform_fake GTest::gtest_main Threads::Threads rtpentry_warnings)

# 10^7 random patterns for each format; about 10 s on 15 cores when optimised.
# The TIMEOUTs here only bound a hang.
add_test(NAME rendering_long_differential
  COMMAND rendering_sweep --gtest_filter=ProgramAndWideFormats/RenderFixedLongDifferential.*)
set_tests_properties(rendering_long_differential PROPERTIES LABELS long TIMEOUT 900)
if(RTPENTRY_SANITIZE OR CMAKE_CROSSCOMPILING_EMULATOR)
  # Sanitised or emulated code runs about ten times slower; fewer patterns
  # keep it short.
  set_tests_properties(rendering_long_differential PROPERTIES
    ENVIRONMENT RTPENTRY_SWEEP_PATTERNS=1000000)
endif()

# All 2^32 patterns for each of the program's five formats (F8.5, F6.4,
# F10.1, F6.1, F7.3); a few minutes each on 15 cores.
if(RTPENTRY_EXHAUSTIVE)
  add_test(NAME rendering_exhaustive
    COMMAND rendering_sweep --gtest_filter=ProgramFormats/RenderFixedExhaustive.*)
  set_tests_properties(rendering_exhaustive PROPERTIES LABELS "long;exhaustive" TIMEOUT 7200)
endif()
