#!/usr/bin/env bash
# Renders the committed PNG icons from the SVG; run after changing the SVG, then commit them.
# Needs rsvg-convert (Debian package librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")/icons/hicolor"
for size in 16 32 48 64 128 256; do
    mkdir -p "${size}x${size}/apps"
    rsvg-convert -w "$size" -h "$size" scalable/apps/pelloran.svg -o "${size}x${size}/apps/pelloran.png"
done
