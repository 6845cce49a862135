#!/usr/bin/env bash
# scripts/lib.sh's stages: a stage ends at its first failing command, and
# TERM to the script or Ctrl+C to its group ends everything the stage
# started, saying the run was interrupted; ctest_stage on
# small CTest trees passes where every test held ran, and fails, saying so,
# where CTest ran none or fewer.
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

# row: WHAT EXPECTED-STATUS EXPECTED-TEXT LOG-HAS-AFTER BODY [SCRIPT]: SCRIPT
# (by default `stage demo f`) in a script that sources lib.sh, with f's body
# BODY; whether "after" reached the stage's log.
stage_check() {
    local what=$1 status=$2 text=$3 after=$4 body=$5 script=${6:-stage demo f} out got logged=no
    out=$(BUILD_DIR="$WORK/stage-$what" bash -c "source \"\$1\"; f() { $body; }; $script" _ "$LIB" 2>&1)
    got=$?
    grep -q -x after "$WORK/stage-$what/logs/demo.log" 2>/dev/null && logged=yes
    if [ "$got" -ne "$status" ] || ! grep -q -F -- "$text" <<<"$out" || [ "$logged" != "$after" ]; then
        echo "FAILED: $what: expected status $status, \"$text\" and \"after\" logged: $after;" \
            "got status $got, logged: $logged:"
        echo "$out"
        failures=$((failures + 1))
    else
        echo "ok: $what"
    fi
}
stage_check passes 0 "==> demo" yes "true; echo after"
stage_check first-command-fails 1 "FAILED: demo" no "false; echo after"
stage_check later-command-fails 1 "FAILED: demo" no "echo before; false; echo after"
stage_check failure-handled 0 "==> demo" yes "false || true; echo after"
stage_check inside-a-condition 0 "use status_of" no "false; echo after" \
    'if ! (stage demo f); then echo failed; fi'
stage_check status-of 0 "STATUS=1" no "false; echo after" \
    'status_of stage demo f; echo "STATUS=$STATUS"'

# row: WHAT SIGNAL EXPECTED-STATUS EXPECTED-TEXT UNWANTED-TEXT SCRIPT [COUNT]:
# SIGNAL, once SCRIPT (sourcing lib.sh) has started COUNT processes (2 if
# not given), goes to the
# script alone (TERM, as `kill` sends it) or to its process group (INT, as
# Ctrl+C sends it); the script must end at once with that status and text,
# and leave nothing running.
signal_check() {
    local what=$1 signal=$2 status=$3 text=$4 unwanted=$5 script=$6 count=${7:-2}
    local probe got left started
    probe=twinfacets-probe-$$-$RANDOM
    # As a terminal starts it: a group of its own, Ctrl+C not ignored.
    (
        exec setsid env --default-signal=INT PROBE="$probe" BUILD_DIR="$WORK/signal-$what" \
            bash -c "source \"\$1\"; $script" _ "$LIB"
    ) >"$WORK/signal-$what.out" 2>&1 &
    local runner=$!
    probed() {
        grep -l -s -z -x -F "PROBE=$probe" /proc/[0-9]*/environ | grep -c -v "^/proc/$runner/"
    }
    for _ in $(seq 50); do
        [ "$(probed)" -ge "$count" ] && break
        sleep 0.1
    done
    if [ "$signal" = INT ]; then kill -INT -- -"$runner"; else kill -"$signal" "$runner"; fi
    started=$SECONDS
    wait "$runner"
    got=$?
    for _ in $(seq 70); do
        [ "$(probed)" -eq 0 ] && break
        sleep 0.1
    done
    left=$(probed)
    if [ "$got" -ne "$status" ] || [ "$left" -ne 0 ] || [ $((SECONDS - started)) -gt 7 ] ||
        ! grep -q -F -- "$text" "$WORK/signal-$what.out" ||
        grep -q -F -- "$unwanted" "$WORK/signal-$what.out"; then
        echo "FAILED: $what: expected status $status, \"$text\" without \"$unwanted\" and" \
            "nothing left within 7 s; got status $got and $left processes after" \
            "$((SECONDS - started)) s:"
        cat "$WORK/signal-$what.out"
        failures=$((failures + 1))
        grep -l -s -z -x -F "PROBE=$probe" /proc/[0-9]*/environ | sed 's,/proc/\([0-9]*\)/.*,\1,' |
            xargs -r kill -KILL 2>/dev/null
    else
        echo "ok: $what"
    fi
}
# A child in a session of its own, as a daemon is, ends too.
signal_check term-ends-the-stage TERM 143 "INTERRUPTED" "FAILED" \
    'stage demo bash -c "setsid sleep 60 & sleep 60"'
# As scripts/web waits on npm ci: Ctrl+C is an interruption, not the
# stage's failure. The signal comes once the stage's command runs: a
# subshell not yet turned into it carries no mark, and its parent, the
# stage in the background, dies of Ctrl+C, so that nothing finds it.
signal_check int-while-waiting-on-a-stage INT 130 "INTERRUPTED" "unreachable" \
    'stage demo bash -c "sleep 60 & sleep 60" & job=$!; STATUS=0; wait $job || STATUS=$?
     [ "$STATUS" -eq 0 ] || echo "the registry is unreachable"' 4
exit $((failures > 0))
