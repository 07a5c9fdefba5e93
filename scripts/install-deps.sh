#!/usr/bin/env bash
# Installs the Debian packages Tessaro needs to build, test and run, when any
# of them is missing. Safe to run again: it does nothing when all are present.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libpng-dev            # benchmark baseline only
  python3 python3-pil   # reference decoder used by pixel tests
  xvfb xauth x11-utils  # one real-X smoke run of the window (xwininfo)
  clang libclang-rt-14-dev  # libFuzzer targets
  libdeflate-dev        # whole-buffer inflate of PNG image data
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}" >&2
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
