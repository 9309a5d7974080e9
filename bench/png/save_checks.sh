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
# Mean CPU time (user + system) of a command: what the added system calls cost, without the
# waits for the disk and the machine's other work that make wall times wander.
cpu_of() {
    python3 -c "import json,sys; r=json.load(open(sys.argv[1]))['results'][int(sys.argv[2])]; print(r['user'] + r['system'])" "$1" "$2"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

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
    cpu_ratios=()
    for round in $(seq 1 "$rounds"); do
        # Each round the other order, so neither command always runs first.
        if [ $((round % 2)) -eq 1 ]; then first=0; second=1; else first=1; second=0; fi
        commands=("$cli set $work/now.png k v" "$before set $work/before.png k v")
        hyperfine -N --style none --warmup 2 --runs 20 --export-json "$work/r.json" \
            "${commands[$first]}" "${commands[$second]}" >/dev/null
        now_s=$(median_of "$work/r.json" "$first"); before_s=$(median_of "$work/r.json" "$second")
        now_cpu=$(cpu_of "$work/r.json" "$first"); before_cpu=$(cpu_of "$work/r.json" "$second")
        ratios+=("$(awk -v a="$now_s" -v b="$before_s" 'BEGIN { printf "%.4f", a / b }')")
        cpu_ratios+=("$(awk -v a="$now_cpu" -v b="$before_cpu" 'BEGIN { printf "%.4f", a / b }')")
        awk -v a="$now_s" -v b="$before_s" -v c="$now_cpu" -v d="$before_cpu" -v r="$round" 'BEGIN {
            printf "round %d: set now %.1f ms, before %.1f ms (medians of 20): %.3fx; CPU now %.1f ms, before %.1f ms: %.3fx\n",
                   r, a * 1e3, b * 1e3, a / b, c * 1e3, d * 1e3, c / d }'
    done
    wall=$(printf '%s\n' "${ratios[@]}" | median)
    cpu=$(printf '%s\n' "${cpu_ratios[@]}" | median)
    awk -v w="$wall" -v c="$cpu" 'BEGIN {
        printf "median of the rounds: now/before %.3fx in time, %.3fx in CPU time (target 1.02x or less)\n", w, c }'
    rm -rf "$work"
    trap - EXIT
done
