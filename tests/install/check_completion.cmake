# The bash completion offers the commands, and for get the keys of the file named.
# -DCLI -DCOMPLETION -DPNG
get_filename_component(cli_dir ${CLI} DIRECTORY)
set(script [=[
source "$1"
complete_words() { COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMPREPLY=(); _pelloran_cli; echo "${COMPREPLY[*]}"; }
complete_words pelloran-cli st
complete_words pelloran-cli get "$2" ""
complete_words pelloran-cli get "$2" Au
]=])
execute_process(COMMAND ${CMAKE_COMMAND} -E env "PATH=${cli_dir}:$ENV{PATH}" bash -c "${script}" bash ${COMPLETION} ${PNG}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(expected "strip\nTitle Author Copyright Description Software Disclaimer\nAuthor\n")
if(NOT rc EQUAL 0 OR NOT out STREQUAL expected)
  message(FATAL_ERROR "completion gave (${rc}):\n${out}${err}\nexpected:\n${expected}")
endif()
