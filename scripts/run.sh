#!/usr/bin/env bash
# Builds Tessaro and starts its window; the arguments go to tessaro (the .oil
# files to add at start, --help, --version).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
if [ ! -x build/window/tessaro ]; then
  echo "tessaro: the window is not built yet; the libraries and oiltool are in build/." >&2
  exit 0
fi
# Without a display tessaro itself says so in one line and exits with status 1.
exec build/window/tessaro "$@"
