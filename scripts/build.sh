#!/usr/bin/env bash
# Configures and builds Tessaro with a CMake preset (default: "default", into
# build/; "asan" builds into build-asan/ with the sanitizers). Under CI
# (CI=true) warnings are errors.
# Usage: scripts/build.sh [PRESET]
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-default}
scripts/install-deps.sh
werror=OFF
[ "${CI:-}" = "true" ] && werror=ON
cmake --preset "$preset" -DTESSARO_WERROR=$werror >/dev/null
cmake --build --preset "$preset"
