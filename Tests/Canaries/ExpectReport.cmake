# cmake -D COMMAND=<program and arguments> -D OPTIONS=<the sanitizer's options variable> -D STATUS=<exit status>
#       -D MATCH=<regex> [-D NOMATCH=<regex>] [-D ADD_OPTIONS=<options>] -D FOLDER=<folder of its own>
#       -P ExpectReport.cmake
# Runs a canary under the sanitizer options the suite runs with (the test preset's environment, as ctest hands
# it on), ADD_OPTIONS added to OPTIONS, each log path and the folder of reports left out moved into FOLDER: the
# preset's would put the canary's reports where any report fails the run. Passes when the canary ends with
# STATUS and its output and reports match MATCH and not NOMATCH, so that an option of the suite that hid the
# fault, or let it pass as a success, turns it red.
if(NOT DEFINED ENV{${OPTIONS}})
    message(FATAL_ERROR "${OPTIONS} is not set: run the canaries through their test preset")
endif()
file(REMOVE_RECURSE ${FOLDER})
file(MAKE_DIRECTORY ${FOLDER})
foreach(variable ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS TSAN_OPTIONS)
    if(DEFINED ENV{${variable}})
        string(REGEX REPLACE "_OPTIONS$" "" prefix ${variable})
        string(TOLOWER ${prefix} prefix)
        string(REGEX REPLACE "log_path=[^:]*" "log_path=${FOLDER}/${prefix}" value "$ENV{${variable}}")
        set(ENV{${variable}} "${value}")
    endif()
endforeach()
if(ADD_OPTIONS)
    set(ENV{${OPTIONS}} "$ENV{${OPTIONS}}:${ADD_OPTIONS}")
endif()
set(ENV{CORVANE_DROPPED_RACES} ${FOLDER}/dropped-races)
execute_process(COMMAND ${COMMAND} RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
file(GLOB_RECURSE files ${FOLDER}/*)
foreach(file ${files})
    file(READ ${file} text)
    string(APPEND output "\n==== ${file}\n${text}")
endforeach()
if(NOT status STREQUAL STATUS)
    message(FATAL_ERROR "ended with ${status}, not ${STATUS}, under ${OPTIONS}=$ENV{${OPTIONS}}:\n${output}")
endif()
if(NOT output MATCHES "${MATCH}")
    message(FATAL_ERROR "the canary's output and reports do not say \"${MATCH}\":\n${output}")
endif()
if(NOMATCH AND output MATCHES "${NOMATCH}")
    message(FATAL_ERROR "the canary's output and reports say \"${NOMATCH}\":\n${output}")
endif()
