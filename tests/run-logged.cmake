# Runs a command with its output in a file, then shows that output and ends
# as the command did.  What the command leaves running for a moment (wine
# leaves its server) then holds that file open, and not the test's output,
# for which CTest would wait.
#
# usage: cmake -DLOG=<file> -P run-logged.cmake -- COMMAND...

cmake_minimum_required(VERSION 3.21)

set(command "")
set(seen_dashes FALSE)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE ${last})
    if(seen_dashes)
        list(APPEND command "${CMAKE_ARGV${i}}")
    elseif(CMAKE_ARGV${i} STREQUAL "--")
        set(seen_dashes TRUE)
    endif()
endforeach()

get_filename_component(dir "${LOG}" DIRECTORY)
file(MAKE_DIRECTORY "${dir}")
execute_process(COMMAND ${command} OUTPUT_FILE "${LOG}" ERROR_FILE "${LOG}" RESULT_VARIABLE status)
execute_process(COMMAND "${CMAKE_COMMAND}" -E cat "${LOG}")
if(NOT status EQUAL 0)
    message(FATAL_ERROR "exit status ${status}")
endif()
