#!/usr/bin/env bash
# The PNG reader and writer, whole processes side by side in one run, on each shape of image
# people have (see bench_make_png: ascii, 8k, 64k, single, and 8k, 64k and single with the text
# after the image data):
#   - pelloran-cli list on a ~55 MB image against cat of the same file;
#   - pelloran-cli set (one edit, a full atomic save) against cp + sync and dd conv=fsync;
#   - peak memory of list and set on a ~55 MB and a ~110 MB image with the same text;
# and, once, the open time for 1,000 / 10,000 / 100,000 tEXt entries (should grow linearly).
# Usage: bench/png/run.sh BUILD_DIR [SHAPE...] (configured with -DPELLORAN_BUILD_BENCH=ON)
# PELLORAN_BENCH_BEFORE=/path/to/an/older/pelloran-cli adds it to the list and set runs, side by side.
set -euo pipefail
build=$(cd "${1:?usage: run.sh BUILD_DIR [SHAPE...]}" && pwd)
shift
shapes=("$@")
[ $# -gt 0 ] || shapes=(ascii 8k 64k single 8k-late 64k-late single-late)
cli=$build/src/cli/pelloran-cli
make_png=$build/bench/png/bench_make_png
read_and_crc=$build/bench/png/bench_png_read_and_crc
for tool in "$cli" "$make_png" "$read_and_crc"; do
    [ -x "$tool" ] || { echo "missing $tool (configure with -DPELLORAN_BUILD_BENCH=ON)" >&2; exit 1; }
done
command -v hyperfine >/dev/null || { echo "hyperfine is needed" >&2; exit 1; }
runs=${PELLORAN_BENCH_RUNS:-20}
before=${PELLORAN_BENCH_BEFORE:-}

# Next to the build (a real disk, so that fsync costs what it costs), removed afterwards.
work=$(mktemp -d "$build/bench-png.XXXXXX")
trap 'rm -rf "$work"' EXIT
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"

median_of() {
    python3 -c "import json,sys; print(json.load(open(sys.argv[1]))['results'][int(sys.argv[2])]['median'])" "$1" "$2"
}
rss() { /usr/bin/time -f "%M" "$@" 2>&1 >/dev/null | tail -1; }

for shape in "${shapes[@]}"; do
    big=$work/$shape.png
    double=$work/$shape-double.png
    "$make_png" image "$big" 1 "$shape"
    "$make_png" image "$double" 2 "$shape"
    echo
    echo "== shape $shape: $(stat -c %s "$big") bytes ($(stat -c %s "$double") bytes doubled)"

    if [ "$shape" = "${shapes[0]}" ]; then
        echo "-- CRC and read size (same file, page cache)"
        "$read_and_crc" "$big"
    fi

    echo "-- list against cat (whole process, every CRC checked)"
    hyperfine -N --style none --warmup 5 --runs $((runs * 2)) --export-json "$work/list.json" \
        "cat $big" "$cli list $big" ${before:+"$before list $big"} >/dev/null
    cat_s=$(median_of "$work/list.json" 0)
    list_s=$(median_of "$work/list.json" 1)
    awk -v a="$list_s" -v b="$cat_s" -v s="$shape" 'BEGIN {
        printf "[%s] cat %.1f ms, pelloran-cli list %.1f ms (medians): list/cat %.2fx (target 1.3x or less)\n", s, b * 1e3, a * 1e3, a / b }'
    if [ -n "$before" ]; then
        old_s=$(median_of "$work/list.json" 2)
        awk -v a="$old_s" -v b="$cat_s" -v s="$shape" 'BEGIN { printf "[%s] before: list %.1f ms, list/cat %.2fx\n", s, a * 1e3, a / b }'
    fi

    echo "-- set after one edit against a durable copy"
    cp "$big" "$work/edit.png"
    cp "$big" "$work/edit-before.png"
    hyperfine -N --style none --warmup 3 --runs "$runs" --export-json "$work/save.json" \
        "$cli set $work/edit.png k v" \
        "sh -c 'cp $big $work/copy-cp.png && sync $work/copy-cp.png'" \
        "dd if=$big of=$work/copy-dd.png bs=1M conv=fsync status=none" \
        ${before:+"$before set $work/edit-before.png k v"} >/dev/null
    set_s=$(median_of "$work/save.json" 0)
    cp_s=$(median_of "$work/save.json" 1)
    dd_s=$(median_of "$work/save.json" 2)
    awk -v a="$set_s" -v b="$dd_s" -v c="$cp_s" -v s="$shape" 'BEGIN {
        printf "[%s] pelloran-cli set %.1f ms, cp + sync %.1f ms, dd conv=fsync %.1f ms (medians)\n", s, a * 1e3, c * 1e3, b * 1e3
        printf "[%s] set/(cp+sync) %.2fx (target 1.2x or less), set/dd %.2fx\n", s, a / c, a / b }'
    if [ -n "$before" ]; then
        old_s=$(median_of "$work/save.json" 3)
        awk -v a="$old_s" -v c="$cp_s" -v s="$shape" 'BEGIN { printf "[%s] before: set %.1f ms, set/(cp+sync) %.2fx\n", s, a * 1e3, a / c }'
    fi

    echo "-- peak memory (max RSS) against the image size, same text"
    cp "$big" "$work/edit-big.png"
    cp "$double" "$work/edit-double.png"
    if [ -n "$before" ]; then
        cp "$big" "$work/edit-before.png"
        echo "[$shape] before: list $(rss "$before" list "$big") KB, set $(rss "$before" set "$work/edit-before.png" k v) KB (55 MB image)"
    fi
    list_big=$(rss "$cli" list "$big")
    list_double=$(rss "$cli" list "$double")
    set_big=$(rss "$cli" set "$work/edit-big.png" k v)
    set_double=$(rss "$cli" set "$work/edit-double.png" k v)
    awk -v a="$list_big" -v b="$list_double" -v c="$set_big" -v d="$set_double" -v s="$shape" 'BEGIN {
        printf "[%s] list: %d KB (55 MB image) vs %d KB (110 MB image): ratio %.2fx\n", s, a, b, b / a
        printf "[%s] set:  %d KB (55 MB image) vs %d KB (110 MB image): ratio %.2fx (independent of size: about 1x); set/list %.2fx\n", s, c, d, d / c, c / a }'
    rm -f "$big" "$double" "$work"/edit*.png "$work"/copy-*.png
done

for n in 1000 10000 100000; do "$make_png" entries "$work/entries-$n.png" "$n"; done
echo
echo "-- open time against the number of entries (list, whole process)"
hyperfine -N --style none --warmup 3 --runs "$runs" --export-json "$work/entries.json" \
    "$cli list $work/entries-1000.png" "$cli list $work/entries-10000.png" \
    "$cli list $work/entries-100000.png" >/dev/null
t1=$(median_of "$work/entries.json" 0)
t2=$(median_of "$work/entries.json" 1)
t3=$(median_of "$work/entries.json" 2)
awk -v a="$t1" -v b="$t2" -v c="$t3" 'BEGIN {
    printf "1,000: %.2f ms; 10,000: %.2f ms; 100,000: %.2f ms\n", a * 1e3, b * 1e3, c * 1e3
    printf "ratio 10k/1k %.1fx, 100k/10k %.1fx (linear: about 10x, less while start-up dominates)\n", b / a, c / b }'
