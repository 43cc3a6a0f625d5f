#!/bin/bash
# Runs the Windows checks' programs under wine, in a prefix of the build's
# own, all in one wine session:
#
#     bash wine.sh PREFIX WINE SERVER hold LOG
#     bash wine.sh PREFIX WINE SERVER run PROGRAM [ARG...]
#     bash wine.sh PREFIX WINE SERVER end
#
# WINE is wine64, or build/wine32/wine, and SERVER the wineserver beside it.
# The first program of a session starts wine's own processes (services.exe,
# winedevice.exe and more), and they inherit its stderr.  When the session
# ends they shut down, and under qemu they may crash as they go: the crash
# would land in a check.  So a test run begins with "hold": it starts the
# server, and wine's own processes through wineboot, with their output in
# LOG.  Each program then joins that session, and only what it writes
# reaches its check.  The server ends the session by itself once no program
# has run for $linger seconds, wherever the test run stopped; "end" ends it
# at once.
set -euo pipefail
[ $# -ge 4 ] || { echo "usage: wine.sh PREFIX WINE SERVER hold|run|end ..." >&2; exit 2; }
export WINEPREFIX=$1
wine=$2
server=$3
action=$4
shift 4
linger=30

# Keep wine's diagnostics off the program's stderr.  Turn off what would
# only slow a new prefix down or ask for a download (the .NET and browser
# engines), what would open a window (the debugger, menu entries), and
# wine 10's Wayland driver, which says on stderr that XDG_RUNTIME_DIR is
# unset wherever it is (under sudo, in CI).
export WINEDEBUG=-all
export WINEDLLOVERRIDES='mscoree,mshtml=;winemenubuilder.exe,winedbg.exe,winewayland.drv=d'
# wine reads the program's path in the codeset of its locale: where that is
# not UTF-8 (the C locale, a locale not installed), a path's Hangul cannot
# be read.  Then the codeset alone becomes UTF-8; a UTF-8 locale, Korean
# for the locale check, stays as it is, and with it the Windows locale wine
# makes of it.
if [ "$(locale charmap 2>/dev/null)" != UTF-8 ]; then
    if [ -n "${LC_ALL:-}" ]; then
        export LC_ALL=C.UTF-8
    else
        export LC_CTYPE=C.UTF-8
    fi
fi

end_session() {
    "$server" -k 2>/dev/null || true
    "$server" -w
}

case $action in
hold)
    log=$1
    no_session() {
        echo "wine.sh: could not start a wine session in $WINEPREFIX; its log, $log, says:"
        cat "$log"
        end_session
        exit 1
    }
    end_session
    : >"$log"
    # The server starts in the prefix's folder, which only wine itself
    # would otherwise make.
    mkdir -p "$WINEPREFIX"
    "$server" --persistent="$linger" >>"$log" 2>&1 && "$wine" wineboot >>"$log" 2>&1 || no_session
    ;;
run)
    exec "$wine" "$@"
    ;;
end)
    end_session
    ;;
*)
    echo "wine.sh: unknown action '$action'" >&2
    exit 2
    ;;
esac
