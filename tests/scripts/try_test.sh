#!/usr/bin/env bash
# scripts/try as a learner without a display uses it: the listing names
# every edit of docs/try/ once, an unknown name is refused with the list,
# and an edit's picture matches docs/try/NAME.png, the tree untouched.
#   try_test.sh PICTURES-TOOL EDIT BUILD-DIR
set -uo pipefail
TOP=$(cd "$(dirname "$0")/../.." && pwd)
PICTURES=$1
EDIT=$2
BUILD=$3
# An earlier run's picture must not pass for this one's.
rm -f "$BUILD/try/$EDIT.png"
failures=0
fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}

# Each patch has exactly one line, with something to look for.
listed=$("$TOP/scripts/try")
patches=$(cd "$TOP/docs/try" && ls -- *.patch | sed 's/\.patch$//' | sort)
names=$(echo "$listed" | awk '{ print $1 }' | sort)
[ "$names" = "$patches" ] || fail "the listing's edits are not docs/try's patches:" \
    "$(diff <(echo "$names") <(echo "$patches"))"
echo "$listed" | awk 'NF < 3 { bad = 1 } END { exit bad }' || fail "a listed edit says nothing to look for"
[ "$(echo "$listed" | sort -u -k1,1 | wc -l)" -eq "$(echo "$listed" | wc -l)" ] ||
    fail "an edit is listed twice"

out=$("$TOP/scripts/try" no-such-edit 2>&1)
status=$?
[ $status -eq 2 ] && grep -q -F "$EDIT" <<<"$out" ||
    fail "an unknown edit: status $status, expected 2 and the list: $out"

# Where the build folder cannot be made (a read-only clone, or here a
# file in its way), it says where it builds and how to build elsewhere.
blocked=$(mktemp)
out=$(BUILD_DIR="$blocked/build" "$TOP/scripts/try" "$EDIT" 2>&1)
status=$?
rm -f "$blocked"
[ $status -ne 0 ] && grep -q -F "$blocked/build/try" <<<"$out" && grep -q -F "BUILD_DIR=" <<<"$out" ||
    fail "a build folder that cannot be made: status $status: $out"

# The files the edit changes, as they are before it is tried.
files=$(cd "$TOP" && git apply --numstat "docs/try/$EDIT.patch" | cut -f 3)
before=$(cd "$TOP" && md5sum $files)

out=$(env -u DISPLAY -u WAYLAND_DISPLAY BUILD_DIR="$BUILD" "$TOP/scripts/try" "$EDIT" 2>&1)
status=$?
picture="$BUILD/try/$EDIT.png"
if [ $status -ne 0 ] || ! grep -q -F "the picture is $picture" <<<"$out"; then
    fail "scripts/try $EDIT without a display: status $status:"
    echo "$out"
else
    "$PICTURES" compare "$picture" "$TOP/docs/try/$EDIT.png" || fail "the picture is not docs/try/$EDIT.png"
fi
[ "$(cd "$TOP" && md5sum $files)" = "$before" ] || fail "scripts/try changed the tree's $files"

[ $failures -eq 0 ] && echo "ok: scripts/try lists the edits and makes $EDIT's picture"
exit $((failures > 0))
