# 32-bit Windows with MinGW-w64; its programs run under 32-bit wine, once
# tests/setup-wine32.sh has set that up in build/wine32.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++)
find_program(WINE32 wine PATHS ${CMAKE_CURRENT_LIST_DIR}/../build/wine32 NO_DEFAULT_PATH)
if(WINE32)
    # As for wine64: a prefix of the build's own, no diagnostics, and a
    # codeset that reads any path; the wine command turns off the Wayland
    # driver itself.  The server is the host's wine64's.
    set(CMAKE_CROSSCOMPILING_EMULATOR
        /usr/bin/env WINEPREFIX=${CMAKE_BINARY_DIR}/wine WINEDEBUG=-all LC_CTYPE=C.UTF-8 ${WINE32})
    set(EMULATOR_WAIT
        /usr/bin/env WINEPREFIX=${CMAKE_BINARY_DIR}/wine /usr/lib/wine/wineserver64 --wait)
else()
    set(no_emulator "32-bit wine is not set up here; bash tests/setup-wine32.sh sets it up")
endif()
