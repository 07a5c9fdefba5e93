#!/usr/bin/env bash
# Runs of the real tessaro program: --help and --version print and exit without
# a display; without a display, and with a DISPLAY that names no X server, it
# refuses with one clear line and status 1; under a virtual X server its main
# window appears with its caption at its designed place and size and SIGTERM
# ends it cleanly; started with an .oil file it adds the file's list, which
# the count text in the fourth status panel shows (read from the window's
# pixels). A picture of that window is left in build/smoke-gui.png.
# Usage: scripts/smoke-gui.sh [path/to/tessaro] [path/to/oiltool]
set -euo pipefail
cd "$(dirname "$0")/.."
program=${1:-build/window/tessaro}
oiltool=${2:-build/tools/oiltool}
caption='Mosaiko *.oil    www.tessaro.example       22.IX.2006'

fail() { echo "smoke-gui: $*" >&2; exit 1; }

[ -x "$program" ] || fail "$program is not built (run scripts/build.sh first)"
[ -x "$oiltool" ] || fail "$oiltool is not built (run scripts/build.sh first)"
for tool in xvfb-run:xvfb xauth:xauth xwininfo:x11-utils xwd:x11-apps python3:python3; do
  command -v "${tool%%:*}" >/dev/null || fail "${tool%%:*} is missing: install the Debian package ${tool##*:}"
done

# --help and --version need no display.
version=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" --version) ||
  fail "tessaro --version failed"
[[ "$version" == "tessaro "* ]] || fail "tessaro --version said: $version"
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" --help | grep -q '^Usage: tessaro' ||
  fail "tessaro --help printed no usage"

# Without a display, and with a display nobody serves: one line on stderr,
# exit status 1, no crash.
refuses() {
  local what=$1 expected=$2 message status
  shift 2
  set +e
  message=$(env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$@" "$program" 2>&1 >/dev/null)
  status=$?
  set -e
  [ "$status" -eq 1 ] || fail "$what tessaro exited with $status, expected 1 ($message)"
  [ "$(printf '%s\n' "$message" | wc -l)" -eq 1 ] && [[ "$message" == *"$expected"* ]] ||
    fail "$what tessaro said: $message"
  echo "$what: $message"
}
refuses "without a display" "no display" -u DISPLAY
unserved=99
while [ -e "/tmp/.X11-unix/X$unserved" ] || [ -e "/tmp/.X$unserved-lock" ]; do unserved=$((unserved + 1)); done
refuses "with DISPLAY=:$unserved served by nobody" "cannot open the display" DISPLAY=":$unserved"

# A list of one picture, packed from a 2 x 1 bitmap made here.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'BM\x3e\x00\x00\x00\x00\x00\x00\x00\x36\x00\x00\x00\x28\x00\x00\x00\x02\x00\x00\x00\x01\x00\x00\x00\x01\x00\x18\x00\x00\x00\x00\x00\x08\x00\x00\x00\x13\x0b\x00\x00\x13\x0b\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xff\xff\xff\xff\x00\x00' >"$work/dot.bmp"
"$oiltool" pack "$work/list.oil" "$work/dot.bmp" "$work/dot.bmp"

# Under Xvfb (no window manager, so the window lands exactly where it asks).
export TESSARO_SMOKE_PROGRAM="$program" TESSARO_SMOKE_CAPTION="$caption" TESSARO_SMOKE_WORK="$work"
set +e
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  # Starts tessaro with the given arguments and waits for its window. Now and
  # then Xvfb turns a new client away while other clients come and go (about
  # one start in thirty here, "could not connect to display"): such a start
  # is tried again, at most twice, and said so.
  start() {
    local attempt
    for attempt in 1 2 3; do
      "$TESSARO_SMOKE_PROGRAM" "$@" 2>"$TESSARO_SMOKE_WORK/stderr" &
      pid=$!
      for _ in $(seq 100); do
        if info=$(xwininfo -name "$TESSARO_SMOKE_CAPTION" 2>/dev/null); then return 0; fi
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
      done
      kill -0 "$pid" 2>/dev/null && break
      grep -q "cannot open the display" "$TESSARO_SMOKE_WORK/stderr" || break
      echo "the virtual X server turned tessaro away (attempt $attempt): $(head -n 1 "$TESSARO_SMOKE_WORK/stderr")"
    done
    echo "no window captioned \"$TESSARO_SMOKE_CAPTION\" appeared"
    cat "$TESSARO_SMOKE_WORK/stderr"
    kill -KILL "$pid" 2>/dev/null
    exit 2
  }
  # Dark pixels inside the fourth status panel (x 556 to 649, 11 rows).
  count_ink() {
    sleep 0.5
    xwd -silent -name "$TESSARO_SMOKE_CAPTION" >"$TESSARO_SMOKE_WORK/window.xwd"
    python3 scripts/xwd-region.py "$TESSARO_SMOKE_WORK/window.xwd" 556 446 94 11 "$@"
  }

  start
  geometry=$(printf "%s\n" "$info" | awk -F: "/Absolute upper-left X/{x=\$2} /Absolute upper-left Y/{y=\$2} /^ *Width/{w=\$2} /^ *Height/{h=\$2} END{gsub(/ /,\"\",x); gsub(/ /,\"\",y); gsub(/ /,\"\",w); gsub(/ /,\"\",h); print w \"x\" h \"+\" x \"+\" y}")
  echo "window: $geometry"
  empty=$(count_ink)
  kill -TERM "$pid"
  wait "$pid"
  status=$?
  echo "exit status after SIGTERM: $status"
  [ "$geometry" = "681x461+247+183" ] || exit 3
  [ "$status" -eq 0 ] || exit "$status"

  start "$TESSARO_SMOKE_WORK/list.oil"
  added=0
  for _ in $(seq 20); do
    added=$(count_ink --png build/smoke-gui.png)
    [ "$added" -gt 20 ] && break
  done
  kill -TERM "$pid"
  wait "$pid"
  echo "dark pixels in the count panel: $empty before any file, $added with list.oil"
  [ "$empty" -eq 0 ] && [ "$added" -gt 20 ] || exit 4
' >"$work/log" 2>&1
status=$?
set -e
cat "$work/log"
case $status in
  0) echo "smoke-gui: the window appeared as designed, closed cleanly and added the file it was given" ;;
  2) fail "the main window did not appear" ;;
  3) fail "the main window is not 681x461 at 247,183" ;;
  4) fail "the list given on the command line was not added (no count text)" ;;
  *) fail "tessaro did not end cleanly on SIGTERM (status $status)" ;;
esac
