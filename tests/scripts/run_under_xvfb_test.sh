#!/usr/bin/env bash
# scripts/run started under xvfb-run, as on a machine without a display: it
# sees that no one can see that display, saves the picture and ends by
# itself, with status 0.
set -uo pipefail
TOP=$(cd "$(dirname "$0")/../.." && pwd)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

out=$(BUILD_DIR="$WORK/build" timeout 240 xvfb-run -a "$TOP/scripts/run" 2>&1)
status=$?
if [ $status -ne 0 ] || ! grep -q 'is an Xvfb, which no one sees' <<<"$out" ||
    [ ! -s "$WORK/build/twinfacets.png" ]; then
    echo "FAILED: xvfb-run scripts/run: status $status (124: still running after 240 s):"
    echo "$out"
    exit 1
fi
echo "ok: xvfb-run scripts/run ended with status 0 and saved $WORK/build/twinfacets.png"
