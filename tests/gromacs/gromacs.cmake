# GROMACS check: the residue entry rtpentry writes, appended to a copy of
# gromos43a1, must let pdb2gmx and grompp build the molecule of the PRODRG
# topology it came from (gromacs_check.py says what is compared). Registered
# only where gmx is installed (.ci/gromacs.sh installs it); run them alone with
# `ctest -L gromacs`. Every run works in a temporary directory of its own.
find_program(GMX gmx)
find_package(Python3 COMPONENTS Interpreter)
if(GMX AND Python3_Interpreter_FOUND)
  set(gromacs_check
    ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/gromacs_check.py
    --rtpentry $<TARGET_FILE:rtpentry> --gmx ${GMX})
  # Cross builds start the program through their emulator (Wine, qemu);
  # "=" keeps a word such as qemu's -L from being read as an option.
  foreach(word IN LISTS CMAKE_CROSSCOMPILING_EMULATOR)
    list(APPEND gromacs_check --run-with=${word})
  endforeach()

  add_test(NAME gromacs.examples
    COMMAND ${gromacs_check} ${PROJECT_SOURCE_DIR}/examples)
  # Skipped (exit 77) where the real topologies are absent.
  add_test(NAME gromacs.prodrg
    COMMAND ${gromacs_check} ${RTPENTRY_SHARED_DIR}/testdata/prodrg)
  add_test(NAME gromacs.fixtures
    COMMAND ${gromacs_check} ${CMAKE_CURRENT_LIST_DIR}/fixtures)
  # Passes only when every field turned into asterisks is caught.
  add_test(NAME gromacs.asterisks_caught
    COMMAND ${gromacs_check} --corrupt
      ${CMAKE_CURRENT_LIST_DIR}/fixtures/acetyl_ethyl_disulfide.itp)

  set_tests_properties(
    gromacs.examples gromacs.prodrg gromacs.fixtures gromacs.asterisks_caught
    PROPERTIES LABELS gromacs SKIP_RETURN_CODE 77 TIMEOUT 600)
endif()
