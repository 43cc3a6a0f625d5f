# 32-bit Windows with MinGW-w64; its programs run under 32-bit wine once
# tests/setup-wine32.sh has set that up in build/wine32.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++)
find_program(CMAKE_CROSSCOMPILING_EMULATOR wine
    PATHS ${CMAKE_CURRENT_LIST_DIR}/../build/wine32 NO_DEFAULT_PATH)
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
    unset(CMAKE_CROSSCOMPILING_EMULATOR CACHE)
endif()
