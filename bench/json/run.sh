#!/usr/bin/env bash
# The display form, side by side in one run:
#   1. `pelloran-cli display` of a 10 MB one-line JSON text against RapidJSON's reader into
#      its pretty writer, each a whole process reading stdin;
#   2. the display form in process of 60 MB values shaped as people's (nested arrays on one
#      line and already indented, JSON with non-ASCII text, coordinates in full precision, a
#      50 MB object of 3.85 million members, 63 MiB of one-line prose that is not JSON)
#      against a memcpy of the same bytes, and with the CPUs pinned by taskset to 1, 2, 4
#      and all of them (PELLORAN_BENCH_CPUS) against its own one-thread path;
#   3. peak memory of `pelloran-cli display` on those values against their size;
#   4. json::write_escaped (pelloran-cli list's string writer) on a 2 MB JSON value, in
#      process, against the escaper it replaced.
# Usage: bench/json/run.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: run.sh BUILD_DIR}" && pwd)
cli=$build/src/cli/pelloran-cli
reference=$build/bench/json/bench_rapidjson_pretty
generator=$build/bench/json/bench_make_huge_json
shapes=$build/bench/json/bench_json_display_shapes
escape=$build/bench/json/bench_json_escape
for tool in "$cli" "$reference" "$generator" "$shapes" "$escape"; do
    [ -x "$tool" ] || { echo "missing $tool (configure with -DPELLORAN_BUILD_BENCH=ON)" >&2; exit 1; }
done

echo "-- json::write_escaped against the previous escaper, in process"
"$escape"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$generator" 10000000 >"$work/huge.json"
"$generator" 60000000 nested >"$work/nested.json"
"$generator" 60000000 indented >"$work/indented.json"
"$generator" 60000000 text >"$work/text.json"
"$generator" 60000000 floats >"$work/floats.json"
"$generator" 50000000 wide >"$work/wide.json"
"$generator" 66060288 plain >"$work/plain.txt"

# Parts 4, 2 and 3 first; part 1 ends the script on either path below.
echo "-- display form in process against memcpy of the same bytes (medians of 7), all CPUs"
"$shapes" "$work/nested.json" "$work/indented.json" "$work/text.json" "$work/floats.json" "$work/wide.json" \
    "$work/plain.txt" "$work/huge.json"
# The last COUNT CPUs this process may use, as a taskset list.
cpu_list() {
    python3 -c "import os,sys; c=sorted(os.sched_getaffinity(0)); n=len(c) if sys.argv[1]=='all' else int(sys.argv[1]); print(','.join(map(str,c[-n:])))" "$1"
}
seconds() { sed -n 's/^  display form \([0-9.]*\) s.*/\1/p'; }
echo "-- display form per CPU count against one thread (print-pieces and wide-search off), file by file in turn"
read -r -a counts <<<"${PELLORAN_BENCH_CPUS:-1 2 4 all}"
for count in "${counts[@]}"; do
    pin="taskset -c $(cpu_list "$count")"
    for input in nested.json indented.json text.json floats.json wide.json; do
        threads=$($pin "$shapes" "$work/$input" | seconds)
        one=$(PELLORAN_TRICKS_OFF=print-pieces,wide-search $pin "$shapes" "$work/$input" | seconds)
        awk -v a="$threads" -v b="$one" -v n="$count" -v f="$input" 'BEGIN {
            printf "[%s CPUs] %s: %.3f s, one thread %.3f s: %.2fx (target 1x or less)\n", n, f, a, b, a / b }'
    done
done
echo "-- peak memory of pelloran-cli display against the input"
for input in nested.json indented.json text.json floats.json wide.json plain.txt huge.json; do
    size=$(stat -c %s "$work/$input")
    peak_kib=$( { /usr/bin/time -f %M "$cli" display <"$work/$input" >/dev/null; } 2>&1 | tail -n 1)
    awk -v name="$input" -v size="$size" -v kib="$peak_kib" 'BEGIN {
        printf "%s: %.1f MB in, peak RSS %.1f MB, %.2fx the input\n", name, size / 1e6, kib * 1024 / 1e6, kib * 1024 / size
    }'
done
echo "-- pelloran-cli display against rapidjson, 10 MB one-line JSON"
echo "input: $(stat -c %s "$work/huge.json") bytes, one line"
"$cli" display <"$work/huge.json" >"$work/ours.txt"
"$reference" <"$work/huge.json" >"$work/reference.txt"
echo "output: pelloran $(stat -c %s "$work/ours.txt") bytes, reference $(stat -c %s "$work/reference.txt") bytes"


ratio() {  # OURS_SECONDS REFERENCE_SECONDS
    awk -v a="$1" -v b="$2" 'BEGIN {
        printf "pelloran-cli display: %.3f s (median)\n", a
        printf "rapidjson reader + pretty writer: %.3f s (median)\n", b
        printf "ratio pelloran / reference: %.2fx (target 1.5x or less)\n", a / b
    }'
}

if command -v hyperfine >/dev/null; then
    # Runs each command in turn after warm-up and reports medians.
    hyperfine --style none --warmup 3 --runs 30 --export-csv "$work/times.csv" \
        -n pelloran "$cli display < $work/huge.json > /dev/null" \
        -n reference "$reference < $work/huge.json > /dev/null" >/dev/null
    ours=$(awk -F, '$1 == "pelloran" { print $4 }' "$work/times.csv")
    theirs=$(awk -F, '$1 == "reference" { print $4 }' "$work/times.csv")
    ratio "$ours" "$theirs"
    exit 0
fi

# Without hyperfine: medians of interleaved runs, so both see the same machine state.
runs=15
: >"$work/pelloran.times"
: >"$work/reference.times"
time_one() {  # OUTPUT_FILE COMMAND...
    local out=$1
    shift
    local start end
    start=$(date +%s%N)
    "$@" <"$work/huge.json" >/dev/null
    end=$(date +%s%N)
    echo $(((end - start) / 1000)) >>"$out"
}
for _ in 1 2; do time_one /dev/null "$cli" display; time_one /dev/null "$reference"; done
for _ in $(seq "$runs"); do
    time_one "$work/pelloran.times" "$cli" display
    time_one "$work/reference.times" "$reference"
done
median() { sort -n "$1" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] / 1e6 }'; }
ratio "$(median "$work/pelloran.times")" "$(median "$work/reference.times")"
