#!/usr/bin/env bash
# Runs every benchmark area and prints its ratios. Usage: bench/run.sh [BUILD_DIR]
# (the build must be configured with -DPELLORAN_BUILD_BENCH=ON).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
for script in "$here"/*/run.sh; do
    echo "== $(basename "$(dirname "$script")")"
    bash "$script" "$build"
done
