# Checks that each test of a build folder carries one label, so that
# ctest -L control and -LE control tell the controls from the rest.  It
# reads the tests as ctest lists them.
#
# usage: cmake -DCTEST=<ctest> -DTESTS=<build folder> -DCONFIG=<config>
#              "-DLABELS=<label>;..." -P check-labels.cmake
#
# Each test must carry exactly one of LABELS.  A test that passes only on a
# FAIL: line is a control, and must carry the label control; one that
# passes otherwise must not.  A skipped test carries the label of the test
# it stands for, which cannot be seen here.

cmake_minimum_required(VERSION 3.21)

execute_process(COMMAND "${CTEST}" --test-dir "${TESTS}" -C "${CONFIG}" --show-only=json-v1
    OUTPUT_VARIABLE json ERROR_VARIABLE error RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(NOTICE "FAIL: ctest could not list the tests of ${TESTS}: ${error}")
    message(FATAL_ERROR "the check failed")
endif()

# get(NAME INDEX PROPERTY): the values of a test's PROPERTY, as a list, in
# NAME.
function(get out index property)
    set(values "")
    string(JSON count ERROR_VARIABLE none LENGTH "${json}" tests ${index} properties)
    if(none)
        set(count 0)
    endif()
    # A RANGE counts from its first number to its last, both in, and must not
    # count down: so an empty list is left out, and each index is one less.
    if(count EQUAL 0)
        set(${out} "" PARENT_SCOPE)
        return()
    endif()
    foreach(p RANGE 1 ${count})
        math(EXPR p "${p} - 1")
        string(JSON name GET "${json}" tests ${index} properties ${p} name)
        if(name STREQUAL property)
            string(JSON type TYPE "${json}" tests ${index} properties ${p} value)
            if(type STREQUAL "ARRAY")
                string(JSON n LENGTH "${json}" tests ${index} properties ${p} value)
                foreach(v RANGE 1 ${n})
                    math(EXPR v "${v} - 1")
                    string(JSON value GET "${json}" tests ${index} properties ${p} value ${v})
                    list(APPEND values "${value}")
                endforeach()
            else()
                string(JSON values GET "${json}" tests ${index} properties ${p} value)
            endif()
        endif()
    endforeach()
    set(${out} "${values}" PARENT_SCOPE)
endfunction()

list(JOIN LABELS ", " known)
set(failed FALSE)
string(JSON count LENGTH "${json}" tests)
if(count EQUAL 0)
    message(NOTICE "FAIL: ctest lists no tests in ${TESTS}")
    message(FATAL_ERROR "the check failed")
endif()
foreach(i RANGE 1 ${count})
    math(EXPR i "${i} - 1")
    string(JSON name GET "${json}" tests ${i} name)
    get(labels ${i} LABELS)
    get(passes ${i} PASS_REGULAR_EXPRESSION)
    get(skips ${i} SKIP_REGULAR_EXPRESSION)
    list(LENGTH labels n)
    list(JOIN labels ", " these)
    set(why "")
    if(n EQUAL 0)
        set(why "carries no label: give it one of ${known}")
    elseif(n GREATER 1)
        set(why "carries ${n} labels, ${these}: give it one of them alone")
    elseif(NOT labels IN_LIST LABELS)
        set(why "carries the label ${labels}, which is none of ${known}")
    elseif(passes MATCHES "^FAIL: " AND NOT labels STREQUAL "control")
        set(why "passes only on a FAIL: line, as a control does, but carries the label \
${labels}, not control")
    elseif(labels STREQUAL "control" AND NOT passes MATCHES "^FAIL: " AND NOT skips)
        set(why "carries the label control, but passes on no FAIL: line, as a control does")
    endif()
    if(why)
        # The verdict goes out as it stands: CMake wraps the text of an error.
        message(NOTICE "FAIL: ${name} ${why}")
        set(failed TRUE)
    endif()
endforeach()
if(failed)
    message(FATAL_ERROR "the check failed")
endif()
message("ok: each test carries one label of ${known}")
