#!/usr/bin/env bash
# scripts/run started under xvfb-run, as on a machine without a display: it
# sees that no one can see that display, saves the picture and ends by
# itself, with status 0.
#   run_under_xvfb_test.sh BUILD-DIR
set -uo pipefail
TOP=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=$1
# An earlier run's picture must not pass for this one's.
rm -f "$BUILD/twinfacets.png"

out=$(BUILD_DIR="$BUILD" timeout 240 xvfb-run -a "$TOP/scripts/run" 2>&1)
status=$?
if [ $status -ne 0 ] || ! grep -q 'is an Xvfb, which no one sees' <<<"$out" ||
    [ ! -s "$BUILD/twinfacets.png" ]; then
    echo "FAILED: xvfb-run scripts/run: status $status (124: still running after 240 s):"
    echo "$out"
    exit 1
fi
echo "ok: xvfb-run scripts/run ended with status 0 and saved $BUILD/twinfacets.png"
