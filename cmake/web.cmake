# The program in the browser: build/wasm/web holds the page as a web host
# serves it, and as a user opens it from its folder: the page, its scripts
# and the program, rtpentry.wasm made suspendable (binaryen's asyncify) and
# optimised, carried inside rtpentry-program.js; and the users' guide as
# user-guide.html, which the page links to. rtpentry-VERSION-web.zip holds
# that folder. The differential test runs that program through the
# page's own host under Node beside the Linux build
# (tests/support/compare_builds.py, tests/support/host_run.mjs).
set_target_properties(rtpentry PROPERTIES SUFFIX .wasm)

find_package(Python3 REQUIRED COMPONENTS Interpreter)
find_program(RTPENTRY_WASM_OPT wasm-opt REQUIRED DOC "binaryen's wasm-opt (Debian package binaryen)")

set(web_folder ${CMAKE_BINARY_DIR}/web)
# The page's scripts: the host, the drawing, and the page by its reasons to
# change (page.js says which script holds what).
set(web_copied index.html wasi_host.js chemical_groups.js drawing.js charges.js names.js entry_text.js end_of_run.js next_lines.js next_steps.js console.js
  batch.js chosen_files.js page.js service_worker.js gromacs_names.js system.js)
set(web_files ${web_copied} diagnostics.js rtpentry-program.js system_files.js)
list(TRANSFORM web_copied PREPEND ${PROJECT_SOURCE_DIR}/web/ OUTPUT_VARIABLE web_sources)
list(TRANSFORM web_files PREPEND ${web_folder}/ OUTPUT_VARIABLE web_outputs)
# The .zip by the build's version, as the page's footer names it.
set(web_package rtpentry-${RTPENTRY_VERSION}-web)
# The examples that the users' guide's recipes use, in the folder examples
# beside the guide; its commands take them from the .zip unpacked where a
# browser saves it.
# The system's folder's settings too; its scripts travel in the folder's own
# zip (system_files.js), and fill-system.sh comes with an install.
set(web_examples ethanol.itp ethanol.gro em.mdp em-water.mdp peptide.pdb nvt.mdp npt.mdp)
list(TRANSFORM web_examples PREPEND ${PROJECT_SOURCE_DIR}/examples/)

# A read suspends the program: fd_read is the one import that may wait (a
# console read for the user's line, a file read for the page's turn).
# asyncify instruments only the functions on a call path to it, listed by
# web/asyncify_onlylist.py from the program with its names; the rest of the
# program runs as compiled. The link keeps the names for that list
# (clang's own wasm-opt after the link, at -O0 not run, would drop them);
# wasm-opt writes the page's program without them. -O2 after the
# instrumentation takes back most of what it adds.
target_link_options(rtpentry PRIVATE -O0)
set(web_program ${CMAKE_BINARY_DIR}/rtpentry-suspendable.wasm)
set(web_onlylist ${CMAKE_BINARY_DIR}/asyncify-onlylist.txt)
add_custom_command(
  OUTPUT ${web_program} ${web_onlylist}
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/web/asyncify_onlylist.py ${RTPENTRY_WASM_OPT}
    $<TARGET_FILE:rtpentry> ${web_onlylist}
  COMMAND ${RTPENTRY_WASM_OPT} --asyncify --pass-arg=asyncify-imports@wasi_snapshot_preview1.fd_read
    --pass-arg=asyncify-onlylist@@${web_onlylist} -O2 $<TARGET_FILE:rtpentry> -o ${web_program}
  DEPENDS rtpentry ${PROJECT_SOURCE_DIR}/web/asyncify_onlylist.py
  COMMENT "rtpentry.wasm made suspendable and optimised")
# The folder made anew, every file written into it, then stamped: the
# stamp lists what the folder holds for use offline, so it comes last.
set(web_guide ${web_folder}/user-guide.html)
list(APPEND web_outputs ${web_guide})
add_custom_command(
  OUTPUT ${web_outputs}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${web_folder}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${web_folder}
  COMMAND ${CMAKE_COMMAND} -E copy ${web_sources} ${web_folder}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${web_folder}/examples
  COMMAND ${CMAKE_COMMAND} -E copy ${web_examples} ${web_folder}/examples
  COMMAND ${CMAKE_COMMAND} -DPAGE=${web_folder}/index.html -DVERSION=${RTPENTRY_VERSION}
    -P ${PROJECT_SOURCE_DIR}/cmake/page_version.cmake
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/web/diagnostics_from_manual.py
    ${PROJECT_SOURCE_DIR}/doc/rtpentry.1.in ${web_folder}/diagnostics.js
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/web/embed_program.py
    ${web_program} ${web_folder}/rtpentry-program.js
  # The system's folder: the build script and its settings, as in examples/.
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/web/system_files.py
    ${PROJECT_SOURCE_DIR}/examples ${web_folder}/system_files.js
  # The users' guide, which the page links to.
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/web/user_guide_html.py
    ${PROJECT_SOURCE_DIR}/doc/user-guide.md ${web_guide}
    --examples "$HOME/Downloads/${web_package}/examples"
  # One version stamped into the scripts' addresses and the service worker.
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/web/stamp_page.py ${web_folder}
  DEPENDS ${web_sources} ${web_examples} ${web_program} ${PROJECT_SOURCE_DIR}/doc/rtpentry.1.in
    ${PROJECT_SOURCE_DIR}/cmake/page_version.cmake
    ${PROJECT_SOURCE_DIR}/web/diagnostics_from_manual.py ${PROJECT_SOURCE_DIR}/web/embed_program.py
    ${PROJECT_SOURCE_DIR}/doc/user-guide.md ${PROJECT_SOURCE_DIR}/web/user_guide_html.py
    ${PROJECT_SOURCE_DIR}/web/stamp_page.py ${PROJECT_SOURCE_DIR}/web/system_files.py
    ${PROJECT_SOURCE_DIR}/examples/build-system.sh ${PROJECT_SOURCE_DIR}/examples/nvt.mdp
    ${PROJECT_SOURCE_DIR}/examples/npt.mdp
  COMMENT "The page in ${web_folder}"
  VERBATIM)
# The .zip unpacks to one folder of the package's name.
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/${web_package}.zip
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${web_package}
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${web_folder} ${web_package}
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/LICENSE ${web_package}
  # The command-line way to the force field's charges, beside the table it reads.
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/tools/gromos_charges.py ${web_package}
  # The hydrogen database's entry for a pose of heavy atoms, which the
  # guide's lines take from the examples.
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/examples/hdb_entry.py ${web_package}/examples
  COMMAND ${CMAKE_COMMAND} -E tar cf ${web_package}.zip --format=zip ${web_package}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${web_package}
  DEPENDS ${web_outputs} ${PROJECT_SOURCE_DIR}/tools/gromos_charges.py ${PROJECT_SOURCE_DIR}/examples/hdb_entry.py
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
  COMMENT "The page's folder as ${web_package}.zip")
add_custom_target(web ALL DEPENDS ${CMAKE_BINARY_DIR}/${web_package}.zip)

enable_testing()
set(RTPENTRY_LINUX_REFERENCE "${PROJECT_SOURCE_DIR}/build/default/conversion/rtpentry"
    CACHE FILEPATH "The native Linux rtpentry that the WebAssembly build is compared with")
add_test(NAME wasm_against_linux
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/support/compare_builds.py
    wasi ${RTPENTRY_LINUX_REFERENCE} ${web_folder}/rtpentry-program.js
    -- node --no-warnings ${PROJECT_SOURCE_DIR}/tests/support/host_run.mjs)
# TIMEOUT only bounds a hang.
set_tests_properties(wasm_against_linux PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600
  ENVIRONMENT "RTPENTRY_SHARED_DIR=${RTPENTRY_SHARED_DIR}")
