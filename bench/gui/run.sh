#!/usr/bin/env bash
# The window's benchmarks on the offscreen platform. Usage: bench/gui/run.sh BUILD_DIR
#  1. gui_bench: the detail pane and the list, in one process (ratios at the end).
#  2. Selecting the row of a huge value in a small file (60 MB of nested JSON in a zTXt,
#     63 MiB on one line in a compressed iTXt, 60 MB of full-precision coordinates and a
#     50 MB object of 3.85 million members, a flat 40 MB array of one-digit numbers and 20 MB
#     of numbers nested 5 deep, each in a zTXt) against `pelloran-cli get` of the same value
#     to /dev/null, the cost of just producing it; and the peak memory of open + select,
#     less the empty window's, against the display form plus twice the value plus 64 MiB.
set -euo pipefail
build=$(cd "${1:?usage: run.sh BUILD_DIR}" && pwd)
quiet() { grep -v 'This plugin does not support\|XDG_RUNTIME_DIR' >&2; }
export QT_QPA_PLATFORM=offscreen
"$build/bench/gui/gui_bench" 2> >(quiet)
"$build/bench/gui/edit_bench" 2> >(quiet)

cli=$build/src/cli/pelloran-cli
maker=$build/bench/gui/bench_make_value_png
select=$build/bench/gui/bench_select_value
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$maker" nested "$work/nested.png"
"$maker" line "$work/line.png"
"$maker" floats "$work/floats.png"
"$maker" wide "$work/wide.png"
"$maker" numbers "$work/numbers.png"
"$maker" boxed "$work/boxed.png"

field() { tr ' ' '\n' <<<"$2" | awk -F= -v k="$1" '$1 == k { print $2 }'; }
median_get() {  # FILE KEY: median seconds of `pelloran-cli get` to /dev/null
    if command -v hyperfine >/dev/null; then
        hyperfine --style none --warmup 2 --runs 10 --export-csv "$work/get.csv" \
            "$cli get $1 $2 > /dev/null" >/dev/null
        awk -F, 'NR == 2 { print $4 }' "$work/get.csv"
    else
        for _ in 1 2 3 4 5; do
            start=$(date +%s%N)
            "$cli" get "$1" "$2" >/dev/null
            echo $(($(date +%s%N) - start))
        done | sort -n | awk '{ v[NR] = $1 } END { print v[3] / 1e9 }'
    fi
}

echo
echo "Selecting a huge value (target: select 0.3 s or less; open + select within the display form + 2x the value + 64 MiB)"
for c in "nested workflow 60 MB of nested JSON, zTXt" "line prompt 63 MiB on one line, iTXt" \
         "floats geometry 60 MB of full-precision coordinates, zTXt" "wide index a 50 MB object of 3.85 million members, zTXt" \
         "numbers samples a flat 40 MB array of one-digit numbers, zTXt" \
         "boxed grid 20 MB of numbers nested 5 deep, zTXt"; do
    read -r name key what <<<"$c"
    file=$work/$name.png
    timed=$("$select" "$file" "$key" 5 2> >(quiet))          # median of five selections
    once=$("$select" "$file" "$key" 1 2> >(quiet))           # a fresh process: open + one select
    get=$(median_get "$file" "$key")
    awk -v what="$what" -v png="$(stat -c %s "$file")" -v sel="$(field select_seconds "$timed")" \
        -v fmt="$(field format_seconds "$timed")" -v get="$get" -v rss="$(field peak_rss_kib "$once")" \
        -v win="$(field window_rss_kib "$once")" -v value="$(field value_bytes "$once")" \
        -v shown="$(field shown_bytes "$once")" 'BEGIN {
        printf "%s (file %.0f KB, value %.1f MB, shown %.1f MB)\n", what, png / 1e3, value / 1e6, shown / 1e6
        printf "  select %.3f s (display form %.3f s) / pelloran-cli get %.3f s = %.2fx\n", sel, fmt, get, sel / get
        bound = shown + 2 * value + 64 * 1048576
        printf "  peak RSS of open + select %.0f MB (empty window %.0f MB) / value = %.2fx\n",
            rss * 1024 / 1e6, win * 1024 / 1e6, rss * 1024 / value
        printf "  open + select less the empty window %.0f MB / (shown + 2x value + 64 MiB = %.0f MB) = %.2f\n",
            (rss - win) * 1024 / 1e6, bound / 1e6, (rss - win) * 1024 / bound
    }'
done
