#!/bin/sh
# `make run`: lays out the run directory (the game's folder) and starts the
# agent in it. With a display its windows appear; without one it runs
# headless with automation on. Ctrl+C or SIGTERM ends it in order.
set -e
BUILD=${1:-build/release}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
case "$BUILD" in /*) ;; *) BUILD="$ROOT/$BUILD" ;; esac
BIN="$BUILD/bin"
RUN="$ROOT/run"
NAME=${ORBWEAVE_PLAYER:-Player1}
mkdir -p "$RUN/OrbWeave" "$RUN/ScreenNames"
# The settings and text files are ours to refresh; the user's own files
# (messages, badges, options) stay between runs.
cp "$ROOT/data/Orbweave.txt" "$ROOT/data/MP_UIstrings.txt" "$RUN/"
[ -f "$RUN/Orbweave.ini" ] || cp "$ROOT/data/Orbweave.ini" "$RUN/"
# Theme pictures, sounds and the default face picture.
"$BIN/orbweave-theme" "$RUN" >/dev/null
# The decorative font: a condensed bold face suits its narrow 20 x 7 cell.
if [ ! -f "$RUN/Tt0127m_.ttf" ]; then
  for font in /usr/share/fonts/truetype/dejavu/DejaVuSansCondensed-Bold.ttf \
              /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf; do
    if [ -f "$font" ]; then cp "$font" "$RUN/Tt0127m_.ttf"; break; fi
  done
fi
# The screen name the game would have written.
if [ ! -f "$RUN/ScreenNames/ActiveName.dat" ]; then
  printf 'record %s Default\n' "$NAME" | "$BIN/orbweave-gamesim" --dir "$RUN" >/dev/null
fi
echo "run directory ready: $RUN"

HEADLESS=
if [ "${ORBWEAVE_DISPLAY:-}" = headless ] || { [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; }; then
  HEADLESS=1
  export ORBWEAVE_DISPLAY=headless
  export ORBWEAVE_AUTOMATION=${ORBWEAVE_AUTOMATION:-$RUN/automation.sock}
  echo "no display: the agent runs headless; look at it with"
  echo "  $BIN/orbweave-ctl --socket $ORBWEAVE_AUTOMATION list"
  echo "  $BIN/orbweave-ctl --socket $ORBWEAVE_AUTOMATION snap --screen --out screen.png"
fi
echo "starting the agent (pid file $RUN/orbweave.pid); Ctrl+C or 'kill \$(cat $RUN/orbweave.pid)' ends it"
cd "$RUN"
"$BIN/orbweave" RUNFROMSHELL &
PID=$!
echo "$PID" > "$RUN/orbweave.pid"
# Pass Ctrl+C and SIGTERM on, then wait for the orderly end.
trap 'kill -TERM "$PID" 2>/dev/null' INT TERM
STATUS=0
wait "$PID" || STATUS=$?
# A signal interrupts the first wait (status above 128) whether or not the
# agent has ended yet; the second wait reports how the agent itself ended.
if [ "$STATUS" -gt 128 ]; then
  STATUS=0
  wait "$PID" || STATUS=$?
fi
rm -f "$RUN/orbweave.pid"
echo "the agent ended (exit code $STATUS)"
exit "$STATUS"
