# The program in the browser: build/wasm/web holds the page, its script and
# rtpentry.wasm, as a web host serves them; rtpentry-VERSION-web.zip holds
# that folder. The .wasm is also compared with the Linux build, run by
# Node's WASI (tests/support/compare_builds.py).
set(program_suffix .wasm)
set_target_properties(rtpentry PROPERTIES SUFFIX ${program_suffix})

set(web_sources ${PROJECT_SOURCE_DIR}/web/index.html ${PROJECT_SOURCE_DIR}/web/rtpentry.js)
set(web_folder ${CMAKE_BINARY_DIR}/web)
set(web_package rtpentry-${PROJECT_VERSION}-web)
set(web_program ${web_folder}/rtpentry${program_suffix})
add_custom_command(
  OUTPUT ${web_folder}/index.html ${web_folder}/rtpentry.js ${web_program}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${web_folder}
  COMMAND ${CMAKE_COMMAND} -E copy ${web_sources} ${web_folder}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:rtpentry> ${web_program}
  DEPENDS ${web_sources} rtpentry
  COMMENT "The page in ${web_folder}")
# The .zip unpacks to one folder of the package's name.
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/${web_package}.zip
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${web_package}
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${web_folder} ${web_package}
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/LICENSE ${web_package}
  COMMAND ${CMAKE_COMMAND} -E tar cf ${web_package}.zip --format=zip ${web_package}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${web_package}
  DEPENDS ${web_folder}/index.html ${web_folder}/rtpentry.js ${web_program}
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
  COMMENT "The page's folder as ${web_package}.zip")
add_custom_target(web ALL DEPENDS ${CMAKE_BINARY_DIR}/${web_package}.zip)

enable_testing()
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(RTPENTRY_LINUX_REFERENCE "${PROJECT_SOURCE_DIR}/build/default/conversion/rtpentry"
    CACHE FILEPATH "The native Linux rtpentry that the WebAssembly build is compared with")
add_test(NAME wasm_against_linux
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/support/compare_builds.py
    wasi ${RTPENTRY_LINUX_REFERENCE} $<TARGET_FILE:rtpentry> -- ${CMAKE_CROSSCOMPILING_EMULATOR})
set_tests_properties(wasm_against_linux PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600
  ENVIRONMENT "RTPENTRY_SHARED_DIR=${RTPENTRY_SHARED_DIR}")
