# command_after_dashes(VAR) sets VAR to the words after -- on the command
# line of a script run with cmake -P: the command it is to run.
# check.cmake and hold-stdin.cmake both read theirs this way.
function(command_after_dashes var)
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
    set(${var} "${command}" PARENT_SCOPE)
endfunction()
