#!/usr/bin/env bash
# What a save's guards against other programs cost (the checks of the file between its read
# and its commit, the exchange and the look at what came back, the attributes copied and
# compared): pelloran-cli set on the ~55 MB image of one IDAT chunk, against an older
# pelloran-cli, side by side in alternating rounds so that a slower spell of the disk or the
# machine falls on both. Once in a folder on the build folder's disk (fsync as it costs) and
# once in /dev/shm (no disk wait: the extra system calls weigh most there).
# Usage: bench/png/save_checks.sh BUILD_DIR OLDER_PELLORAN_CLI [ROUNDS]
set -euo pipefail
build=$(cd "${1:?usage: save_checks.sh BUILD_DIR OLDER_PELLORAN_CLI [ROUNDS]}" && pwd)
before=${2:?usage: save_checks.sh BUILD_DIR OLDER_PELLORAN_CLI [ROUNDS]}
rounds=${3:-6}
cli=$build/src/cli/pelloran-cli
make_png=$build/bench/png/bench_make_png
command -v hyperfine >/dev/null || { echo "hyperfine is needed" >&2; exit 1; }
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"

median_of() {
    python3 -c "import json,sys; print(json.load(open(sys.argv[1]))['results'][int(sys.argv[2])]['median'])" "$1" "$2"
}

folders=("$build")
[ -d /dev/shm ] && folders+=(/dev/shm)
for base in "${folders[@]}"; do
    work=$(mktemp -d "$base/bench-save.XXXXXX")
    trap 'rm -rf "$work"' EXIT
    "$make_png" image "$work/source.png" 1 single
    cp "$work/source.png" "$work/now.png"
    cp "$work/source.png" "$work/before.png"
    echo
    echo "== $(stat -c %s "$work/source.png") bytes in $base ($(stat -f -c %T "$work"))"
    ratios=()
    for round in $(seq 1 "$rounds"); do
        # Each round the other order, so neither command always runs first.
        if [ $((round % 2)) -eq 1 ]; then
            hyperfine -N --style none --warmup 2 --runs 10 --export-json "$work/r.json" \
                "$cli set $work/now.png k v" "$before set $work/before.png k v" >/dev/null
            now_s=$(median_of "$work/r.json" 0); before_s=$(median_of "$work/r.json" 1)
        else
            hyperfine -N --style none --warmup 2 --runs 10 --export-json "$work/r.json" \
                "$before set $work/before.png k v" "$cli set $work/now.png k v" >/dev/null
            before_s=$(median_of "$work/r.json" 0); now_s=$(median_of "$work/r.json" 1)
        fi
        ratio=$(awk -v a="$now_s" -v b="$before_s" 'BEGIN { printf "%.4f", a / b }')
        ratios+=("$ratio")
        awk -v a="$now_s" -v b="$before_s" -v r="$round" 'BEGIN {
            printf "round %d: set now %.1f ms, before %.1f ms (medians of 10): now/before %.3fx\n", r, a * 1e3, b * 1e3, a / b }'
    done
    printf '%s\n' "${ratios[@]}" | sort -n | awk '{ v[NR] = $1 } END {
        m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        printf "median of the rounds: now/before %.3fx (target 1.02x or less)\n", m }'
    rm -rf "$work"
    trap - EXIT
done
