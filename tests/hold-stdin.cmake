# Gives the program a standard input like a console that nobody types into:
# a pipe that nothing is written to, held open while it runs.  check.cmake
# runs the pipe's two ends as one pipeline:
#
#     cmake -DEND=FILE -DWAIT=SECONDS -P hold-stdin.cmake
#     cmake -DEND=FILE -DOUT=FILE -DERR=FILE -P hold-stdin.cmake -- COMMAND...
#
# The second runs COMMAND on the far end, its stdout and stderr going to OUT
# and ERR, and then writes its exit status to END.  The first writes
# nothing, and holds its end until END is there, or for SECONDS at most:
# then it writes END.late and lets go, so that a program still waiting for
# input reads the end of it and ends by itself, with nothing left to kill.
#
# Holding the pipe for a fixed time instead would make every run take that
# long, as execute_process waits for the whole pipeline; and on a TIMEOUT it
# says only that time ran out, not which process was still running (CMake
# 3.25).  COMMAND writes into OUT and ERR itself: CMake for Windows, left to
# pass its output on, recodes the CP949 bytes.

cmake_minimum_required(VERSION 3.21)

include(${CMAKE_CURRENT_LIST_DIR}/command-after-dashes.cmake)
command_after_dashes(command)

if(command)
    # With no INPUT_FILE, COMMAND reads what this one reads: the pipe.
    execute_process(COMMAND ${command}
        OUTPUT_FILE "${OUT}" ERROR_FILE "${ERR}" RESULT_VARIABLE status)
    file(WRITE "${END}" "${status}")
    return()
endif()

string(TIMESTAMP start "%s" UTC)
while(NOT EXISTS "${END}")
    string(TIMESTAMP now "%s" UTC)
    math(EXPR waited "${now} - ${start}")
    # In whole seconds: more than WAIT of them means WAIT have passed.
    if(waited GREATER WAIT)
        file(WRITE "${END}.late" "")
        return()
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 0.1)
endwhile()
