# The bash completion offers the commands, and the keys of the file named, each quoted so
# that the shell reads it back as one word, whatever it holds. -DCLI -DCOMPLETION -DPNG -DWORK
get_filename_component(cli_dir ${CLI} DIRECTORY)

# A file whose keys need quoting: a space, quotes, a '$', and a leading '-'.
file(MAKE_DIRECTORY ${WORK})
set(keys_png ${WORK}/keys.png)
file(COPY_FILE ${PNG} ${keys_png})
foreach(step "strip;${keys_png}" "set;${keys_png};Creation Time;v" "set;${keys_png};say \"hi\";v"
             "set;${keys_png};$HOME;v" "set;${keys_png};it's;v" "set;${keys_png};--;-dash;v")
  execute_process(COMMAND ${CLI} ${step} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "pelloran-cli ${step}: exit ${rc}")
  endif()
endforeach()

set(script [=[
source "$1"
png=$2 keys=$3
# Each word offered in [brackets], then the words the shell makes of it in <angle brackets>.
complete_words() {
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMPREPLY=(); _pelloran_cli
    local offered words
    for offered in "${COMPREPLY[@]}"; do printf '[%s]' "$offered"; done
    printf ' '
    for offered in "${COMPREPLY[@]}"; do eval "words=($offered)"; printf '<%s>' "${words[@]}"; done
    echo
}
complete_words pelloran-cli st
complete_words pelloran-cli get "$png" ""
complete_words pelloran-cli get "$png" Au
complete_words pelloran-cli get "$keys" ""
complete_words pelloran-cli copy "$keys" other.png ""
complete_words pelloran-cli get "$keys" 'Creation\ T'
complete_words pelloran-cli get "$keys" '"Crea'
complete_words pelloran-cli get "$keys" '\$'
complete_words pelloran-cli get "$keys" -
complete_words pelloran-cli get "$keys" -- -
complete_words pelloran-cli strip "$keys" --keep 'it'
complete_words pelloran-cli strip "$keys" -k Cr
complete_words pelloran-cli set "$keys" Title ""
]=])
execute_process(COMMAND ${CMAKE_COMMAND} -E env "PATH=${cli_dir}:$ENV{PATH}" bash -c "${script}" bash ${COMPLETION}
                        ${PNG} ${keys_png}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(all_keys [=[[Creation\ Time][say\ \"hi\"][\$HOME][it\'s][-- -dash] <Creation Time><say "hi"><$HOME><it's><--><-dash>]=])
string(JOIN "\n" expected
  "[strip] <strip>"
  "[Title][Author][Copyright][Description][Software][Disclaimer] <Title><Author><Copyright><Description><Software><Disclaimer>"
  "[Author] <Author>"
  "${all_keys}"
  "${all_keys}"
  [=[[Creation\ Time] <Creation Time>]=]
  [=[[Creation\ Time] <Creation Time>]=]
  [=[[\$HOME] <$HOME>]=]
  "[--help][--][-- -dash] <--help><--><--><-dash>"
  "[-dash] <-dash>"
  [=[[it\'s] <it's>]=]
  [=[[Creation\ Time] <Creation Time>]=]
  " "
  "")
if(NOT rc EQUAL 0 OR NOT out STREQUAL expected)
  message(FATAL_ERROR "completion gave (${rc}):\n${out}${err}\nexpected:\n${expected}")
endif()
