#!/usr/bin/env bash
# Fails when any C++ source differs from the project's clang-format style.
# Fix with: clang-format -i $(git ls-files '*.cpp' '*.h')
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror
echo "format-check: every source is formatted"
