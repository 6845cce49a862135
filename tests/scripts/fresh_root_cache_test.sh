#!/usr/bin/env bash
# scripts/fresh-root's cache of roots never keeps one that a later run
# cannot use: not when debootstrap fails, leaves no usable root or is
# interrupted, and a cached root that is not usable is made anew. A fake
# debootstrap on PATH stands in for the real one. Needs root and mount
# namespaces, as fresh-root does; skipped (77) where they are missing.
set -uo pipefail
TOP=$(cd "$(dirname "$0")/../.." && pwd)
skip() {
    echo "SKIPPED: $1"
    exit 77
}
[ "$(id -u)" -eq 0 ] || skip "needs root"
unshare --mount --propagation private true 2>/dev/null || skip "no mount namespaces here"
for package in debootstrap zstd; do
    dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -q 'ok installed' ||
        skip "$package is not installed (scripts/fresh-root installs it)"
done

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/bin"
# Called as debootstrap --variant=V --cache-dir=D RELEASE ROOT ARCHIVE [SCRIPT].
cat >"$WORK/bin/debootstrap" <<'FAKE'
#!/bin/sh
mkdir -p "$4/etc" "$4/debootstrap"
case $FAKE in
fail) exit 1 ;;
whole)
    # What the cache checks for; the root cannot run anything.
    mkdir -p "$4/bin" "$4/usr/bin" "$4/var/lib/dpkg" "$4/etc/apt/apt.conf.d" "$4/proc" "$4/sys" \
        "$4/dev" "$4/var/cache/apt/archives"
    touch "$4/bin/bash" "$4/usr/bin/apt-get"
    chmod +x "$4/bin/bash" "$4/usr/bin/apt-get"
    echo "Package: base-files" >"$4/var/lib/dpkg/status"
    ;;
hang)
    # As debootstrap does: an interrupted one ends with status 1.
    trap 'exit 1' INT
    touch "$FAKE_STARTED"
    sleep 60 &
    wait
    ;;
esac
FAKE
chmod +x "$WORK/bin/debootstrap"

failures=0
cached=$WORK/cache/twinfacets/roots
# fresh_root FAKE: fresh-root bookworm with this fake, in a session of its
# own, with Ctrl+C not ignored (as a terminal starts it, whatever started
# this test); sets out and status.
fresh_root() {
    (
        exec setsid env --default-signal=INT -u CI PATH="$WORK/bin:$PATH" FAKE="$1" FAKE_STARTED="$WORK/started" \
            XDG_CACHE_HOME="$WORK/cache" BUILD_DIR="$WORK/build" bash "$TOP/scripts/fresh-root" bookworm
    ) >"$WORK/out" 2>&1 &
    runner=$!
    if [ "$1" = hang ]; then
        for _ in $(seq 100); do
            [ -e "$WORK/started" ] && break
            sleep 0.1
        done
        kill -INT -- -"$runner"
    fi
    wait "$runner"
    status=$?
    out=$(cat "$WORK/out")
}

# row: WHAT FAKE EXPECTED-STATUS EXPECTED-TEXT CACHED [CACHED-ROOT-FILES...]:
# whether the cache then holds the root (and nothing half written), with a
# cached root of those files to begin with.
check() {
    local what=$1 fake=$2 expected=$3 text=$4 cache=$5 left
    shift 5
    rm -rf "$WORK/cache" "$WORK/build" "$WORK/started"
    mkdir -p "$cached" "$WORK/build"
    if [ $# -gt 0 ]; then
        mkdir "$WORK/planted" && (cd "$WORK/planted" && mkdir -p etc && touch "$@") &&
            tar -C "$WORK/planted" --zstd -cf "$cached/bookworm.tar.zst" . && rm -rf "$WORK/planted"
    fi
    fresh_root "$fake"
    left=$(find "$cached" -maxdepth 1 -name 'bookworm.tar.zst*' -printf '%f ')
    roots=$(find "$WORK/build" -maxdepth 1 -name 'fresh-root-*' -printf '%f ')
    local wanted="" listing
    if [ "$cache" = yes ]; then
        wanted="bookworm.tar.zst "
        # The whole listing first: grep -q leaving early would end tar with
        # SIGPIPE, and pipefail would take that for a root without apt-get.
        listing=$(tar --zstd -tf "$cached/bookworm.tar.zst" 2>/dev/null)
        grep -q -x './usr/bin/apt-get' <<<"$listing" || left="$left(without apt-get) "
    fi
    if [ "$status" -ne "$expected" ] || ! grep -q -F -- "$text" <<<"$out" ||
        [ "$left" != "$wanted" ] || [ -n "$roots" ]; then
        echo "FAILED: $what: expected status $expected, \"$text\", cached: ${wanted:-none}, no root left;" \
            "got status $status, cached: ${left:-none}, roots: ${roots:-none}:"
        echo "$out"
        failures=$((failures + 1))
    else
        echo "ok: $what"
    fi
}
check debootstrap-fails fail 1 "FAILED: fresh root bookworm: debootstrap" no
check no-usable-root empty 1 "debootstrap left no usable root" no
check interrupted hang 130 "INTERRUPTED" no
check cached-root-unusable fail 1 "the cached root is not usable" no etc/hostname
# A whole root is cached, though nothing can run in this one.
check whole-root whole 1 "FAILED: fresh root bookworm: scripts/run" yes
exit $((failures > 0))
