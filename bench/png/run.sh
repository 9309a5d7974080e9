#!/usr/bin/env bash
# The PNG reader and writer, whole processes side by side in one run:
#   - pelloran-cli list on a ~55 MB image against cat of the same file;
#   - open time for 1,000 / 10,000 / 100,000 tEXt entries (should grow linearly);
#   - peak memory of list and set on a ~55 MB and a ~110 MB image with the same text;
#   - pelloran-cli set (one edit, a full atomic save) against dd conv=fsync and cp + sync.
# Usage: bench/png/run.sh BUILD_DIR (configured with -DPELLORAN_BUILD_BENCH=ON)
set -euo pipefail
build=$(cd "${1:?usage: run.sh BUILD_DIR}" && pwd)
cli=$build/src/cli/pelloran-cli
make_png=$build/bench/png/bench_make_png
read_and_crc=$build/bench/png/bench_png_read_and_crc
for tool in "$cli" "$make_png" "$read_and_crc"; do
    [ -x "$tool" ] || { echo "missing $tool (configure with -DPELLORAN_BUILD_BENCH=ON)" >&2; exit 1; }
done
command -v hyperfine >/dev/null || { echo "hyperfine is needed" >&2; exit 1; }

# Next to the build (a real disk, so that fsync costs what it costs), removed afterwards.
work=$(mktemp -d "$build/bench-png.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$make_png" image "$work/big.png" 1
"$make_png" image "$work/double.png" 2
for n in 1000 10000 100000; do "$make_png" entries "$work/entries-$n.png" "$n"; done
echo "files: big.png $(stat -c %s "$work/big.png") bytes, double.png $(stat -c %s "$work/double.png") bytes"

median_of() {
    python3 -c "import json,sys; print(json.load(open(sys.argv[1]))['results'][int(sys.argv[2])]['median'])" "$1" "$2"
}

echo
echo "-- CRC and read size (same file, page cache)"
"$read_and_crc" "$work/big.png"

echo
echo "-- list of a 55 MB image against cat (whole process, every CRC checked)"
hyperfine -N --style none --warmup 5 --runs 40 --export-json "$work/list.json" \
    "cat $work/big.png" "$cli list $work/big.png" >/dev/null
cat_s=$(median_of "$work/list.json" 0)
list_s=$(median_of "$work/list.json" 1)
awk -v a="$list_s" -v b="$cat_s" 'BEGIN {
    printf "cat %.1f ms, pelloran-cli list %.1f ms (medians): ratio %.2fx (target 2x or less)\n", b * 1e3, a * 1e3, a / b }'

echo
echo "-- open time against the number of entries (list, whole process)"
hyperfine -N --style none --warmup 3 --runs 20 --export-json "$work/entries.json" \
    "$cli list $work/entries-1000.png" "$cli list $work/entries-10000.png" \
    "$cli list $work/entries-100000.png" >/dev/null
t1=$(median_of "$work/entries.json" 0)
t2=$(median_of "$work/entries.json" 1)
t3=$(median_of "$work/entries.json" 2)
awk -v a="$t1" -v b="$t2" -v c="$t3" 'BEGIN {
    printf "1,000: %.2f ms; 10,000: %.2f ms; 100,000: %.2f ms\n", a * 1e3, b * 1e3, c * 1e3
    printf "ratio 10k/1k %.1fx, 100k/10k %.1fx (linear: about 10x, less while start-up dominates)\n", b / a, c / b }'

echo
echo "-- peak memory (max RSS) against the image size, same text"
rss() { /usr/bin/time -f "%M" "$@" 2>&1 >/dev/null | tail -1; }
cp "$work/big.png" "$work/edit-big.png"
cp "$work/double.png" "$work/edit-double.png"
list_big=$(rss "$cli" list "$work/big.png")
list_double=$(rss "$cli" list "$work/double.png")
set_big=$(rss "$cli" set "$work/edit-big.png" k v)
set_double=$(rss "$cli" set "$work/edit-double.png" k v)
awk -v a="$list_big" -v b="$list_double" -v c="$set_big" -v d="$set_double" 'BEGIN {
    printf "list: %d KB (55 MB image) vs %d KB (110 MB image): ratio %.2fx\n", a, b, b / a
    printf "set:  %d KB (55 MB image) vs %d KB (110 MB image): ratio %.2fx (independent of size: about 1x)\n", c, d, d / c }'

echo
echo "-- save after one edit against a plain copy with fsync (55 MB image)"
cp "$work/big.png" "$work/edit.png"
hyperfine -N --style none --warmup 3 --runs 20 --export-json "$work/save.json" \
    "$cli set $work/edit.png k v" \
    "dd if=$work/big.png of=$work/copy-dd.png bs=1M conv=fsync status=none" \
    "sh -c 'cp $work/big.png $work/copy-cp.png && sync $work/copy-cp.png'" >/dev/null
set_s=$(median_of "$work/save.json" 0)
dd_s=$(median_of "$work/save.json" 1)
cp_s=$(median_of "$work/save.json" 2)
awk -v a="$set_s" -v b="$dd_s" -v c="$cp_s" 'BEGIN {
    printf "pelloran-cli set %.1f ms, dd conv=fsync %.1f ms, cp + sync %.1f ms (medians)\n", a * 1e3, b * 1e3, c * 1e3
    printf "ratio set/dd %.2fx, set/cp %.2fx (target 1.3x)\n", a / b, a / c }'
