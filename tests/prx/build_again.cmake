# Builds the console's module from scratch in BINARY_DIR with the configure
# arguments of the main build (ARGS_FILE, one per line) and compares the
# result with EXPECTED using TOOL (tizo-prx diff).
file(REMOVE_RECURSE "${BINARY_DIR}")
file(STRINGS "${ARGS_FILE}" args)
execute_process(COMMAND ${CMAKE_COMMAND} -S "${SOURCE_DIR}" -B "${BINARY_DIR}" ${args}
  RESULT_VARIABLE configured OUTPUT_QUIET)
if(NOT configured EQUAL 0)
  message(FATAL_ERROR "configuring the second build in ${BINARY_DIR} failed")
endif()
cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)
execute_process(COMMAND ${CMAKE_COMMAND} --build "${BINARY_DIR}" -j ${cores} RESULT_VARIABLE built OUTPUT_QUIET)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "the second build in ${BINARY_DIR} failed")
endif()
execute_process(COMMAND "${TOOL}" diff "${EXPECTED}" "${BINARY_DIR}/tizo.prx" RESULT_VARIABLE same)
if(NOT same EQUAL 0)
  message(FATAL_ERROR "two builds of tizo.prx differ")
endif()
file(REMOVE_RECURSE "${BINARY_DIR}")
