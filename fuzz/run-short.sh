#!/usr/bin/env bash
# Short fuzzing runs of every target, side by side: ./fuzz/run-short.sh BUILD_DIR
# Each target starts from the generated seeds, the conformance data and fuzz/regressions/,
# and keeps what it learns in BUILD_DIR/fuzz-work/corpus/. Prints one line per target; exits
# non-zero when any target finds a fault (the input is saved under BUILD_DIR/fuzz-work/findings/).
# FUZZ_SECONDS (default 30) sets the length of each run; FUZZ_FORK=N runs N processes each.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
[ $# -eq 1 ] || { echo "usage: $0 BUILD_DIR" >&2; exit 2; }
build=$(cd "$1" && pwd)
bin=$build/fuzz
seconds=${FUZZ_SECONDS:-30}
fork=${FUZZ_FORK:-0}
work=$build/fuzz-work
mkdir -p "$work/seeds" "$work/findings" "$work/logs"

"$bin/fuzz_make_seeds" "$work/seeds/png" "$work/seeds/json" || { echo "seed generation failed"; exit 1; }

run_target() {  # TARGET DICT SEED_DIRS...
    local target=$1 dict=$2
    shift 2
    local corpus=$work/corpus/$target
    mkdir -p "$corpus"
    local options=(-dict="$here/$dict" -max_total_time="$seconds" -timeout=25 -print_final_stats=1
                   -artifact_prefix="$work/findings/$target-")
    [ "$fork" -gt 0 ] && options+=(-fork="$fork" -ignore_crashes=0)
    local seeds=()
    for dir in "$@"; do [ -d "$dir" ] && seeds+=("$dir"); done
    "$bin/$target" "${options[@]}" "$corpus" "${seeds[@]}" >"$work/logs/$target.log" 2>&1
}

targets=(fuzz_png_read fuzz_png_roundtrip fuzz_json_display)
declare -A pids
run_target fuzz_png_read png.dict "$work/seeds/png" "$root/tests/data/pngsuite" "$here/regressions/png_read" &
pids[fuzz_png_read]=$!
run_target fuzz_png_roundtrip png.dict "$work/seeds/png" "$root/tests/data/pngsuite" "$here/regressions/png_roundtrip" &
pids[fuzz_png_roundtrip]=$!
run_target fuzz_json_display json.dict "$work/seeds/json" "$root/tests/data/json" "$here/regressions/json_display" &
pids[fuzz_json_display]=$!

status=0
for target in "${targets[@]}"; do
    wait "${pids[$target]}"
    rc=$?
    log=$work/logs/$target.log
    runs=$(grep -Eo 'stat::number_of_executed_units: *[0-9]+' "$log" | grep -Eo '[0-9]+$' | tail -n 1)
    [ -n "$runs" ] || runs=$(grep -Eo 'Done [0-9]+ runs' "$log" | grep -Eo '[0-9]+' | tail -n 1)
    [ -n "$runs" ] || runs=$(grep -Eo '#[0-9]+' "$log" | tr -d '#' | sort -n | tail -n 1)
    files=$(find "$work/corpus/$target" -type f | wc -l)
    if [ "$rc" -eq 0 ]; then
        echo "$target: no finding, ${runs:-?} runs in ${seconds} s, corpus $files inputs"
    else
        status=1
        echo "$target: FINDING (exit $rc) after ${runs:-?} runs; log $log"
        grep -E 'ERROR|SUMMARY|Test unit written|round trip:|display form:' "$log" | head -n 8 | sed 's/^/    /'
    fi
done
exit $status
