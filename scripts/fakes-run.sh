# Sourced by the scripts that run the program against the fakes (bench-e2e.sh, gallery.sh), after
# they set "here" and "build": builds the program and the fakes' server, serves the fakes with a
# home folder written for them in a fresh work folder ($work/home, private $work/run), and ends
# the fakes and the program ($program_pid, once set) when the script ends.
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
