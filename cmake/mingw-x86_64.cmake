# 64-bit Windows with MinGW-w64; its programs run under wine64.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++)
find_program(WINE64 wine64 PATHS /usr/lib/wine REQUIRED)
# WINEDEBUG=-all keeps wine's own diagnostics off the program's stderr.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/env WINEDEBUG=-all ${WINE64})
