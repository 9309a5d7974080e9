#!/usr/bin/env bash
# Runs every benchmark area and prints its ratios. Usage: bench/run.sh [BUILD_DIR]
# (the build must be configured with -DPELLORAN_BUILD_BENCH=ON; ./dev.sh bench installs what
# is needed, builds so and runs this).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)

# The commands the areas call, with the Debian package that has each.
missing=()
for tool in hyperfine:hyperfine python3:python3 /usr/bin/time:time; do
    command -v "${tool%%:*}" >/dev/null || missing+=("${tool#*:}")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "bench/run.sh needs these Debian packages: ${missing[*]}" >&2
    echo "Install them (apt-get install ${missing[*]}), or run ./dev.sh bench, which does." >&2
    exit 1
fi
[ -x "$build/src/cli/pelloran-cli" ] && [ -d "$build/bench" ] || {
    echo "$build holds no benchmarks: configure it with -DPELLORAN_BUILD_BENCH=ON and build (or ./dev.sh bench)" >&2
    exit 1
}

for script in "$here"/*/run.sh; do
    echo "== $(basename "$(dirname "$script")")"
    bash "$script" "$build"
done
