#!/usr/bin/env bash
# Prints one SHA-256 line per .oil file that `oiltool pack` makes from the
# shared image corpus, after `oiltool join` has written it again, and one line
# for a join of all of them. Two builds whose digests are equal write the same
# bytes for every list the corpus can make.
# Usage: scripts/join-digest.sh [path/to/oiltool] [corpus folder]
set -euo pipefail
cd "$(dirname "$0")/.."
oiltool=$(realpath "${1:-build/tools/oiltool}")
corpus=$(realpath "${2:-../shared/corpus}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

lists=()
while IFS= read -r image; do
  name=$(printf '%s' "${image#"$corpus"/}" | tr '/' '_')
  "$oiltool" pack "$work/$name.oil" "$image" 2>/dev/null || continue
  "$oiltool" join "$work/$name.joined.oil" "$work/$name.oil" 2>/dev/null || true
  [ -f "$work/$name.joined.oil" ] && lists+=("$work/$name.oil")
  (cd "$work" && sha256sum "$name.joined.oil" 2>/dev/null) || echo "no output  $name.joined.oil"
done < <(find "$corpus" -type f \( -iname '*.bmp' -o -iname '*.ico' -o -iname '*.emf' \
           -o -iname '*.wmf' -o -iname '*.png' \) | LC_ALL=C sort)

"$oiltool" join "$work/all.oil" "${lists[@]}" 2>/dev/null || true
(cd "$work" && sha256sum all.oil)
