#!/usr/bin/env bash
# Builds Tessaro and starts its window.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
if [ ! -x build/window/tessaro ]; then
  echo "tessaro: the window is not built yet; the libraries and oiltool are in build/." >&2
  exit 0
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "tessaro: no display found (DISPLAY is not set); start it from a desktop session." >&2
  exit 1
fi
exec build/window/tessaro
