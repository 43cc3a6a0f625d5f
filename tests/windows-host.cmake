# The checks under CMake for Windows, for the 64-bit Windows build.  Most
# who build the program do it on Windows.  CMake for Windows, run under
# wine64 beside the 64-bit program, shows what such a host makes of the
# checks and of the presets.  It is fetched once, before configuring, by
# fetch-windows-cmake.cmake: the tests never reach the network.
if(NOT (CMAKE_CROSSCOMPILING AND WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 8))
    return()
endif()
set(windows_cmake ${PROJECT_SOURCE_DIR}/build/windows-cmake/bin/cmake.exe)
set(why "${no_emulator}")
if(NOT why AND NOT EXISTS ${windows_cmake})
    set(why "CMake for Windows is not here; cmake -P tests/fetch-windows-cmake.cmake \
fetches it, then configure again")
endif()
if(why)
    foreach(name windows_host.transcript windows_host.silent_stdin windows_host.presets)
        add_missing(${name} "${why}" program)
    endforeach()
    add_missing(windows_host.bare_lf "${why}" control)
    return()
endif()

# The checks pass there, and fail a program that writes the transcript with
# bare LF, as one whose stdout is in binary mode does.
add_check(windows_host.transcript STDOUT transcript CMAKE ${emulator} ${windows_cmake})
add_check(windows_host.silent_stdin STDOUT transcript STDIN silent CMAKE ${emulator}
          ${windows_cmake})
add_check(windows_host.bare_lf STDOUT transcript CMAKE ${emulator} ${windows_cmake} CONTROL
          PROGRAM ${windows_cmake} -E cat ${expected})
set_tests_properties(windows_host.bare_lf PROPERTIES
    PASS_REGULAR_EXPRESSION "FAIL: want every line to end in CR LF")

# Windows offers the presets that work there, and no others.  They are
# listed from a copy, so that a contributor's own CMakeUserPresets.json
# beside them does not join the list.
configure_file(${PROJECT_SOURCE_DIR}/CMakePresets.json presets/CMakePresets.json COPYONLY)
add_test(NAME windows_host.presets COMMAND ${emulator} ${windows_cmake} --list-presets=all
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/presets)
set_tests_properties(windows_host.presets PROPERTIES FIXTURES_REQUIRED emulator LABELS program
    PASS_REGULAR_EXPRESSION [[^Available configure presets:

  "default" - Optimised native build
  "debug"   - Debug build, to step through in a debugger

Available build presets:

  "default"
  "debug"

Available test presets:

  "default"
  "debug"
$]])
