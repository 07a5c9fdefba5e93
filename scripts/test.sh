#!/usr/bin/env bash
# Builds Tessaro and runs every test through ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
ctest --preset default -j "$(nproc)" "$@"
