#!/usr/bin/env bash
# Takes docs/screenshot.png: the editor on a virtual screen, with a sample image open
# through the file dialog and its JSON workflow entry selected.
#   packaging/screenshot.sh [BUILD_DIR]      (default: build-screenshot)
# Needs the Debian packages xvfb, xauth, x11-utils, xdotool, imagemagick and openbox (for the frame).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)

if [ "${1:-}" = --inside-display ]; then
    # Run by xvfb-run below: drives the window the way a person would.
    app=$2 fixture=$3 out=$4
    openbox >/dev/null 2>&1 &
    wm=$!
    # A window mapped before the window manager runs stays unframed and invisible to it.
    for _ in $(seq 50); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
        sleep 0.1
    done
    "$app" >/dev/null 2>&1 &
    app_pid=$!
    trap 'kill "$app_pid" "$wm" 2>/dev/null || true' EXIT
    wait_for() { timeout 15 xdotool search --sync --onlyvisible --name "$1" | head -n 1; }

    # The editor raises itself at start-up by changing its window flags, which makes Qt
    # replace the X window; only a window that stays the same and is framed will do.
    window=""
    for _ in $(seq 60); do
        found=$(xdotool search --onlyvisible --name '^Pelloran$' | head -n 1 || true)
        if [ -n "$found" ] && [ "$found" = "$window" ] &&
            xprop -id "$found" _NET_FRAME_EXTENTS 2>/dev/null | grep -q =; then
            break
        fi
        window=$found
        sleep 0.3
    done
    xprop -id "$window" _NET_FRAME_EXTENTS | grep -q = || { echo "no framed editor window" >&2; exit 1; }
    xdotool windowmove --sync "$window" 90 30
    xdotool windowfocus --sync "$window"
    xdotool mousemove --window "$window" 60 20 click 1  # "Open PNG File"

    dialog=$(wait_for '^Select PNG file$')
    xdotool windowfocus --sync "$dialog"
    sleep 0.5
    xdotool type --delay 15 "$fixture"
    xdotool key Return

    wait_for "$(basename "$fixture")" >/dev/null
    sleep 0.5
    # Click the first row, just below the heading, then step down to the workflow (the
    # fourth entry): row heights follow the font, the order of the entries does not.
    xdotool mousemove --window "$window" 100 72 click 1
    xdotool key --delay 80 Down Down Down
    xdotool mousemove 1090 790  # keep the pointer out of the picture
    sleep 0.7
    import -window "$window" -frame "$out"
    exit 0
fi

build=${1:-$repo/build-screenshot}
[ -f "$build/CMakeCache.txt" ] ||
    cmake -S "$repo" -B "$build" -G Ninja -DPELLORAN_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target pelloran pelloran-cli >/dev/null
cli=$build/src/cli/pelloran-cli

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fixture=$work/lighthouse-0042.png
cp "$repo/packaging/icons/hicolor/256x256/apps/pelloran.png" "$fixture"
"$cli" set "$fixture" Software "ExampleGen 1.4"
"$cli" set "$fixture" Author "A. N. Artist"
"$cli" set "$fixture" prompt "a lighthouse on a cliff at dusk, warm light, long exposure, calm sea"
"$cli" set "$fixture" workflow '{"version": 2, "nodes": [{"id": 1, "type": "LoadModel", "inputs": {"name": "landscape-v2"}}, {"id": 2, "type": "TextPrompt", "inputs": {"text": "a lighthouse on a cliff at dusk → warm light"}}, {"id": 3, "type": "Sampler", "inputs": {"seed": 42, "steps": 28, "scale": 7.5, "model": [1, 0], "prompt": [2, 0]}}, {"id": 4, "type": "SaveImage", "inputs": {"images": [3, 0], "prefix": "lighthouse"}}]}'
"$cli" list "$fixture" >/dev/null

mkdir -p "$repo/docs"
xvfb-run -a -s "-screen 0 1100x800x24" \
    "$0" --inside-display "$build/src/app/pelloran" "$fixture" "$repo/docs/screenshot.png"
echo "wrote $repo/docs/screenshot.png"
