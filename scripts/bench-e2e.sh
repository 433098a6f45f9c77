#!/usr/bin/env bash
# Measures the program on its main road against the fakes served on this machine (not a test):
#   - time from the process start to the end of the first evaluation of alerts,
#   - peak memory (VmHWM) of the program and of its browser processes,
#   - CPU time used per idle minute after that (IDLE_SECONDS, 60 by default).
# Builds the program and the fakes' server first. Headless (offscreen).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${MIRELLON_BUILD_DIR:-$here/build}"
idle="${IDLE_SECONDS:-60}"

"$here/scripts/build.sh" >/dev/null
cmake --build "$build" --target mirellon_serve_fakes >/dev/null

work="$(mktemp -d)"
fakes_pid=""
program_pid=""
cleanup() {
    [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null || true
    [ -n "$fakes_pid" ] && kill "$fakes_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/run" && chmod 700 "$work/run"
"$build/tests/mirellon_serve_fakes" "$work/home" >"$work/fakes.out" &
fakes_pid=$!
for _ in $(seq 1 200); do
    grep -q '^ready$' "$work/fakes.out" 2>/dev/null && break
    sleep 0.05
done
grep -q '^ready$' "$work/fakes.out" || { echo "the fakes did not start" >&2; exit 1; }

# The process and all its descendants (the browser's processes).
tree() {
    local pid=$1 child
    echo "$pid"
    for child in $(pgrep -P "$pid" || true); do tree "$child"; done
}
# User and system CPU time of the tree, in clock ticks.
cpu_ticks() {
    local total=0 pid fields
    for pid in $(tree "$1"); do
        [ -r "/proc/$pid/stat" ] || continue
        # The fields after the command name (which may hold blanks): utime is the 12th, stime the 13th.
        fields=$(sed 's/^.*) //' "/proc/$pid/stat") || continue
        set -- $fields
        total=$((total + ${12} + ${13}))
    done
    echo "$total"
}
hwm_kb() { awk '/^VmHWM:/ {print $2}' "/proc/$1/status" 2>/dev/null || echo 0; }

start=$(date +%s%N)
env MIRELLON_HOME="$work/home" XDG_RUNTIME_DIR="$work/run" MIRELLON_TRACE="$work/trace" \
    QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1 QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu \
    "$build/tolvane" >/dev/null 2>&1 &
program_pid=$!

deadline=$((start + 120000000000))
until grep -q '^evaluation:' "$work/trace" 2>/dev/null; do
    kill -0 "$program_pid" 2>/dev/null || { echo "the program ended early" >&2; exit 1; }
    [ "$(date +%s%N)" -lt "$deadline" ] || { echo "no evaluation within 120 s" >&2; cat "$work/trace" >&2; exit 1; }
    sleep 0.02
done
evaluated=$(date +%s%N)

ticks=$(getconf CLK_TCK)
before=$(cpu_ticks "$program_pid")
sleep "$idle"
after=$(cpu_ticks "$program_pid")

main_hwm=$(hwm_kb "$program_pid")
all_hwm=0
for pid in $(tree "$program_pid"); do all_hwm=$((all_hwm + $(hwm_kb "$pid"))); done

awk -v s="$start" -v e="$evaluated" 'BEGIN { printf "start to first evaluation: %.2f s\n", (e - s) / 1e9 }'
echo "peak memory: program ${main_hwm} kB; program and browser processes together ${all_hwm} kB"
awk -v b="$before" -v a="$after" -v t="$ticks" -v i="$idle" \
    'BEGIN { printf "CPU per idle minute: %.2f s (%d s measured, program and browser processes)\n", (a - b) / t * 60 / i, i }'
