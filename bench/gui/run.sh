#!/usr/bin/env bash
# The window's benchmarks on the offscreen platform. Usage: bench/gui/run.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: run.sh BUILD_DIR}
QT_QPA_PLATFORM=offscreen "$build/bench/gui/gui_bench" 2> >(grep -v 'This plugin does not support' >&2)
QT_QPA_PLATFORM=offscreen "$build/bench/gui/edit_bench" 2> >(grep -v 'This plugin does not support' >&2)
