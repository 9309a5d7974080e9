#!/usr/bin/env bash
# list -r and strip -r of folder trees, whole processes side by side in one run:
#   - a tree of 1,000 PNGs as people keep them (icons and generated images, 1 KB to 2 MB)
#     and one of 10,000 small files (1-2 KB);
#   - against cat of the same files (one process) and one pelloran-cli process per file;
#   - pinned with taskset to 1, 2, 4 and all CPUs (pelloran-cli's -j follows the CPUs it may
#     use), wall time (median) and CPU time (user + system, mean) each.
# Target: list -r of the 10,000 files at most 2x cat of them.
# Usage: bench/cli/folders.sh BUILD_DIR (configured with -DPELLORAN_BUILD_BENCH=ON)
set -euo pipefail
build=$(cd "${1:?usage: folders.sh BUILD_DIR}" && pwd)
cli=$build/src/cli/pelloran-cli
make_tree=$build/bench/cli/bench_make_png_tree
for tool in "$cli" "$make_tree"; do
    [ -x "$tool" ] || { echo "missing $tool (configure with -DPELLORAN_BUILD_BENCH=ON)" >&2; exit 1; }
done
command -v hyperfine >/dev/null || { echo "hyperfine is needed (apt-get install hyperfine)" >&2; exit 1; }

# Next to the build (a real disk, so that a save's fsync costs what it costs), removed afterwards.
work=$(mktemp -d "$build/bench-folders.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$make_tree" "$work/mixed" mixed 1000
"$make_tree" "$work/small" small 10000

all=$(nproc)
cpu_sets=(0 0-1 0-3 "0-$((all - 1))")
cpu_counts=(1 2 4 "$all")

# The runs as scripts, so that hyperfine times each as one command.
for tree in mixed small; do
    find "$work/$tree" -name '*.png' | LC_ALL=C sort >"$work/$tree.files"
    echo "files in $tree: $(wc -l <"$work/$tree.files"), $(du -sh --apparent-size "$work/$tree" | cut -f1)"
    { printf 'exec cat'; printf ' %q' $(cat "$work/$tree.files"); printf ' >/dev/null\n'; } >"$work/cat-$tree.sh"
    printf 'exec %q list -r %q >/dev/null\n' "$cli" "$work/$tree" >"$work/list-$tree.sh"
    printf 'exec %q strip -r %q\n' "$cli" "$work/edit" >"$work/strip-$tree.sh"
    printf 'while read -r f; do %q list "$f"; done <%q >/dev/null\n' "$cli" "$work/$tree.files" >"$work/list-each-$tree.sh"
    printf 'while read -r f; do %q strip "$f"; done <%q\n' "$cli" "$work/edit.files" >"$work/strip-each-$tree.sh"
done

# One line a command: median wall time, mean CPU time, and the ratio to the first command.
summary() {
    python3 - "$1" "$2" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
base = results[0]["median"]
for r in results:
    cpu = r["user"] + r["system"]
    print(f"  {sys.argv[2]:>4} CPUs  {r['command'].split('/')[-1]:<22} wall {r['median'] * 1e3:8.1f} ms"
          f"  CPU {cpu * 1e3:8.1f} ms  ({r['median'] / base:5.2f}x the first)")
PY
}

fresh() { echo "rm -rf $work/edit && cp -r $work/$1 $work/edit && find $work/edit -name '*.png' | LC_ALL=C sort >$work/edit.files"; }

for tree in small mixed; do
    echo
    echo "-- $tree: list -r against cat of the same files"
    for k in "${!cpu_sets[@]}"; do
        hyperfine -N --style none --warmup 2 --runs 10 --export-json "$work/r.json" \
            "taskset -c ${cpu_sets[k]} sh $work/cat-$tree.sh" \
            "taskset -c ${cpu_sets[k]} sh $work/list-$tree.sh" >/dev/null
        summary "$work/r.json" "${cpu_counts[k]}"
    done
    echo "-- $tree: strip -r (every file rewritten and synced) against cat"
    for k in "${!cpu_sets[@]}"; do
        hyperfine -N --style none --warmup 1 --runs 3 --prepare "sh -c '$(fresh "$tree")'" --export-json "$work/r.json" \
            "taskset -c ${cpu_sets[k]} sh $work/cat-$tree.sh" \
            "taskset -c ${cpu_sets[k]} sh $work/strip-$tree.sh" >/dev/null
        summary "$work/r.json" "${cpu_counts[k]}"
    done
    echo "-- $tree: one process per file, all CPUs, against one process for all"
    hyperfine -N --style none --runs 3 --prepare "sh -c '$(fresh "$tree")'" --export-json "$work/r.json" \
        "sh $work/list-$tree.sh" "sh $work/list-each-$tree.sh" \
        "sh $work/strip-$tree.sh" "sh $work/strip-each-$tree.sh" >/dev/null
    summary "$work/r.json" "$all"
done
