# cmake -D COMMAND=<program and arguments> -D FOLDER=<folder for the reports left out> -D MATCH=<regex>
#       -P ExpectDropped.cmake
# Passes when the command, run with CORVANE_DROPPED_RACES=FOLDER, ends with status 0 and the file that it
# left there has a line matching MATCH: a report the thread check left out was counted.
file(REMOVE_RECURSE ${FOLDER})
set(ENV{CORVANE_DROPPED_RACES} ${FOLDER})
execute_process(COMMAND ${COMMAND} RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status STREQUAL 0)
    message(FATAL_ERROR "ended with ${status}, not 0:\n${output}")
endif()
file(GLOB files ${FOLDER}/*)
set(lines)
foreach(file ${files})
    file(READ ${file} text)
    string(APPEND lines "${text}")
endforeach()
if(NOT lines MATCHES "${MATCH}")
    message(FATAL_ERROR "no report left out says \"${MATCH}\"; what was left out:\n${lines}")
endif()
