#!/bin/bash
# Checks the pages: runs every command they give, CONTRIBUTING.md's too, and
# compares what the learners' pages show of the program with what it does.
#
#     bash tests/check-pages.sh [--show | --update] [-k NAME] [PAGE...]
#     bash tests/check-pages.sh --self-test
#
# The work is tests/check-pages.py's; --help lists its options.  It names
# each tool that is missing, and what it could not check for want of it.
# --self-test runs the check's own tests, from their file: not through the
# code they test, which could then pass them by running none.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v python3 >/dev/null 2>&1; then
    echo "the page check needs python3 (apt-get install python3)"
    [ "${CI:-}" = true ] && exit 1
    exit 3
fi
if [ "${1:-}" = --self-test ]; then
    [ $# -eq 1 ] || { echo "--self-test takes nothing else" >&2; exit 2; }
    exec python3 tests/check-pages-test.py
fi
exec python3 tests/check-pages.py "$@"
