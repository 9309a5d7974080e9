# Starts the editor with a display that nobody serves and checks that it says so in one line
# naming that display, with exit status 1 (not Qt's abort that suggests reinstalling).
# -DPELLORAN -DENV (VAR=VALUE;...) -DNAMED (the display the line must name)
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=QT_QPA_PLATFORM --unset=DISPLAY
                        --unset=WAYLAND_DISPLAY --unset=XDG_SESSION_TYPE ${ENV} ${PELLORAN}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 20)
string(FIND "${err}"
    "pelloran: cannot connect to the display ${NAMED}: is an X server or Wayland compositor running?\n"
    at)
if(NOT rc EQUAL 1 OR at EQUAL -1 OR err MATCHES "Reinstalling|platform plugin")
  message(FATAL_ERROR "exit ${rc}\nstdout: ${out}\nstderr: ${err}")
endif()
