#!/usr/bin/env bash
# Measures the program on its main road against the fakes served on this machine (not a test):
#   - time from the process start to the end of the first evaluation of alerts, beside the waits
#     the sign-in and the splash take by design (the trace's "wait:" lines before it),
#   - peak memory (VmHWM) of the program and of its browser processes, and the memory in use
#     (VmRSS, and the proportional set size) after the sign-in, with the connection window hidden,
#   - CPU time used per idle minute (IDLE_SECONDS, 60 by default) twice: with the alert popups of
#     the first evaluation open, then after they were closed as their user closes them (the
#     program's ".closepopups" request).
# BENCH_THREADS=1 also lists the threads that used CPU while idle. Builds the program and the
# fakes' server first. Headless (offscreen).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${MIRELLON_BUILD_DIR:-$here/build}"
idle="${IDLE_SECONDS:-60}"
threads="${BENCH_THREADS:-0}"

. "$here/scripts/fakes-run.sh"

# The process and all its descendants (the browser's processes).
tree() {
    local pid=$1 child
    echo "$pid"
    for child in $(pgrep -P "$pid" || true); do tree "$child"; done
}
# User and system CPU time, in clock ticks, of the program alone and of its whole tree.
cpu_ticks() {
    local all=0 own=0 pid fields
    for pid in $(tree "$1"); do
        [ -r "/proc/$pid/stat" ] || continue
        # The fields after the command name (which may hold blanks): utime is the 12th, stime the 13th.
        fields=$(sed 's/^.*) //' "/proc/$pid/stat") || continue
        set -- $fields
        all=$((all + ${12} + ${13}))
        [ "$pid" = "$program_pid" ] && own=$((${12} + ${13}))
    done
    echo "$own $all"
}
# The CPU ticks of each thread of the tree: "ticks process/thread name" lines.
thread_ticks() {
    local pid task fields name
    for pid in $(tree "$1"); do
        for task in /proc/"$pid"/task/*; do
            [ -r "$task/stat" ] || continue
            fields=$(cat "$task/stat" 2>/dev/null) || continue
            name=${fields#*(}
            name=${name%)*}
            name=${name// /_}
            set -- ${fields##*) }
            echo "$pid/${task##*/} $((${12} + ${13})) $name"
        done
    done | sort
}
status_kb() { awk -v key="$2:" '$1 == key {print $2}' "/proc/$1/status" 2>/dev/null || echo 0; }
tree_kb() {
    local total=0 pid
    for pid in $(tree "$1"); do total=$((total + $(status_kb "$pid" "$2"))); done
    echo "$total"
}
# The proportional set size: the pages a process shares with others (the libraries the browser's
# processes map too) counted in equal parts.
pss_kb() { awk '$1 == "Pss:" {print $2}' "/proc/$1/smaps_rollup" 2>/dev/null || echo 0; }
tree_pss_kb() {
    local total=0 pid
    for pid in $(tree "$1"); do total=$((total + $(pss_kb "$pid"))); done
    echo "$total"
}
# The memory in use: resident (VmRSS) and proportional, of the program and of the whole tree.
memory() {
    echo "memory $1: program $(status_kb "$program_pid" VmRSS) kB resident ($(pss_kb "$program_pid") kB proportional);" \
        "program and browser processes together $(tree_kb "$program_pid" VmRSS) kB resident ($(tree_pss_kb "$program_pid") kB proportional)"
}

ticks=$(getconf CLK_TCK)
# Prints the CPU used over the idle time: per minute, and as a share of one core.
measure_idle() {
    local label=$1 before after
    [ "$threads" = 1 ] && thread_ticks "$program_pid" >"$work/threads.before"
    before=$(cpu_ticks "$program_pid")
    sleep "$idle"
    after=$(cpu_ticks "$program_pid")
    kill -0 "$program_pid" 2>/dev/null || { echo "the program ended while idle" >&2; exit 1; }
    set -- $before $after
    awk -v own=$(($3 - $1)) -v all=$(($4 - $2)) -v t="$ticks" -v i="$idle" -v label="$label" 'BEGIN {
        printf "CPU per idle minute, %s: program %.2f s (%.2f %% of a core); with browser processes %.2f s (%d s measured)\n",
            label, own / t * 60 / i, own / t / i * 100, all / t * 60 / i, i }'
    if [ "$threads" = 1 ]; then
        thread_ticks "$program_pid" >"$work/threads.after"
        join "$work/threads.before" "$work/threads.after" |
            awk '{ d = $4 - $2; if (d > 0) { name = $3; printf "    %5d ticks  %s %s\n", d, $1, name } }' | sort -rn | head -12
    fi
}

start=$(date +%s%N)
env MIRELLON_HOME="$work/home" XDG_RUNTIME_DIR="$work/run" MIRELLON_TRACE="$work/trace" \
    QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1 QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu \
    "$build/tolvane" >/dev/null 2>&1 &
program_pid=$!

deadline=$((start + 120000000000))
# The browser processes' memory is sampled meanwhile: a renderer may be gone by the end.
start_peak=0
looks=0
until grep -q '^evaluation:' "$work/trace" 2>/dev/null; do
    kill -0 "$program_pid" 2>/dev/null || { echo "the program ended early" >&2; exit 1; }
    [ "$(date +%s%N)" -lt "$deadline" ] || { echo "no evaluation within 120 s" >&2; cat "$work/trace" >&2; exit 1; }
    if [ $((looks++ % 10)) = 0 ]; then
        now_kb=$(tree_kb "$program_pid" VmRSS)
        [ "$now_kb" -gt "$start_peak" ] && start_peak=$now_kb
    fi
    sleep 0.02
done
evaluated=$(date +%s%N)
# The waits taken by design before the evaluation: "wait: <what> <ms> ms".
waits=$(awk '/^evaluation:/ {exit} /^wait: / {sum += $(NF - 1)} END {print sum + 0}' "$work/trace")
# And the user's: the two consent pages (Google's, Daum's) press their buttons themselves, each
# after the fakes' user press time.
press=$(awk '/^user press:/ {print $3}' "$work/fakes.out")
presses=$((2 * ${press:-0}))

awk -v s="$start" -v e="$evaluated" -v w="$waits" -v u="$presses" 'BEGIN {
    printf "start to first evaluation: %.2f s (of which fixed waits %.2f s and the user'"'"'s two presses %.2f s; %.2f s beyond them)\n",
        (e - s) / 1e9, w / 1000, u / 1000, (e - s) / 1e9 - (w + u) / 1000 }'
memory "after sign-in (connection window hidden)"

popups=$(grep -c '^alert popup:' "$work/trace" || true)
measure_idle "alert popups open ($popups)"

touch "$work/trace.closepopups"
until grep -q '^close popups requested' "$work/trace" 2>/dev/null; do
    kill -0 "$program_pid" 2>/dev/null || { echo "the program ended early" >&2; exit 1; }
    sleep 0.02
done
sleep 1 # the closing popups go
measure_idle "no popup"

memory "at the end"
# The peak of the processes still running: a renderer released after the sign-in is not counted
# there, but in the largest total seen while the program started.
echo "peak memory: program $(status_kb "$program_pid" VmHWM) kB;" \
    "program and browser processes together $(tree_kb "$program_pid" VmHWM) kB;" \
    "largest total resident while starting ${start_peak} kB"
