#!/usr/bin/env bash
# Renders desktop/tessaro.svg into the PNG sizes installed for the desktop and
# built into the window (desktop/icons/tessaro-N.png). Run it after changing
# the SVG and commit the results; the build itself needs no SVG renderer.
set -euo pipefail
cd "$(dirname "$0")"
command -v rsvg-convert >/dev/null || { echo "render-icons: install librsvg2-bin" >&2; exit 1; }
for size in 16 22 24 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" tessaro.svg -o "icons/tessaro-$size.png"
done
