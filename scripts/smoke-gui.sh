#!/usr/bin/env bash
# One run of the real tessaro program: without a display it must refuse with
# one clear line; under a virtual X server its main window must appear with
# its caption at its designed place and size, and SIGTERM must end it cleanly.
# Usage: scripts/smoke-gui.sh [path/to/tessaro]   (default: build/window/tessaro)
set -euo pipefail
cd "$(dirname "$0")/.."
program=${1:-build/window/tessaro}
caption='Mosaiko *.oil    www.tessaro.example       22.IX.2006'

fail() { echo "smoke-gui: $*" >&2; exit 1; }

[ -x "$program" ] || fail "$program is not built (run scripts/build.sh first)"
for tool in xvfb-run:xvfb xauth:xauth xwininfo:x11-utils; do
  command -v "${tool%%:*}" >/dev/null || fail "${tool%%:*} is missing: install the Debian package ${tool##*:}"
done

# Without a display: one line on stderr, exit status 1, no crash.
set +e
message=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" 2>&1 >/dev/null)
status=$?
set -e
[ "$status" -eq 1 ] || fail "without a display tessaro exited with $status, expected 1"
[ "$(printf '%s\n' "$message" | wc -l)" -eq 1 ] && [[ "$message" == *"no display"* ]] ||
  fail "without a display tessaro said: $message"

# Under Xvfb (no window manager, so the window lands exactly where it asks).
log=$(mktemp)
trap 'rm -f "$log"' EXIT
export TESSARO_SMOKE_PROGRAM="$program" TESSARO_SMOKE_CAPTION="$caption"
set +e
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  "$TESSARO_SMOKE_PROGRAM" 2>/dev/null &
  pid=$!
  found=""
  for _ in $(seq 100); do
    if info=$(xwininfo -name "$TESSARO_SMOKE_CAPTION" 2>/dev/null); then found=yes; break; fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$found" ]; then echo "no window captioned \"$TESSARO_SMOKE_CAPTION\" appeared"; kill -KILL "$pid" 2>/dev/null; exit 2; fi
  geometry=$(printf "%s\n" "$info" | awk -F: "/Absolute upper-left X/{x=\$2} /Absolute upper-left Y/{y=\$2} /^ *Width/{w=\$2} /^ *Height/{h=\$2} END{gsub(/ /,\"\",x); gsub(/ /,\"\",y); gsub(/ /,\"\",w); gsub(/ /,\"\",h); print w \"x\" h \"+\" x \"+\" y}")
  echo "window: $geometry"
  kill -TERM "$pid"
  wait "$pid"
  status=$?
  echo "exit status after SIGTERM: $status"
  [ "$geometry" = "681x461+247+183" ] || exit 3
  exit "$status"
' >"$log" 2>&1
status=$?
set -e
cat "$log"
case $status in
  0) echo "smoke-gui: the window appeared as designed and closed cleanly" ;;
  2) fail "the main window did not appear" ;;
  3) fail "the main window is not 681x461 at 247,183" ;;
  *) fail "tessaro did not end cleanly on SIGTERM (status $status)" ;;
esac
