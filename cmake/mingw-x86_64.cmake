# 64-bit Windows with MinGW-w64; its programs run under wine64 where it is
# installed.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++)
find_program(CMAKE_CROSSCOMPILING_EMULATOR wine64 PATHS /usr/lib/wine)
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
    unset(CMAKE_CROSSCOMPILING_EMULATOR CACHE)
endif()
