#!/usr/bin/env bash
# Builds Tessaro and runs every test through ctest.
# Usage: scripts/test.sh [ctest arguments...]
#        TESSARO_PRESET=asan scripts/test.sh   (the same suite under the sanitizers)
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${TESSARO_PRESET:-default}
scripts/build.sh "$preset"
ctest --preset "$preset" -j "$(nproc)" "$@"
