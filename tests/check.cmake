# Runs matrix_demo one way and checks, from outside, what it writes and how
# it ends.  add_check in CMakeLists.txt runs it, and has checked its words.
#
# usage: cmake -D<var>=<value>... -P check.cmake -- COMMAND...
#   WORK      a directory of this check's own, for its files
#   STDOUT    where standard output goes, and what it must hold:
#             transcript  a file, holding the whole transcript
#             operands    a file, holding the operands (lines 1 to 7) alone
#             full        /dev/full, a disk with no room left
#             closed      nowhere: stdout is closed (sh stages it)
#   STDERR    what standard error must say: a list of regular expressions,
#             one for each line, each after "matrix_demo: ".  Empty means
#             stderr stays empty and the status is 0; otherwise it is 1.
#   STDIN     silent: a pipe that nothing is written to, held open for WAIT
#             seconds, within which the program must end (hold-stdin.cmake
#             holds it); empty: the check's own standard input
#   WAIT      how long the program may take to end, in seconds
#   PRELOAD   VAR=value..., set for the program alone (a library to preload
#             and where to find it; env stages them)
#   BLOCK     true when the preloaded library writes the product block's
#             address to the file "block" where the program runs: the program
#             then runs in WORK, and the transcript must show that address
#   EXPECTED  the transcript: CP949, LF line ends, the address as [ADDRESS]
#   DIGITS    the most hex digits an address can have on the target
#   EOL       lf, or crlf where the C run-time writes text mode (Windows)
#   COMMAND   the program, behind its emulator if it has one, and arguments

cmake_minimum_required(VERSION 3.21)

include(${CMAKE_CURRENT_LIST_DIR}/command-after-dashes.cmake)
command_after_dashes(command)
if(NOT command)
    message(FATAL_ERROR "usage: cmake -D<var>=<value>... -P check.cmake -- COMMAND...")
endif()

# Reads a file's bytes as text that CMake can hold and any terminal can
# show.  file(READ) without HEX would stop at a NUL byte, hiding whatever
# follows it, and on Windows would read CR LF as LF.  So every byte comes in
# through hex, and the text keeps LF as it is, printable ASCII as itself and
# any other byte as \xNN: a backslash too, so that the text of two files is
# the same exactly when their bytes are, and ';', which CMake would take for
# a list's separator.  The captions are CP949, which a UTF-8 terminal would
# garble anyway.
function(read_bytes file var)
    file(READ "${file}" hex HEX)
    string(REGEX MATCHALL ".." bytes "${hex}")
    set(shown "")
    foreach(byte IN LISTS bytes)
        math(EXPR code "0x${byte}")
        if(code EQUAL 10)
            string(APPEND shown "\n")
        elseif(code LESS 32 OR code GREATER 126 OR code EQUAL 92 OR code EQUAL 59)
            string(APPEND shown "\\x${byte}")
        else()
            string(ASCII ${code} char)
            string(APPEND shown "${char}")
        endif()
    endforeach()
    set(${var} "${shown}" PARENT_SCOPE)
endfunction()

# The verdict goes out as it stands, as check-pe.cmake gives its own: CMake
# wraps the text of an error, which would reflow the lines shown.
function(fail)
    string(CONCAT why ${ARGV})
    if(EXISTS "${WORK}/err")
        read_bytes("${WORK}/err" said)
        if(NOT said STREQUAL "")
            string(APPEND why "\nits standard error:\n${said}")
        endif()
    endif()
    message(NOTICE "FAIL: ${why}")
    message(FATAL_ERROR "the check failed")
endfunction()

# Fails, naming the first line where GOT differs from WANT.
function(compare what want got)
    set(line 1)
    while(NOT want STREQUAL got)
        string(FIND "${want}" "\n" want_end)
        string(FIND "${got}" "\n" got_end)
        string(SUBSTRING "${want}" 0 ${want_end} want_line)
        string(SUBSTRING "${got}" 0 ${got_end} got_line)
        if(NOT want_line STREQUAL got_line OR want_end EQUAL -1 OR got_end EQUAL -1)
            if(want_end EQUAL -1 AND want_line STREQUAL "")
                set(want_line "(no more lines)")
            endif()
            if(got_end EQUAL -1 AND got_line STREQUAL "")
                set(got_line "(no more lines)")
            elseif(got_end EQUAL -1)
                string(APPEND got_line " (no line end)")
            endif()
            fail("${what} differs from ${EXPECTED} at line ${line}\n"
                 "want: ${want_line}\n got: ${got_line}")
        endif()
        math(EXPR want_end "${want_end} + 1")
        math(EXPR got_end "${got_end} + 1")
        string(SUBSTRING "${want}" ${want_end} -1 want)
        string(SUBSTRING "${got}" ${got_end} -1 got)
        math(EXPR line "${line} + 1")
    endwhile()
endfunction()

read_bytes("${EXPECTED}" want)

# The program's output, with its line ends checked and then taken as LF.
function(read_output file var)
    read_bytes("${file}" text)
    string(REGEX MATCHALL "\n" lfs "${text}")
    string(REGEX MATCHALL "\\\\x0d" crs "${text}")
    string(REGEX MATCHALL "\\\\x0d\n" crlfs "${text}")
    list(LENGTH lfs lfs)
    list(LENGTH crs crs)
    list(LENGTH crlfs crlfs)
    if(EOL STREQUAL "crlf" AND NOT (crs EQUAL lfs AND crlfs EQUAL lfs))
        fail("want every line to end in CR LF and no other CR")
    elseif(EOL STREQUAL "lf" AND NOT crs EQUAL 0)
        fail("want every line to end in LF alone")
    endif()
    string(REPLACE "\\x0d\n" "\n" text "${text}")
    set(${var} "${text}" PARENT_SCOPE)
endfunction()
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
set(out "${WORK}/out")
if(STDOUT STREQUAL "full")
    set(out /dev/full)
endif()
if(PRELOAD)
    # Set for the program alone: preloaded into CMake, it would fail CMake.
    # env(1) execs the program, so a crash still shows as a crash.
    list(PREPEND command env ${PRELOAD})
endif()
if(STDOUT STREQUAL "closed")
    list(PREPEND command sh -c [[exec "$@" >&-]] sh)
endif()

# Only then: CMake for Windows, under wine, cannot start a program in a
# folder named by a Linux path.
set(where "")
if(BLOCK)
    set(where WORKING_DIRECTORY "${WORK}")
endif()
if(STDIN STREQUAL "silent")
    set(end "${WORK}/end")
    set(hold -DEND=${end} -P ${CMAKE_CURRENT_LIST_DIR}/hold-stdin.cmake)
    execute_process(COMMAND ${CMAKE_COMMAND} -DWAIT=${WAIT} ${hold}
                    COMMAND ${CMAKE_COMMAND} -DOUT=${out} -DERR=${WORK}/err ${hold}
                            -- ${command}
        ${where} RESULTS_VARIABLE ends)
    if(NOT ends STREQUAL "0;0" OR NOT EXISTS "${end}")
        string(REPLACE ";" ", " ends "${ends}")
        fail("hold-stdin.cmake failed: its two ends ended with ${ends}")
    endif()
    # A program that waited for a key has ended too, once the pipe was let
    # go: what it wrote is all there, and only this tells it came too late.
    if(EXISTS "${end}.late")
        fail("still running ${WAIT} s after it started, with its standard input open and "
             "silent: it waits for input")
    endif()
    file(READ "${end}" status)
else()
    execute_process(COMMAND ${command} ${where}
        OUTPUT_FILE "${out}" ERROR_FILE "${WORK}/err" RESULT_VARIABLE status)
endif()

# Standard error: exactly the lines asked for, and the status that goes
# with them (EXIT_FAILURE, not a signal, on any failure).
read_bytes("${WORK}/err" said)
string(REPLACE "\\x0d\n" "\n" said "${said}")
string(REGEX MATCHALL "[^\n]*\n" lines "${said}")
string(REGEX REPLACE "[^\n]*\n" "" unfinished "${said}")
if(NOT "${STDERR}" STREQUAL "")
    set(want_status 1)
else()
    set(want_status 0)
endif()
if(NOT status STREQUAL want_status)
    fail("exit status ${status}, want ${want_status}")
endif()
list(LENGTH lines got_lines)
list(LENGTH STDERR want_lines)
if(NOT got_lines EQUAL want_lines OR NOT unfinished STREQUAL "")
    fail("want ${want_lines} line(s) on stderr")
endif()
foreach(line pattern IN ZIP_LISTS lines STDERR)
    if(NOT line MATCHES "^matrix_demo: ${pattern}\n$")
        fail("stderr does not say 'matrix_demo: ${pattern}'")
    endif()
endforeach()

# Standard output, where it went to a file.
if(STDOUT STREQUAL "operands")
    string(REPEAT "[^\n]*\n" 7 operands)
    string(REGEX MATCH "^${operands}" want "${want}")
    read_output("${out}" got)
    compare("stdout (want the operands alone)" "${want}" "${got}")
elseif(STDOUT STREQUAL "transcript")
    read_output("${out}" got)
    # Only the two address lines end in a bracketed hex number.
    string(REGEX REPLACE "\\[[0-9a-f]*\\]\n" "[ADDRESS]\n" masked "${got}")
    compare("the transcript" "${want}" "${masked}")
    string(REGEX MATCHALL "\\[[0-9a-f]*\\]\n" ends "${got}")
    string(REGEX REPLACE "[^0-9a-f;]" "" addresses "${ends}")
    list(GET addresses 0 first)
    list(GET addresses 1 second)
    if(NOT first STREQUAL second)
        fail("addresses differ: ${first}, ${second}")
    endif()
    string(LENGTH "${first}" length)
    if(NOT first MATCHES "^[1-9a-f][0-9a-f]*$" OR length GREATER DIGITS)
        fail("address '${first}' is not lowercase hex of 1 to ${DIGITS} digits "
             "without leading zeros")
    endif()
    # Equal lines could still both show less than the address: its low 32
    # bits alone, say, on a 64-bit build.
    if(BLOCK)
        if(NOT EXISTS "${WORK}/block")
            fail("the preloaded library did not tell the block's address")
        endif()
        file(STRINGS "${WORK}/block" block)
        if(NOT first STREQUAL block)
            fail("the address shown, ${first}, is not the block's, ${block}")
        endif()
    endif()
endif()
message("ok")
