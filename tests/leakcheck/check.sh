#!/bin/sh
# Proves that a leak check sees objects: run under the checker, the probe must pass when it loses
# nothing, and fail with a report of the one object it loses on purpose when it does.
# usage: check.sh PROBE CHECKER...   (CHECKER: valgrind with its options, or env with LSan's)
set -u
probe=$1
shift
out=$(mktemp)
trap 'rm -f "$out"' EXIT

if ! "$@" "$probe" none >"$out" 2>&1; then
    cat "$out"
    echo "leak check: the probe that loses nothing was reported" >&2
    exit 1
fi
if "$@" "$probe" leak >"$out" 2>&1; then
    cat "$out"
    echo "leak check: the object lost on purpose was not reported" >&2
    exit 1
fi
for frame in class_createInstance loseAnObject; do
    if ! grep -q "$frame" "$out"; then
        cat "$out"
        echo "leak check: the report does not name $frame" >&2
        exit 1
    fi
done
# One report, of one object: LSan's "Direct leak of N byte(s) in 1 object(s)", memcheck's
# "N bytes in 1 blocks are definitely lost".
records=$(grep -Ec "leak of [0-9]+ byte|bytes in [0-9,]+ blocks are" "$out")
if [ "$records" -ne 1 ] || ! grep -Eq "in 1 object\(s\)|in 1 blocks are definitely lost" "$out"; then
    cat "$out"
    echo "leak check: more than the one lost object was reported" >&2
    exit 1
fi
echo "leak check: the object lost on purpose is reported, and nothing else"
