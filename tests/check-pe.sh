#!/bin/sh
# Checks that a Windows build of matrix_demo stands alone, as a Windows user
# expects of one .exe: a console program of the right kind that imports
# nothing but DLLs every Windows system has.
#
# usage: check-pe.sh OBJDUMP PROGRAM MAGIC   (MAGIC: PE32 or PE32+)

set -u
objdump=$1 program=$2 magic=$3

headers=$("$objdump" -p "$program") || exit 1
echo "$headers" | grep '^Magic' | grep -Fq "($magic)" ||
	{ echo "FAIL: $program is not $magic"; exit 1; }
echo "$headers" | grep -Eq '^Subsystem[[:space:]].*\(Windows CUI\)$' ||
	{ echo "FAIL: $program is not a console program"; exit 1; }

for dll in $(echo "$headers" | sed -n 's/^[[:space:]]*DLL Name: //p'); do
	case $(echo "$dll" | tr '[:upper:]' '[:lower:]') in
	kernel32.dll | msvcrt.dll | ucrtbase.dll | api-ms-win-*.dll) ;;
	*)
		echo "FAIL: $program needs $dll beside it"
		exit 1
		;;
	esac
done
echo "ok: $magic console program importing only system DLLs"
