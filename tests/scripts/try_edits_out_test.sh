#!/usr/bin/env bash
# scripts/try-edits OUT makes OUT afresh, so it refuses a folder it did not
# make, and leaves it as it is. A fake cmake on PATH builds in no time.
set -uo pipefail
TOP=$(cd "$(dirname "$0")/../.." && pwd)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/bin"
cat >"$WORK/bin/cmake" <<'FAKE'
#!/bin/sh
# Configuring makes the build folder; building makes its program.
case $1 in
--build) touch "$2/twinfacets" ;;
*) while [ $# -gt 0 ]; do [ "$1" = -B ] && mkdir -p "$2"; shift; done ;;
esac
FAKE
chmod +x "$WORK/bin/cmake"
patches=$(ls "$TOP"/docs/try/*.patch | wc -l)

failures=0
# row: WHAT EXPECTED-STATUS EXPECTED-TEXT SETUP: SETUP (shell, in an empty
# folder) makes OUT; after a refusal OUT/keep must hold "mine", after a
# run OUT holds a program for each patch and nothing else.
check() {
    local what=$1 status=$2 text=$3 setup=$4 out got kept=yes made
    rm -rf "$WORK/case" && mkdir "$WORK/case"
    (cd "$WORK/case" && eval "$setup")
    out=$(cd "$WORK/case" && PATH="$WORK/bin:$PATH" BUILD_DIR="$WORK/build" bash "$TOP/scripts/try-edits" OUT 2>&1)
    got=$?
    made=$(find "$WORK/case/OUT" -mindepth 1 -maxdepth 1 -type d 2>/dev/null | wc -l)
    if [ "$status" -eq 0 ]; then
        [ "$made" -eq "$patches" ] && [ -z "$(find "$WORK/case/OUT" -name stale)" ] || kept=no
    else
        [ "$(cat "$WORK/case/OUT/keep" 2>/dev/null || cat "$WORK/case/OUT" 2>/dev/null)" = mine ] || kept=no
    fi
    if [ "$got" -ne "$status" ] || ! grep -q -F -- "$text" <<<"$out" || [ "$kept" != yes ]; then
        echo "FAILED: $what: expected status $status and \"$text\", got status $got" \
            "($made programs; as expected: $kept):"
        echo "$out"
        failures=$((failures + 1))
    else
        echo "ok: $what"
    fi
}
check new-folder 0 "build with" ":"
check empty-folder 0 "build with" "mkdir OUT"
check made-before 0 "build with" "mkdir -p OUT/stale && touch OUT/.made-by-try-edits OUT/stale/twinfacets"
check made-before-unmarked 0 "build with" "mkdir -p OUT/stale && touch OUT/stale/twinfacets"
check someone-elses-folder 2 "is not a folder that scripts/try-edits made" \
    "mkdir -p OUT/photos && echo mine >OUT/keep"
check a-file 2 "is not a folder that scripts/try-edits made" "echo mine >OUT"
check a-link 2 "is not a folder that scripts/try-edits made" \
    "mkdir elsewhere && echo mine >elsewhere/keep && touch elsewhere/.made-by-try-edits && ln -s elsewhere OUT"
# An empty name for OUT is a mistake of the command line: its usage line.
out=$(PATH="$WORK/bin:$PATH" BUILD_DIR="$WORK/build" bash "$TOP/scripts/try-edits" "" 2>&1)
got=$?
if [ "$got" -ne 2 ] || ! grep -q "^usage: " <<<"$out"; then
    echo "FAILED: an empty OUT: expected status 2 and the usage line, got status $got:"
    echo "$out"
    failures=$((failures + 1))
else
    echo "ok: an empty OUT"
fi
exit $((failures > 0))
