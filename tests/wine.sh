#!/bin/bash
# Runs the Windows checks' programs under wine, in a prefix of the build's
# own, and holds one wine session open for the whole test run:
#
#     bash wine.sh PREFIX WINE run PROGRAM [ARG...]
#     bash wine.sh PREFIX WINE hold LOG
#     bash wine.sh PREFIX WINE end LOG
#
# WINE is wine64, or build/wine32/wine.  When the last program of a session
# ends, wine shuts its own processes down (services.exe, winedevice.exe),
# and these inherited the stderr of whichever program began the session:
# under qemu they may crash as they go, and the crash lands in that check.
# So a test run begins with "hold", which starts a Windows process that
# waits, with its output and that of wine's own processes in LOG, and ends
# with "end", which ends the session and all it runs.  Each program then
# joins a running session, and only what it writes reaches its check.
set -euo pipefail
[ $# -ge 3 ] || { echo "usage: wine.sh PREFIX WINE run|hold|end ..." >&2; exit 2; }
export WINEPREFIX=$1
wine=$2
action=$3
shift 3
# Both wines speak to the host's 64-bit server.
server=/usr/lib/wine/wineserver64
# A session that nothing ends goes after this many seconds.
limit=3600

# Keep wine's diagnostics off the program's stderr, and its Wayland driver
# (wine 10 has one), which says there that XDG_RUNTIME_DIR is unset
# wherever it is (under sudo, in CI).
export WINEDEBUG=-all WINEDLLOVERRIDES=winewayland.drv=d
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
run)
    exec "$wine" "$@"
    ;;
hold)
    log=$1
    fifo=$log.in
    end_session
    rm -f "$fifo"
    mkfifo "$fifo"
    # pause waits for a key on its input: a FIFO that it holds open for
    # writing too, so that no key and no end of file ever comes.
    timeout "$limit" "$wine" cmd.exe /c "echo holding the session& pause" \
        0<>"$fifo" >"$log" 2>&1 &
    # The first start makes the prefix, which takes a while under qemu.
    for ((tenths = 0; tenths < 1800; tenths++)); do
        if grep -q '^holding the session' "$log"; then
            exit 0
        fi
        kill -0 $! 2>/dev/null || break
        sleep 0.1
    done
    echo "wine.sh: could not hold a wine session in $WINEPREFIX; its log, $log, says:"
    cat "$log"
    end_session
    exit 1
    ;;
end)
    end_session
    rm -f "$1.in"
    ;;
*)
    echo "wine.sh: unknown action '$action'" >&2
    exit 2
    ;;
esac
