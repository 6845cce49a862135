# Shared by scripts/run, scripts/test, scripts/bench, scripts/fresh-root,
# scripts/try and the others: stages, Debian packages, the build, copies of
# the tree for the guide's edits and a private X server. Source it; do not
# run it.

TOP=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$TOP/build}
LOG_DIR=$BUILD_DIR/logs

# What building the program needs on Debian; the driver brings llvmpipe.
BUILD_PACKAGES="g++ make cmake pkg-config libglfw3-dev libglew-dev libgl-dev libgl1-mesa-dri"
# GLFW 3.4 draws the title bar and close button of its Wayland windows
# through libdecor, which it loads at run time and which draws nothing without
# a plugin; GLFW 3.3 does not use it. Prints the plugin package where needed.
decoration_packages() {
    local library
    library=$(/sbin/ldconfig -p 2>/dev/null | awk '/libglfw\.so\.3 / { print $NF; exit }')
    if [ -n "$library" ] && grep -q -a 'libdecor-0\.so\.0' "$library"; then
        echo libdecor-0-plugin-1-cairo
    fi
}

# Once GLFW is installed: the libdecor plugin where it uses one.
need_decoration_packages() {
    local decoration
    decoration=$(decoration_packages)
    [ -z "$decoration" ] || need_packages $decoration
}

# A display of its own where there is none, and what drives and captures it.
HEADLESS_PACKAGES="xvfb xauth xdotool imagemagick"

# What the tests need besides: GoogleTest, Xlib and XTest for the driver,
# libxdamage1, by whose events it counts frames (loaded at run time), and
# valgrind for the memcheck test, git, which applies the guide's edits
# (docs/try/) for their pictures, setxkbmap (x11-xkb-utils), which
# switches the keyboard layout under the program, and xrdb
# (x11-xserver-utils), which scales the screen as a desktop's settings do.
TEST_PACKAGES="libgtest-dev libx11-dev libxtst-dev libxdamage1 valgrind git x11-xkb-utils x11-xserver-utils"

# The tool that makes the guide's pictures is built with the tests: it needs
# their libraries, and git applies the guide's edits.
PICTURE_TOOL_PACKAGES="libgtest-dev libx11-dev libxtst-dev libxdamage1 git"

# Every process a run starts carries this mark in its environment, even one
# that leaves the process tree (a daemon, a new session): a signal that ends
# the script ends them all. Each script has a mark of its own, so that a
# signal to a script that another one runs ends only what it started.
TWINFACETS_RUN=$$.$RANDOM$RANDOM$RANDOM
export TWINFACETS_RUN

# The processes that carry this run's mark, but for this shell.
run_processes() {
    local entry pid
    for entry in $(grep -l -s -z -x -F "TWINFACETS_RUN=$TWINFACETS_RUN" /proc/[0-9]*/environ); do
        pid=${entry#/proc/}
        pid=${pid%/environ}
        [ "$pid" = $$ ] || [ "$pid" = "$BASHPID" ] || echo "$pid"
    done
}

# end_run SIGNAL STATUS: ends every process of this run (TERM, then KILL
# for what is left after 5 s), then the script, with STATUS. Its EXIT trap
# still runs.
end_run() {
    trap '' INT TERM HUP
    echo "INTERRUPTED: ${0##*/} ended by SIG$1; ending what it started" >&2
    local pids tries=0
    pids=$(run_processes)
    # shellcheck disable=SC2086
    [ -z "$pids" ] || kill -TERM $pids 2>/dev/null || true
    while [ -n "$pids" ] && [ $tries -lt 50 ]; do
        sleep 0.1
        tries=$((tries + 1))
        pids=$(run_processes)
    done
    # shellcheck disable=SC2086
    [ -z "$pids" ] || kill -KILL $pids 2>/dev/null || true
    exit "$2"
}

# at_exit COMMAND: COMMAND (shell text) runs when the script ends, however
# it ends; the last one added runs first.
AT_EXIT=()
at_exit() {
    AT_EXIT+=("$1")
    trap run_at_exit EXIT
}
run_at_exit() {
    local status=$? k
    for ((k = ${#AT_EXIT[@]} - 1; k >= 0; k--)); do
        eval "${AT_EXIT[k]}" || true
    done
    exit "$status"
}

# private_tmp: TMPDIR becomes a new folder of this run's own, which goes
# with all it holds when the script ends: what a test killed halfway
# leaves there (a browser's profile, a runtime folder) goes too. Others may
# pass through it (mode 0711), as the Wayland tests' user must.
private_tmp() {
    RUN_TMP=$(mktemp -d /tmp/twinfacets-run-XXXXXX)
    chmod 0711 "$RUN_TMP"
    at_exit 'rm -rf --one-file-system "$RUN_TMP"'
    export TMPDIR=$RUN_TMP
}

trap 'end_run INT 130' INT
trap 'end_run TERM 143' TERM
trap 'end_run HUP 129' HUP

JOBS=$(nproc 2>/dev/null || echo 2)
# Warnings are errors in CI, and wherever TWINFACETS_WERROR=ON asks for it.
WERROR=${TWINFACETS_WERROR:-OFF}
[ -z "${CI:-}" ] || WERROR=ON

# skip_or_fail WHAT REASON: where a stage cannot run here, it says why and
# ends with status 77 (skipped), or fails with CI set, where all must run.
skip_or_fail() {
    if [ -n "${CI:-}" ]; then
        echo "FAILED: $1 cannot run here: $2"
        exit 1
    fi
    echo "SKIPPED: $1 not tried: $2"
    exit 77
}

# stage_log NAME: where the stage of that name keeps its log.
stage_log() {
    echo "$LOG_DIR/$(echo "$1" | tr -c 'a-zA-Z0-9\n' '-').log"
}

# stage NAME COMMAND...: one line per stage; on failure the stage's log.
stage() {
    local name=$1
    shift
    mkdir -p "$LOG_DIR"
    local log
    log=$(stage_log "$name")
    # Inside `if`, `||` or `&&` bash ignores errexit even in subshells, and
    # the stage would go on past a failure: callers that handle a failure
    # themselves run it with status_of.
    (
        set -e
        false
        exit 0
    ) &
    if wait $!; then
        echo "stage \"$name\" is called inside a condition, where a failure would not stop it: use status_of" >&2
        exit 2
    fi
    echo "==> $name"
    # A subshell of its own with errexit on, outside any condition (where bash
    # would ignore errexit): the stage ends at its first failing command. It
    # runs in the background so that a signal's trap runs at once, not when
    # the stage is done.
    local status=0
    (
        set -e
        "$@"
    ) >"$log" 2>&1 &
    wait $! || status=$?
    if [ "$status" -ne 0 ]; then
        echo "FAILED: $name (log: $log)"
        # A CTest log shows only what failed.
        grep -v -E '^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed|^ +Start +[0-9]+: ' "$log" |
            tail -n 300
        exit 1
    fi
}

# status_of COMMAND...: runs COMMAND (a stage, or a function that runs
# stages) in a subshell and sets STATUS to its exit status, for a failure
# the script handles itself. Call it as a command of its own, not inside a
# condition.
status_of() {
    STATUS=0
    "$@" &
    wait $! || STATUS=$?
}

# ctest_in DIR ARGS...: CTest run in DIR itself, which every CTest takes
# (one that does not know --test-dir runs wherever it is, and finds nothing).
ctest_in() {
    local dir=$1
    shift
    (cd "$dir" && ctest "$@")
}

# ctest_stage NAME DIR ARGS...: CTest in DIR as a stage, which also fails,
# saying so, where CTest ran no test or fewer than DIR holds for ARGS (as
# `ctest -N` with the same selection counts them).
ctest_stage() {
    local name=$1 dir=$2
    shift 2
    local held ran
    held=$(ctest_in "$dir" -N "$@" 2>/dev/null | sed -n 's/^Total Tests: \([0-9][0-9]*\)$/\1/p')
    stage "$name" ctest_in "$dir" --no-tests=error "$@"
    ran=$(sed -n 's/.* tests\{0,1\} failed out of \([0-9][0-9]*\)$/\1/p' "$(stage_log "$name")" | tail -n 1)
    if [ -z "$ran" ] || [ "$ran" -eq 0 ]; then
        echo "FAILED: $name: CTest ran no test (log: $(stage_log "$name"))"
        exit 1
    fi
    if [ -z "$held" ] || [ "$ran" -lt "$held" ]; then
        echo "FAILED: $name: CTest ran $ran tests of the ${held:-unknown number} that $dir holds (log: $(stage_log "$name"))"
        exit 1
    fi
}

missing_packages() {
    local package
    for package in "$@"; do
        dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -q '^install ok installed$' ||
            printf '%s ' "$package"
    done
}

as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    elif command -v sudo >/dev/null 2>&1; then
        sudo "$@"
    else
        echo "Need root to install packages, and there is no sudo: run as root." >&2
        return 1
    fi
}

apt_install() {
    export DEBIAN_FRONTEND=noninteractive
    # A fresh machine has no package lists; an old list may name gone versions.
    # Another job installing at the same time holds apt's lock: wait for it.
    # Without the run's mark: a signal that ends the run must not stop dpkg
    # halfway through unpacking, which leaves the system's packages broken.
    local apt=(env -u TWINFACETS_RUN apt-get -o DPkg::Lock::Timeout=600)
    if ! ls /var/lib/apt/lists/*_Packages >/dev/null 2>&1 ||
        ! as_root "${apt[@]}" install -y --no-install-recommends "$@"; then
        as_root "${apt[@]}" update &&
            as_root "${apt[@]}" install -y --no-install-recommends "$@"
    fi
}

# need_packages PACKAGE...: installs the Debian packages that are missing.
need_packages() {
    if ! command -v dpkg-query >/dev/null 2>&1 || ! command -v apt-get >/dev/null 2>&1; then
        echo "==> packages: no apt-get here. Install these (Debian names; see docs/platforms.md for other systems), then build with CMake:"
        echo "    $*"
        exit 1
    fi
    local missing
    missing=$(missing_packages "$@")
    if [ -z "$missing" ]; then
        echo "==> packages: all present"
        return 0
    fi
    # shellcheck disable=SC2086
    stage "install packages: $missing" apt_install $missing
}

# build [CMAKE ARGS...]: configures and builds in $BUILD_DIR; only the
# targets named in BUILD_TARGETS where that is set.
build() {
    stage "configure in ${BUILD_DIR#"$TOP"/}" cmake -S "$TOP" -B "$BUILD_DIR" "$@"
    # shellcheck disable=SC2086
    stage "build${BUILD_TARGETS:+ $BUILD_TARGETS}" cmake --build "$BUILD_DIR" -j "$JOBS" \
        ${BUILD_TARGETS:+--target $BUILD_TARGETS}
}

# copy_tree DIR: the tree as it is now, committed or not, without build
# trees, into DIR; files keep their times, so a build there redoes only what
# changed since it last ran.
copy_tree() {
    mkdir -p "$1"
    if git -C "$TOP" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        git -C "$TOP" ls-files -z --cached --others --exclude-standard |
            tar -C "$TOP" --null --ignore-failed-read -T - -cf - | tar -C "$1" -xf -
    else
        tar -C "$TOP" --exclude='./build*' --exclude=./.git -cf - . | tar -C "$1" -xf -
    fi
}

# configure_copy TREE BUILD [CMAKE ARGS...]: as a learner builds it, without
# warnings as errors: an edit may well leave one (act-on-release leaves
# onKey's `action` unused).
configure_copy() {
    local tree=$1 build=$2
    shift 2
    stage "configure a copy of the tree" cmake -S "$tree" -B "$build" -DTWINFACETS_WERROR=OFF "$@"
}

# apply_edit TREE NAME [GIT APPLY ARGS...]: docs/try/NAME.patch applied to
# TREE as `git apply` at its top would apply it. Git looks for no repository
# above TREE: inside one (build/ in a clone) it would take the patch's paths
# from that repository's top and skip them all.
apply_edit() {
    local tree=$1 name=$2
    shift 2
    GIT_CEILING_DIRECTORIES=$(cd "$tree/.." && pwd) git -C "$tree" apply "$@" \
        "$TOP/docs/try/$name.patch"
}

# edit_applies TREE NAME: whether docs/try/NAME.patch applies to TREE; says
# why not where it does not.
edit_applies() {
    local why
    if ! why=$(apply_edit "$1" "$2" --check 2>&1); then
        echo "FAILED: docs/try/$2.patch no longer applies to the tree: make the edit" \
            "again and write the patch with git diff"
        echo "$why" | sed 's/^/    /'
        return 1
    fi
}

has_display() {
    [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]
}

# program_window PID: the program's window on the X display in DISPLAY, once
# it shows; fails when the program ends first or ten seconds pass.
program_window() {
    local window
    for _ in $(seq 100); do
        window=$(xdotool search --onlyvisible --name '^TwinFacetsWindow$' 2>/dev/null | head -n 1)
        if [ -n "$window" ]; then
            echo "$window"
            return 0
        fi
        kill -0 "$1" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}

# focus_window WINDOW: real key events through the X server go to the
# focused window; a window manager wants it activated instead.
focus_window() {
    xdotool windowactivate --sync "$1" 2>/dev/null || xdotool windowfocus --sync "$1" 2>/dev/null ||
        xdotool windowfocus "$1"
}

# Whether DISPLAY is a local Xvfb, such as xvfb-run's: a display that no one
# sees, so no one will end a program there. Its server is the process that
# holds the display's socket.
display_is_xvfb() {
    local number inode process
    case "${DISPLAY:-}" in
    :* | unix:*) ;;
    *) return 1 ;;
    esac
    number=${DISPLAY#*:}
    number=${number%%.*}
    inode=$(awk -v path="/tmp/.X11-unix/X$number" '$8 == path || $8 == "@" path { print $7 }' \
        /proc/net/unix 2>/dev/null)
    [ -n "$inode" ] || return 1
    for process in /proc/[0-9]*; do
        [ "$(cat "$process/comm" 2>/dev/null)" = Xvfb ] || continue
        for inode in $inode; do
            find "$process/fd" -lname "socket:\[$inode\]" 2>/dev/null | grep -q . && return 0
        done
    done
    return 1
}

# start_private_x: starts Xvfb on a free display and exports DISPLAY; the
# server ends with this shell.
start_private_x() {
    local fd_file
    fd_file=$(mktemp)
    # -noreset: the server resets whenever its last client leaves, and a
    # client that connects meanwhile is turned away (tests come and go).
    Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp -noreset >"$fd_file" 2>"$LOG_DIR/xvfb.log" &
    XVFB_PID=$!
    at_exit 'kill "$XVFB_PID" 2>/dev/null'
    local tries=0
    while [ ! -s "$fd_file" ] && [ $tries -lt 100 ]; do
        sleep 0.1
        tries=$((tries + 1))
    done
    if [ ! -s "$fd_file" ]; then
        echo "FAILED: Xvfb did not start"
        cat "$LOG_DIR/xvfb.log"
        exit 1
    fi
    export DISPLAY=":$(head -n 1 "$fd_file")"
    unset WAYLAND_DISPLAY
    rm -f "$fd_file"
}
