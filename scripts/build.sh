#!/usr/bin/env bash
# Configures and builds Tessaro with the default preset (into build/).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default
