# 64-bit Windows with MinGW-w64; its programs run under wine64, where it is
# installed.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++)
find_program(WINE64 wine64 PATHS /usr/lib/wine)
if(WINE64)
    # A wine prefix of the build's own leaves the user's alone.  WINEDEBUG=-all
    # keeps wine's diagnostics off the program's stderr, and so does turning
    # off its Wayland driver (wine 10 has one), which says there that
    # XDG_RUNTIME_DIR is unset wherever it is (under sudo, in CI).  wine
    # reads the program's path in the codeset of its locale, which may be
    # unset or not installed: C.UTF-8 reads any path, Hangul in a user's
    # folder too.
    set(CMAKE_CROSSCOMPILING_EMULATOR
        /usr/bin/env WINEPREFIX=${CMAKE_BINARY_DIR}/wine WINEDEBUG=-all
        WINEDLLOVERRIDES=winewayland.drv=d LC_CTYPE=C.UTF-8 ${WINE64})
    # Waits for that prefix's wine server to end.
    set(EMULATOR_WAIT
        /usr/bin/env WINEPREFIX=${CMAKE_BINARY_DIR}/wine /usr/lib/wine/wineserver64 --wait)
else()
    set(no_emulator "wine64 is not installed here; on Debian, apt-get install wine64 gets it")
endif()
