#!/bin/sh
# Runs matrix_demo one way and checks, from outside, what it writes and how
# it ends.
#
# usage: check.sh CASE EXPECTED DIGITS EOL COMMAND...
#   CASE      run            a normal run: the whole transcript, status 0
#             no-memory      the product's block is refused: PRELOAD is
#                            the VAR=value that makes the loader preload
#                            the library refusing it
#             full-disk      standard output is /dev/full
#             closed-stdout  standard output is closed
#   EXPECTED  the transcript: CP949, LF line ends, the address as [ADDRESS]
#   DIGITS    the most hex digits an address can have on the target
#   EOL       lf, or crlf where the C run-time writes text mode (Windows)
#   COMMAND   the program, behind its emulator if it has one, and arguments

set -u
case=$1 expected=$2 digits=$3 eol=$4
shift 4

tmp=$(mktemp -d) || exit 1
trap 'rm -rf "$tmp"' EXIT

fail() {
	echo "FAIL: $*"
	if [ -s "$tmp/err" ]; then
		echo "its standard error:"
		cat "$tmp/err"
	fi
	exit 1
}

# The captions are CP949, so the text tools work on bytes.
if [ "$eol" = crlf ]; then
	LC_ALL=C sed 's/$/\r/' "$expected"
else
	cat "$expected"
fi >"$tmp/want"

# A failure must end in EXIT_FAILURE (not a signal) with one line on stderr
# that names the program and matches $1.
check_failure() {
	[ "$status" -eq 1 ] || fail "exit status $status, want 1"
	[ "$(wc -l <"$tmp/err")" -eq 1 ] || fail "want exactly one line on stderr"
	LC_ALL=C grep -q "^matrix_demo: $1" "$tmp/err" ||
		fail "stderr does not say 'matrix_demo: $1'"
}

case $case in
run)
	"$@" >"$tmp/out" 2>"$tmp/err"
	status=$?
	[ "$status" -eq 0 ] || fail "exit status $status, want 0"
	[ -s "$tmp/err" ] && fail "stderr is not empty"

	# Only the two address lines end in a bracketed hex number.
	LC_ALL=C sed -n 's/.*\[\([0-9a-f]*\)\]\r\{0,1\}$/\1/p' "$tmp/out" >"$tmp/addr"
	[ "$(wc -l <"$tmp/addr")" -eq 2 ] || fail "want two address lines"
	first=$(sed -n 1p "$tmp/addr")
	second=$(sed -n 2p "$tmp/addr")
	[ "$first" = "$second" ] || fail "addresses differ: $first, $second"
	echo "$first" | grep -Eqx "[1-9a-f][0-9a-f]{0,$((digits - 1))}" ||
		fail "address '$first' is not lowercase hex of 1 to $digits digits without leading zeros"

	LC_ALL=C sed 's/\[[0-9a-f]*\]\(\r\{0,1\}\)$/[ADDRESS]\1/' "$tmp/out" >"$tmp/masked"
	if ! cmp "$tmp/want" "$tmp/masked"; then
		diff "$tmp/want" "$tmp/masked"
		fail "transcript differs from $expected"
	fi
	;;
no-memory)
	env "$PRELOAD" "$@" >"$tmp/out" 2>"$tmp/err"
	status=$?
	check_failure "out of memory"
	# The operands were already shown; nothing after them is.
	head -n 7 "$tmp/want" | cmp - "$tmp/out" || fail "want the operands and nothing else on stdout"
	;;
full-disk)
	"$@" >/dev/full 2>"$tmp/err"
	status=$?
	check_failure "standard output: ."
	;;
closed-stdout)
	"$@" >&- 2>"$tmp/err"
	status=$?
	check_failure "standard output: ."
	;;
*)
	echo "unknown case $case"
	exit 2
	;;
esac
echo "ok: $case"
