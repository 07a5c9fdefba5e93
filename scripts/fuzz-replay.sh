#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each once over its seeds and kept crash
# inputs, so every target builds and every input that once failed stays clean.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
werror=OFF
[ "${CI:-}" = "true" ] && werror=ON
cmake --preset fuzz -DTESSARO_WERROR=$werror >/dev/null
cmake --build --preset fuzz
for target in build-fuzz/fuzz/*_fuzz; do
  name=$(basename "$target" _fuzz)
  inputs=()
  for folder in "fuzz/corpus/$name" "fuzz/regressions/$name"; do
    [ -d "$folder" ] && inputs+=("$folder")
  done
  echo "fuzz-replay: $name over ${inputs[*]}"
  "$target" -runs=0 -rss_limit_mb=2048 "${inputs[@]}" 2>&1 | tail -n 2
  [ "${PIPESTATUS[0]}" -eq 0 ] || { echo "fuzz-replay: $name failed" >&2; exit 1; }
done
