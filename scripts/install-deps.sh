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
  clang-format ccache       # the format check; faster rebuilds
  fonts-dejavu-core     # oiltool sheet: the captions' text, found through fontconfig
  # Fonts that metafiles name by their Windows faces, metric-compatible:
  # Arial, Times New Roman, Courier New (Liberation), Calibri (Carlito),
  # Cambria (Caladea), Verdana and Tahoma look-alikes (DejaVu).
  fonts-liberation fonts-liberation2 fonts-crosextra-carlito fonts-crosextra-caladea
  # Independent metafile renderers for scripts/compare-metafiles.py only.
  emf2svg libwmf-bin librsvg2-bin python3-numpy
  qt6-translations-l10n     # Qt's own dialogs in Polish, like the window
  desktop-file-utils libxml2-utils shared-mime-info libglib2.0-bin  # desktop files checked by a test
  x11-apps                  # xwd: the smoke run reads the window's pixels
  libisal-dev           # PNG decoding: streaming inflate of image data, chunk CRCs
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
