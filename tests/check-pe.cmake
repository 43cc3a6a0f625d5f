# Checks that a Windows build of matrix_demo stands alone: a console program
# of the right kind that imports nothing but DLLs every Windows system has.
# It reads the headers that objdump shows.
#
# usage: cmake -DOBJDUMP=<objdump> -DPROGRAM=<.exe> -DMAGIC=<PE32|PE32+>
#              -P check-pe.cmake

cmake_minimum_required(VERSION 3.21)

# The verdict goes out as it stands: CMake wraps the text of an error,
# which would split a long path or a list of DLLs across lines.
function(fail why)
    message(NOTICE "FAIL: ${PROGRAM} ${why}")
    message(FATAL_ERROR "the check failed")
endfunction()

execute_process(COMMAND "${OBJDUMP}" -p "${PROGRAM}"
    OUTPUT_VARIABLE headers RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    fail("cannot be read by ${OBJDUMP}")
endif()
# A Windows objdump writes CR LF.
string(REPLACE "\r" "" headers "\n${headers}")

if(NOT headers MATCHES "\nMagic[ \t]+[0-9a-f]+[ \t]+\\(([^)\n]*)\\)")
    fail("has no PE magic number")
elseif(NOT CMAKE_MATCH_1 STREQUAL MAGIC)
    fail("is ${CMAKE_MATCH_1}, not ${MAGIC}")
endif()
if(NOT headers MATCHES "\nSubsystem[ \t]+[0-9a-f]+[ \t]+\\(Windows CUI\\)\n")
    fail("is not a console program")
endif()

string(REGEX MATCHALL "\n[ \t]*DLL Name: [^\n]+" imports "${headers}")
if(NOT imports)
    fail("shows no imported DLLs, not even kernel32.dll")
endif()
set(missing "")
foreach(import IN LISTS imports)
    string(REGEX REPLACE ".*DLL Name: " "" dll "${import}")
    string(TOLOWER "${dll}" name)
    if(NOT name MATCHES "^(kernel32|msvcrt|ucrtbase)\\.dll$|^api-ms-win-.+\\.dll$")
        list(APPEND missing "${dll}")
    endif()
endforeach()
if(missing)
    list(JOIN missing ", " missing)
    fail("needs ${missing} beside it")
endif()
message("ok: ${MAGIC} console program importing only system DLLs")
