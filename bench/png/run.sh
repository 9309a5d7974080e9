#!/usr/bin/env bash
# The PNG reader and writer, whole processes side by side in one run, on each shape of image
# people have (see bench_make_png: ascii, 8k, 64k, single, and 8k, 64k and single with the text
# after the image data), with the CPUs pinned by taskset to 1, 2, 4 and all of them:
#   - pelloran-cli list on a ~55 MB image against cat of the same file and against its own
#     one-thread path (PELLORAN_TRICKS_OFF=all), wall and CPU time (user + system); beside
#     the single image, a list of its text alone (one row of image data) against that cat;
#   - pelloran-cli set (one edit, a full atomic save) against a durable replacement by hand:
#     cp to a new name, fsync it, rename it over an existing copy, fsync the folder;
#   - peak memory of list and set on a ~55 MB and a ~110 MB image with the same text;
# and, once, the open time for 1,000 / 10,000 / 100,000 tEXt entries (should grow linearly).
# Usage: bench/png/run.sh BUILD_DIR [SHAPE...] (configured with -DPELLORAN_BUILD_BENCH=ON)
# PELLORAN_BENCH_BEFORE=/path/to/an/older/pelloran-cli adds it to the list and set runs, side by side.
# PELLORAN_BENCH_CPUS="1 2 4 all" chooses the CPU counts.
# PELLORAN_BENCH_WITHOUT=TRICKS adds list with PELLORAN_TRICKS_OFF=TRICKS, side by side (for one trick's figure).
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
without=${PELLORAN_BENCH_WITHOUT:-}
read -r -a counts <<<"${PELLORAN_BENCH_CPUS:-1 2 4 all}"

# Next to the build (a real disk, so that fsync costs what it costs), removed afterwards.
work=$(mktemp -d "$build/bench-png.XXXXXX")
trap 'rm -rf "$work"' EXIT
cores=$(nproc)
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), $cores CPUs"

# The last COUNT CPUs this process may use, as a taskset list.
cpu_list() {
    python3 -c "import os,sys; c=sorted(os.sched_getaffinity(0)); n=len(c) if sys.argv[1]=='all' else int(sys.argv[1]); print(','.join(map(str,c[-n:])))" "$1"
}
# Median wall time and mean CPU time (user + system) of result INDEX, in seconds.
median_of() {
    python3 -c "import json,sys; print(json.load(open(sys.argv[1]))['results'][int(sys.argv[2])]['median'])" "$1" "$2"
}
cpu_of() {
    python3 -c "import json,sys; r=json.load(open(sys.argv[1]))['results'][int(sys.argv[2])]; print(r['user']+r['system'])" "$1" "$2"
}
rss() { /usr/bin/time -f "%M" "$@" 2>&1 >/dev/null | tail -1; }

for shape in "${shapes[@]}"; do
    big=$work/$shape.png
    double=$work/$shape-double.png
    "$make_png" image "$big" 1 "$shape"
    "$make_png" image "$double" 2 "$shape"
    text=
    if [ "$shape" = single ]; then
        text=$work/text.png
        "$make_png" image "$text" 1 text
    fi
    echo
    echo "== shape $shape: $(stat -c %s "$big") bytes ($(stat -c %s "$double") bytes doubled)"

    if [ "$shape" = "${shapes[0]}" ]; then
        echo "-- CRC and read size (same file, page cache)"
        "$read_and_crc" "$big"
    fi

    for count in "${counts[@]}"; do
        cpus=$(cpu_list "$count")
        pin="taskset -c $cpus"
        # Tricks are switched off through env, an exec that costs about 0.8 ms here: list is
        # also run through env with none off (index 2), to compare like with like.
        hyperfine -N --style none --warmup 5 --runs $((runs * 2)) --export-json "$work/list.json" \
            "$pin cat $big" "$pin $cli list $big" "$pin env PELLORAN_TRICKS_OFF= $cli list $big" \
            "$pin env PELLORAN_TRICKS_OFF=all $cli list $big" \
            ${before:+"$pin $before list $big"} ${without:+"$pin env PELLORAN_TRICKS_OFF=$without $cli list $big"} \
            ${text:+"$pin $cli list $text"} >/dev/null
        awk -v cat="$(median_of "$work/list.json" 0)" -v list="$(median_of "$work/list.json" 1)" \
            -v list_env="$(median_of "$work/list.json" 2)" -v one="$(median_of "$work/list.json" 3)" \
            -v cat_cpu="$(cpu_of "$work/list.json" 0)" -v list_cpu="$(cpu_of "$work/list.json" 1)" \
            -v s="$shape" -v n="$count" 'BEGIN {
            target = n == 1 ? 2.0 : n == 2 ? 1.5 : 1.3
            printf "[%s, %s CPUs] list %.1f ms, cat %.1f ms, one thread %.1f ms: list/cat %.2fx (target %.1fx), list/one thread %.2fx; CPU list/cat %.2fx (%.1f / %.1f ms, target 2x)\n",
                s, n, list * 1e3, cat * 1e3, one * 1e3, list / cat, target, list_env / one, list_cpu / cat_cpu, list_cpu * 1e3, cat_cpu * 1e3 }'
        if [ -n "$before" ]; then
            awk -v a="$(median_of "$work/list.json" 4)" -v b="$(median_of "$work/list.json" 0)" -v s="$shape" -v n="$count" \
                'BEGIN { printf "[%s, %s CPUs] before: list %.1f ms, list/cat %.2fx\n", s, n, a * 1e3, a / b }'
        fi
        if [ -n "$without" ]; then
            at=4; [ -z "$before" ] || at=5
            awk -v a="$(median_of "$work/list.json" "$at")" -v b="$(median_of "$work/list.json" 2)" \
                -v a_cpu="$(cpu_of "$work/list.json" "$at")" -v b_cpu="$(cpu_of "$work/list.json" 2)" \
                -v s="$shape" -v n="$count" -v w="$without" \
                'BEGIN { printf "[%s, %s CPUs] without %s (both through env): with %.1f ms, without %.1f ms, with/without %.2fx; CPU with/without %.2fx\n",
                    s, n, w, b * 1e3, a * 1e3, b / a, b_cpu / a_cpu }'
        fi

        if [ -n "$text" ]; then
            at=4; [ -z "$before" ] || at=$((at + 1)); [ -z "$without" ] || at=$((at + 1))
            awk -v a="$(median_of "$work/list.json" "$at")" -v b="$(median_of "$work/list.json" 0)" \
                -v a_cpu="$(cpu_of "$work/list.json" "$at")" -v b_cpu="$(cpu_of "$work/list.json" 0)" -v n="$count" \
                'BEGIN { printf "[single, %s CPUs] the text alone (one row of image data): list %.1f ms, against cat of the whole image %.2fx; CPU %.2fx\n",
                    n, a * 1e3, a / b, a_cpu / b_cpu }'
        fi
        cp "$big" "$work/edit.png"
        cp "$big" "$work/edit-before.png"
        cp "$big" "$work/by-hand.png"
        hyperfine -N --style none --warmup 2 --runs "$runs" --export-json "$work/save.json" \
            "$pin $cli set $work/edit.png k v" \
            "$pin sh -c 'cp $big $work/by-hand.new && sync $work/by-hand.new && mv $work/by-hand.new $work/by-hand.png && sync $work'" \
            ${before:+"$pin $before set $work/edit-before.png k v"} >/dev/null
        awk -v set="$(median_of "$work/save.json" 0)" -v hand="$(median_of "$work/save.json" 1)" \
            -v set_cpu="$(cpu_of "$work/save.json" 0)" -v hand_cpu="$(cpu_of "$work/save.json" 1)" \
            -v s="$shape" -v n="$count" 'BEGIN {
            printf "[%s, %s CPUs] set %.1f ms, by hand %.1f ms: set/by hand %.2fx (target 1.2x); CPU set/by hand %.2fx (%.1f / %.1f ms, target 2x)\n",
                s, n, set * 1e3, hand * 1e3, set / hand, set_cpu / hand_cpu, set_cpu * 1e3, hand_cpu * 1e3 }'
        if [ -n "$before" ]; then
            awk -v a="$(median_of "$work/save.json" 2)" -v b="$(median_of "$work/save.json" 1)" -v s="$shape" -v n="$count" \
                'BEGIN { printf "[%s, %s CPUs] before: set %.1f ms, set/by hand %.2fx\n", s, n, a * 1e3, a / b }'
        fi
    done

    echo "-- peak memory (max RSS) against the image size, same text, all CPUs"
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
    rm -f "$big" "$double" ${text:+"$text"} "$work"/edit*.png "$work"/by-hand.*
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
