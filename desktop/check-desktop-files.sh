#!/usr/bin/env bash
# Checks the desktop files that `cmake --install` puts in place: the .desktop
# entry passes desktop-file-validate without a remark, the MIME type is
# well-formed XML that update-mime-database takes, and with it installed a
# real .oil file (made by OILTOOL) is known as this type ("Plik zasobów
# grafiki") by its name and, renamed, by its first bytes, while a JPEG XL codestream stays
# JPEG XL. The icons are as large as their names say.
# Usage: desktop/check-desktop-files.sh path/to/oiltool
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
oiltool=${1:?usage: check-desktop-files.sh path/to/oiltool}
fail() { echo "check-desktop-files: $*" >&2; exit 1; }
for tool in desktop-file-validate:desktop-file-utils xmllint:libxml2-utils \
            update-mime-database:shared-mime-info gio:libglib2.0-bin; do
  command -v "${tool%%:*}" >/dev/null || fail "${tool%%:*} is missing: install ${tool##*:}"
done

remarks=$(desktop-file-validate "$here/tessaro.desktop" 2>&1) || fail "$remarks"
[ -z "$remarks" ] || fail "desktop-file-validate: $remarks"
xmllint --noout "$here/tessaro-oil.xml"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/share/mime/packages" "$work/home"
cp "$here/tessaro-oil.xml" "$work/share/mime/packages/"
remarks=$(XDG_DATA_DIRS="$work/share:/usr/share" XDG_DATA_HOME="$work/home" \
  update-mime-database "$work/share/mime" 2>&1) || fail "$remarks"
[ -z "$remarks" ] || fail "update-mime-database: $remarks"
grep -q '<comment>Plik zasobów grafiki</comment>' "$work/share/mime/application/x-tessaro-oil.xml" ||
  fail "the MIME type was not registered as Plik zasobów grafiki"

# A one-picture list from a bitmap made here (2 x 1 pixels, 24 bits).
printf 'BM\x3e\x00\x00\x00\x00\x00\x00\x00\x36\x00\x00\x00\x28\x00\x00\x00\x02\x00\x00\x00\x01\x00\x00\x00\x01\x00\x18\x00\x00\x00\x00\x00\x08\x00\x00\x00\x13\x0b\x00\x00\x13\x0b\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xff\xff\xff\xff\x00\x00' >"$work/dot.bmp"
"$oiltool" pack "$work/list.oil" "$work/dot.bmp"
cp "$work/list.oil" "$work/list-without-extension"
printf '\xff\x0a\xfa\x7f\x00\x00\x00\x00' >"$work/codestream.jxl"
cp "$work/codestream.jxl" "$work/codestream-without-extension"

type_of() {
  env LANG=C.UTF-8 LC_ALL=C.UTF-8 XDG_DATA_DIRS="$work/share:/usr/share" XDG_DATA_HOME="$work/home" \
    gio info -a standard::content-type "$1"
}
for file in list.oil list-without-extension; do
  info=$(type_of "$work/$file")
  grep -q 'standard::content-type: application/x-tessaro-oil' <<<"$info" ||
    fail "$file is not application/x-tessaro-oil: $info"
done
info=$(type_of "$work/codestream-without-extension")
grep -q 'application/x-tessaro-oil' <<<"$info" && fail "a JPEG XL codestream passes for an .oil file"

for png in "$here"/icons/tessaro-*.png; do
  size=${png##*-}
  size=${size%.png}
  file "$png" | grep -q "PNG image data, $size x $size," || fail "$png is not $size x $size"
done
echo "check-desktop-files: the desktop entry, the MIME type and the icons are in order"
