#!/usr/bin/env bash
# scripts/lib.sh's ctest_stage on small CTest trees: it passes where every
# test held ran, and fails, saying so, where CTest ran none or fewer.
set -uo pipefail
LIB=$(cd "$(dirname "$0")/../../scripts" && pwd)/lib.sh
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

mkdir -p "$WORK/two" "$WORK/none" "$WORK/bin"
cat >"$WORK/two/CTestTestfile.cmake" <<'TESTS'
add_test(first "true")
add_test(second "true")
TESTS
touch "$WORK/none/CTestTestfile.cmake"
# A CTest that counts as the real one but runs otherwise, prints
# $FAKE_RUN and ends with 0: one that stops short, or (as 3.18 with an
# option it does not know) finds nothing.
real_ctest=$(command -v ctest)
cat >"$WORK/bin/ctest" <<SHORT
#!/bin/sh
case " \$* " in *" -N "*) exec "$real_ctest" "\$@" ;; esac
echo "\$FAKE_RUN"
SHORT
chmod +x "$WORK/bin/ctest"

failures=0
# row: WHAT DIR PATH-PREFIX EXPECTED-STATUS EXPECTED-TEXT [FAKE_RUN]
check() {
    local what=$1 dir=$2 path=$3 status=$4 text=$5 out got
    out=$(FAKE_RUN=${6:-} PATH="$path$PATH" BUILD_DIR="$WORK/build-$what" bash -c \
        'source "$1"; ctest_stage "ctest $2" "$3"' _ "$LIB" "$what" "$dir" 2>&1)
    got=$?
    if [ "$got" -ne "$status" ] || ! grep -q -F -- "$text" <<<"$out"; then
        echo "FAILED: $what: expected status $status and \"$text\", got status $got:"
        echo "$out"
        failures=$((failures + 1))
    else
        echo "ok: $what"
    fi
}
check all-ran "$WORK/two" "" 0 "==> ctest all-ran"
check none-held "$WORK/none" "" 1 "No tests were found!!!"
check missing-dir "$WORK/absent" "" 1 "FAILED"
check fewer-ran "$WORK/two" "$WORK/bin:" 1 "CTest ran 1 tests of the 2" \
    "100% tests passed, 0 tests failed out of 1"
check none-ran "$WORK/two" "$WORK/bin:" 1 "CTest ran no test" "No tests were found!!!"
exit $((failures > 0))
