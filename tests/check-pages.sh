#!/bin/bash
# Checks the learners' pages: runs every command they give, and compares what
# they show of the program with what it does.
#
#     bash tests/check-pages.sh [--show | --update | --self-test] [-k NAME] [PAGE...]
#
# The work is tests/check-pages.py's; --help lists the options.  It names
# each tool that is missing, and what it could not check for want of it.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v python3 >/dev/null 2>&1; then
    echo "the page check needs python3 (apt-get install python3)"
    [ "${CI:-}" = true ] && exit 1
    exit 3
fi
exec python3 tests/check-pages.py "$@"
