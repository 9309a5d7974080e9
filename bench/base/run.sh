#!/usr/bin/env bash
# The UTF-8 check in process: each way of doing it on a 2 MB JSON text with words of several
# scripts, on an ASCII one and on a short value, repetitions interleaved; ratios at the end.
# Usage: bench/base/run.sh BUILD_DIR (configured with -DPELLORAN_BUILD_BENCH=ON)
set -euo pipefail
build=$(cd "${1:?usage: run.sh BUILD_DIR}" && pwd)
bench=$build/bench/base/bench_utf8_validate
[ -x "$bench" ] || { echo "missing $bench (configure with -DPELLORAN_BUILD_BENCH=ON)" >&2; exit 1; }
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
"$bench" --benchmark_enable_random_interleaving=true
