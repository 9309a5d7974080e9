# Runs pelloran-cli with ARGS (space-separated) and checks a usage error: exit status 2,
# a message and the usage text on standard error, nothing on standard output.
# -DCLI -DARGS
separate_arguments(args UNIX_COMMAND "${ARGS}")
execute_process(COMMAND ${CLI} ${args} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 2 OR NOT out STREQUAL "" OR NOT err MATCHES "^pelloran-cli: [^\n]+\n\nUsage: pelloran-cli ")
  message(FATAL_ERROR "pelloran-cli ${ARGS}: exit ${rc}\nstdout: ${out}\nstderr: ${err}")
endif()
