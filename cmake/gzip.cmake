# cmake -DINPUT=... -DOUTPUT=... -P gzip.cmake: OUTPUT is INPUT compressed
# as Debian wants its documentation, at the highest level and without a
# name or a time stamp in the header (gzip -9n), so that it is the same
# bytes from one build to the next.
execute_process(COMMAND gzip -9n -c "${INPUT}" OUTPUT_FILE "${OUTPUT}" RESULT_VARIABLE failed)
if(failed)
  file(REMOVE "${OUTPUT}")
  message(FATAL_ERROR "gzip -9n failed on ${INPUT}")
endif()
