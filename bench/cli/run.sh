#!/usr/bin/env bash
# pelloran-cli's batch commands over 1,000 small PNGs shaped like an image generator's
# (a few tEXt entries, IDAT in 8 KiB chunks), whole processes side by side in one run:
#   - strip of all 1,000 files in one process against cp of the same files (and cp + sync,
#     since every save waits for the disk: the file and its folder);
#   - copy SRC DST for each file (1,000 processes) against cp of each file (1,000 processes);
#   - list of the 1,000 files in one process against 1,000 list processes.
# Usage: bench/cli/run.sh BUILD_DIR (configured with -DPELLORAN_BUILD_BENCH=ON)
set -euo pipefail
build=$(cd "${1:?usage: run.sh BUILD_DIR}" && pwd)
cli=$build/src/cli/pelloran-cli
make_pngs=$build/bench/cli/bench_make_small_pngs
for tool in "$cli" "$make_pngs"; do
    [ -x "$tool" ] || { echo "missing $tool (configure with -DPELLORAN_BUILD_BENCH=ON)" >&2; exit 1; }
done
command -v hyperfine >/dev/null || { echo "hyperfine is needed" >&2; exit 1; }

# Next to the build (a real disk, so that fsync costs what it costs), removed afterwards.
work=$(mktemp -d "$build/bench-cli.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/source" "$work/plain"
"$make_pngs" "$work/source" 1000
"$make_pngs" "$work/plain" 1000
"$cli" strip "$work"/plain/*.png  # copy's targets: the same images without text
echo "files: 1,000 of $(stat -c %s "$work/source/image-0000.png") bytes each," \
    "$(ls "$work/source/image-0000.png" >/dev/null && "$cli" list "$work/source/image-0000.png" | wc -l) text entries"

# The loops and batches as scripts, so that hyperfine runs each as one command.
cat >"$work/strip.sh" <<SCRIPT
exec "$cli" strip "$work"/edit/*.png
SCRIPT
cat >"$work/cp-all.sh" <<SCRIPT
exec cp "$work"/source/*.png "$work/copies/"
SCRIPT
cat >"$work/cp-all-sync.sh" <<SCRIPT
cp "$work"/source/*.png "$work/copies/" && exec sync "$work"/copies/*.png "$work/copies"
SCRIPT
cat >"$work/copy-each.sh" <<SCRIPT
for f in "$work"/source/*.png; do "$cli" copy "\$f" "$work/edit/\${f##*/}"; done
SCRIPT
cat >"$work/cp-each.sh" <<SCRIPT
for f in "$work"/source/*.png; do cp "\$f" "$work/copies/\${f##*/}"; done
SCRIPT
cat >"$work/list-all.sh" <<SCRIPT
exec "$cli" list "$work"/source/*.png >/dev/null
SCRIPT
cat >"$work/list-each.sh" <<SCRIPT
for f in "$work"/source/*.png; do "$cli" list "\$f"; done >/dev/null
SCRIPT
fresh_edit="rm -rf $work/edit $work/copies && cp -r $work/source $work/edit && mkdir $work/copies"
fresh_plain="rm -rf $work/edit $work/copies && cp -r $work/plain $work/edit && mkdir $work/copies"

median_of() {
    python3 -c "import json,sys; print(json.load(open(sys.argv[1]))['results'][int(sys.argv[2])]['median'])" "$1" "$2"
}

echo
echo "-- strip 1,000 files (one process) against cp of the same files"
hyperfine -N --style none --warmup 1 --runs 10 --prepare "sh -c '$fresh_edit'" --export-json "$work/strip.json" \
    "sh $work/strip.sh" "sh $work/cp-all.sh" "sh $work/cp-all-sync.sh" >/dev/null
strip_s=$(median_of "$work/strip.json" 0)
cp_s=$(median_of "$work/strip.json" 1)
sync_s=$(median_of "$work/strip.json" 2)
awk -v a="$strip_s" -v b="$cp_s" -v c="$sync_s" 'BEGIN {
    printf "pelloran-cli strip %.0f ms, cp %.0f ms, cp + sync %.0f ms (medians)\n", a * 1e3, b * 1e3, c * 1e3
    printf "ratio strip/cp %.2fx, strip/(cp + sync) %.2fx\n", a / b, a / c }'

echo
echo "-- copy SRC DST for each of 1,000 files against cp of each (1,000 processes each)"
hyperfine -N --style none --warmup 1 --runs 5 --prepare "sh -c '$fresh_plain'" --export-json "$work/copy.json" \
    "sh $work/copy-each.sh" "sh $work/cp-each.sh" >/dev/null
copy_s=$(median_of "$work/copy.json" 0)
cp_each_s=$(median_of "$work/copy.json" 1)
awk -v a="$copy_s" -v b="$cp_each_s" 'BEGIN {
    printf "pelloran-cli copy %.0f ms, cp %.0f ms (medians): ratio %.2fx; %.2f ms a file\n", a * 1e3, b * 1e3, a / b, a }'

echo
echo "-- list of 1,000 files in one process against 1,000 processes"
hyperfine -N --style none --warmup 2 --runs 10 --export-json "$work/list.json" \
    "sh $work/list-all.sh" "sh $work/list-each.sh" >/dev/null
one_s=$(median_of "$work/list.json" 0)
each_s=$(median_of "$work/list.json" 1)
awk -v a="$one_s" -v b="$each_s" 'BEGIN {
    printf "one process %.0f ms, 1,000 processes %.0f ms (medians): ratio %.2fx\n", a * 1e3, b * 1e3, b / a }'
