#!/usr/bin/env bash
# Pictures of every window of the program (not a test): starts the program under Xvfb against the
# fakes served on this machine, opens each window through the traced run's window hooks (".show",
# ".grab", ".close" beside the trace file) and saves its pictures into the folder given:
#
#     scripts/gallery.sh OUT        (OUT/NN-step-<window>.png, and NN-step-screen.png: the screen)
#
# Builds the program and the fakes' server first; needs xvfb-run (scripts/deps.sh installs it).
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 FOLDER" >&2; exit 2; }
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${MIRELLON_BUILD_DIR:-$here/build}"
mkdir -p "$1"
out="$(cd "$1" && pwd)"
command -v xvfb-run >/dev/null || "$here/scripts/deps.sh"

. "$here/scripts/fakes-run.sh"

trace="$work/run/trace.txt"
: >"$trace"
env -u QT_QPA_PLATFORM MIRELLON_HOME="$work/home" MIRELLON_TRACE="$trace" XDG_RUNTIME_DIR="$work/run" \
    QTWEBENGINE_DISABLE_SANDBOX=1 QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu \
    xvfb-run -a -s "-screen 0 1600x1000x24" "$build/tolvane" >"$work/program.out" 2>&1 &
program_pid=$!

lines() { grep -c "^$1" "$trace" 2>/dev/null || true; }
# Waits (up to $2 seconds) until the trace has more lines starting with $1 than $3.
wait_more() {
    local i
    for i in $(seq 1 $(($2 * 20))); do
        [ "$(lines "$1")" -gt "$3" ] && return 0
        kill -0 "$program_pid" 2>/dev/null || { echo "the program ended:" >&2; tail -20 "$work/program.out" >&2; exit 1; }
        sleep 0.05
    done
    echo "no \"$1\" in the trace" >&2
    return 1
}
# A request with its content, written beside and renamed, and the trace line that answers it.
request() {
    local suffix=$1 content=$2 answer=$3 before
    before=$(lines "$answer")
    printf '%s\n' "$content" >"$trace.tmp"
    mv "$trace.tmp" "$trace$suffix"
    wait_more "$answer" 20 "$before"
}
step=0
grab() {
    step=$((step + 1))
    sleep "${SETTLE_SECONDS:-2}" # the window paints and its pages load
    request .grab "$out/$(printf '%02d' "$step")-$1" "grabbed:"
    echo "$(printf '%02d' "$step")-$1: $(grep '^grabbed:' "$trace" | tail -1)"
}
show() { request .show "$1" "window opening: $1"; }
close() { request .close "" "window closed"; }

wait_more "poll timer armed" 120 0
grab start                      # the main window with the popups and the schedule window of the start
request .closepopups "" "close popups requested"
close                           # the schedule window's message of the day
close                           # the schedule window itself
grab main
show tools; grab tools; show tools
show connection; grab connection; close
show address; grab address; close
show sms; grab sms; close
show addname; grab addname; close
show setgroup; grab setgroup; close
show statistics; grab statistics; close
show schedule; grab schedule
show entry; grab entry; close; close
show calendar; grab calendar; close
show accounts; grab accounts; close
show settings; grab settings; close
show callmemo; grab callmemo; close
show infosms; grab infosms; close
show lock; grab lock
show lock; grab unlock; close
request .exit "" "exit requested"
wait "$program_pid" 2>/dev/null || true
program_pid=""
echo "pictures in $out"
