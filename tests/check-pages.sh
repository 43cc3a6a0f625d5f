#!/bin/bash
# Checks the learners' pages: runs every command they give, and compares what
# they show of the program with what it does.
#
#     bash tests/check-pages.sh [--show | --update | --self-test] [-k NAME] [PAGE...]
#
# The work is tests/check-pages.py's, whose top says how, and what a recipe
# may say (--help lists the options); this finds its tools first.  Without one
# it skips, and fails under CI=true.
set -euo pipefail
cd "$(dirname "$0")/.."
case " $* " in
*" -h "* | *" --help "*) tools=(python3) ;;
*" --self-test "*) tools=(python3 pandoc git cmake g++) ;;
*) tools=(python3 cmake g++ clang++ gdb pandoc iconv qemu-i386 git) ;;
esac
need=()
for tool in "${tools[@]}"; do
    command -v "$tool" >/dev/null 2>&1 || need+=("$tool")
done
if [ ${#need[@]} -gt 0 ]; then
    echo "the page check needs ${need[*]} (apt-get install python3 cmake g++-multilib" \
        "clang gdb pandoc qemu-user git)"
    [ "${CI:-}" = true ] && exit 1
    echo "skipped: the page check"
    exit 0
fi
exec python3 tests/check-pages.py "$@"
