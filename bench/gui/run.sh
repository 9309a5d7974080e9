#!/usr/bin/env bash
# The window's benchmarks on the offscreen platform. Usage: bench/gui/run.sh BUILD_DIR
#  1. gui_bench: the detail pane and the list, in one process (ratios at the end).
#  2. Selecting the row of a huge value in a small file (60 MB of nested JSON in a zTXt,
#     63 MiB on one line in a compressed iTXt, 60 MB of full-precision coordinates and a
#     50 MB object of 3.85 million members, each in a zTXt) against `pelloran-cli get` of the same value
#     to /dev/null, the cost of just producing it; and the peak memory of open + select
#     against the value's size.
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
echo "Selecting a huge value (target: select 0.3 s or less; peak RSS of open + select 3x the value or less)"
for c in "nested workflow 60 MB of nested JSON, zTXt" "line prompt 63 MiB on one line, iTXt" \
         "floats geometry 60 MB of full-precision coordinates, zTXt" "wide index a 50 MB object of 3.85 million members, zTXt"; do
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
        printf "  peak RSS of open + select %.0f MB (empty window %.0f MB) / value = %.2fx\n",
            rss * 1024 / 1e6, win * 1024 / 1e6, rss * 1024 / value
    }'
done
