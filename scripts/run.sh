#!/bin/sh
# `make run`: the whole system on this machine, from a fresh clone.
#
#   scripts/run.sh [build directory]
#
# Lays out the run directory (the game's folder), then starts a lobby server
# on loopback, the agent connected to it, a game stand-in beside the agent
# and the practice partners in the lobby. It stays in the foreground until
# the agent ends; Ctrl+C or SIGTERM ends every program it started, in order,
# and it exits with the agent's exit status.
#
# Environment (all optional):
#   ORBWEAVE_RUN_DIR   the run directory (default: run/ in the source tree)
#   ORBWEAVE_PORT      the lobby server's TCP port (default 27500)
#   ORBWEAVE_PARTNERS  how many practice partners (default 3; 0 for none)
#   ORBWEAVE_PLAYER    the screen name a fresh run directory gets (default Player1)
#   ORBWEAVE_DISPLAY   "headless": no windows, even where a display is
#
# The programs end in this order, each given STOP_SECONDS before it is
# killed: the partners first (they leave the lobby like any user while the
# server and the agent still see them go); the game stand-in next (it is the
# agent's client and must not be left waiting on an agent that has gone);
# then the agent (it saves its options and leaves the session while the
# server still answers, so its network shutdown is the ordinary one, with no
# "signed out by the server" notice); the server last, once no one is left
# to sign out.

BUILD=${1:-build/release}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
case "$BUILD" in /*) ;; *) BUILD="$ROOT/$BUILD" ;; esac
BIN="$BUILD/bin"
RUN=${ORBWEAVE_RUN_DIR:-$ROOT/run}
PORT=${ORBWEAVE_PORT:-27500}
PARTNERS=${ORBWEAVE_PARTNERS:-3}
NAME=${ORBWEAVE_PLAYER:-Player1}
# Seconds a program has to end after SIGTERM before it is killed (the
# server's own sign-out grace is 2 s; an agent's network shutdown is shorter).
STOP_SECONDS=15
# Seconds the server and the agent have to come up (a cold start on a
# loaded machine is well under 2 s).
START_SECONDS=30
# Rounds the game stand-in plays before it stops (each waits up to 10
# minutes for a duel: a bound, not a limit anyone meets).
GAME_ROUNDS=10000

say() { echo "make run: $*"; }

# Ctrl+C, SIGTERM and a closed terminal only raise a flag: the programs are
# ended in order below, never by the signal itself (they run in sessions of
# their own, so the terminal's Ctrl+C reaches this script only).
STOP=
trap 'STOP=1' INT TERM HUP

case "$PORT" in '' | *[!0-9]*) PORT_OK= ;; *) PORT_OK=1 ;; esac
if [ -z "$PORT_OK" ] || [ "$PORT" -lt 1 ] || [ "$PORT" -gt 65535 ]; then
  say "the port must be a number from 1 to 65535, not '$PORT' (make run PORT=N, or ORBWEAVE_PORT=N)"
  exit 2
fi
case "$PARTNERS" in '' | *[!0-9]*)
  say "the number of practice partners must be a number, not '$PARTNERS' (make run PARTNERS=N, or ORBWEAVE_PARTNERS=N)"
  exit 2 ;;
esac
for program in orbweave orbweave-server orbweave-gamesim orbweave-theme orbweave-ctl; do
  if [ ! -x "$BIN/$program" ]; then
    say "$BIN/$program is not built (make build builds it)"
    exit 2
  fi
done

# ---- The run directory, laid out as the game's folder would be.
mkdir -p "$RUN/OrbWeave" "$RUN/ScreenNames" || exit 2
RUN=$(cd "$RUN" && pwd)
# The text files are ours to refresh; the user's own files (messages,
# badges, options) stay between runs.
cp "$ROOT/data/Orbweave.txt" "$ROOT/data/MP_UIstrings.txt" "$RUN/" || exit 2
[ -f "$RUN/Orbweave.ini" ] || cp "$ROOT/data/Orbweave.ini" "$RUN/" || exit 2
# The settings point at the server started below: Server, Port and AutoHost
# of section [Orbweave] are set, every other line (ModemDevice, comments)
# kept. Written to a new file and renamed, so a crash leaves one or the other.
awk -v port="$PORT" '
  function flush() { if (!inside) return; if (!s) print "Server=localhost"; if (!p) print "Port=" port; if (!h) print "AutoHost=0"; inside = 0 }
  /^[ \t]*\[/ { flush(); inside = tolower($0) ~ /^[ \t]*\[orbweave\]/; if (inside) seen = 1; print; next }
  inside && tolower($0) ~ /^[ \t]*server[ \t]*=/ { print "Server=localhost"; s = 1; next }
  inside && tolower($0) ~ /^[ \t]*port[ \t]*=/ { print "Port=" port; p = 1; next }
  inside && tolower($0) ~ /^[ \t]*autohost[ \t]*=/ { print "AutoHost=0"; h = 1; next }
  { print }
  END { flush(); if (!seen) { print "[Orbweave]"; print "Server=localhost"; print "Port=" port; print "AutoHost=0" } }
' "$RUN/Orbweave.ini" > "$RUN/Orbweave.ini.new" && mv "$RUN/Orbweave.ini.new" "$RUN/Orbweave.ini" || exit 2
# Theme pictures, sounds and the default face picture.
"$BIN/orbweave-theme" "$RUN" >/dev/null || exit 2
# The decorative font: a condensed bold face suits its narrow 20 x 7 cell.
if [ ! -f "$RUN/Tt0127m_.ttf" ]; then
  for font in /usr/share/fonts/truetype/dejavu/DejaVuSansCondensed-Bold.ttf \
              /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf; do
    if [ -f "$font" ]; then cp "$font" "$RUN/Tt0127m_.ttf"; break; fi
  done
fi
# The screen name the game would have written.
if [ ! -f "$RUN/ScreenNames/ActiveName.dat" ]; then
  printf 'record %s Default\n' "$NAME" | "$BIN/orbweave-gamesim" --dir "$RUN" >/dev/null || exit 2
fi
# The game stand-in's part in a duel, played once per duel: wait until a
# duel is arranged (the opponent's record arrives), exchange numbered
# packets, synchronise, post the outcome. "duel off" and "wait-clear" first,
# so that a round cut short waits for the link to end before the next.
cat > "$RUN/game-standin.txt" <<'EOF'
duel off
wait-clear ISOPPREGISTERED 600000
opponent 600000
duel on
send 3 64
expect 3 any 60000
sync 1 60000
outcome 0
wait-clear POSTOUTCOME 10000
duel off
EOF
echo "$$" > "$RUN/run.pid"

# ---- Starting and stopping.

# True while child $1 runs. A child that has ended but is not yet waited for
# still answers kill -0, so its state letter in /proc tells (Z: ended).
alive() {
  [ -r "/proc/$1/stat" ] || return 1
  read -r stat 2>/dev/null < "/proc/$1/stat" || return 1
  state=${stat##*) }
  [ "${state%% *}" != Z ]
}

# Ends child $2 (called $1): SIGTERM, then up to STOP_SECONDS (by the
# clock: a loaded machine makes each pass of the loop slower), then SIGKILL.
# Its exit status goes to ENDED.
end_child() {
  ENDED=0
  [ -n "$2" ] || return 0
  kill -TERM "$2" 2>/dev/null
  now=$(date +%s)
  deadline=$((now + STOP_SECONDS))
  told=
  i=0
  while alive "$2" && [ "$now" -lt "$deadline" ] && [ "$i" -lt $((STOP_SECONDS * 100)) ]; do
    if [ -z "$told" ] && [ "$i" -eq 30 ]; then
      say "waiting for the $1 to end..."
      told=1
    fi
    sleep 0.1
    i=$((i + 1))
    now=$(date +%s)
  done
  if alive "$2"; then
    say "the $1 did not end within $STOP_SECONDS s after SIGTERM; killing it"
    kill -KILL "$2" 2>/dev/null
  fi
  wait "$2"
  ENDED=$?
}

# Waits while child $1 runs and the command after it fails: bounded, in
# short polls so that Ctrl+C is heard at once.
await_start() {
  pid=$1
  shift
  i=0
  while [ -z "$STOP" ] && alive "$pid" && ! "$@" && [ "$i" -lt $((START_SECONDS * 10)) ]; do
    sleep 0.1
    i=$((i + 1))
  done
}

SERVER_PID= AGENT_PID= GAME_PID= PARTNERS_PID=
STATUS=
# Ends everything still running, in order, and exits with the agent's status.
finish() {
  end_child "practice partners" "$PARTNERS_PID"
  end_child "game stand-in" "$GAME_PID"
  if [ -n "$AGENT_PID" ] && [ -z "$STATUS" ]; then
    end_child agent "$AGENT_PID"
    STATUS=$ENDED
  fi
  end_child "lobby server" "$SERVER_PID"
  rm -f "$RUN/orbweave.pid" "$RUN/run.pid" "$RUN/pids"
  say "the agent ended (exit code ${STATUS:-1})"
  exit "${STATUS:-1}"
}

# ---- The lobby server, on loopback, with its data in the run directory. It
# reads orbweave-server.ini from the run directory when the user puts one
# there (docs/server.md). Its log is server.log.
(cd "$RUN" && exec setsid "$BIN/orbweave-server" --data "$RUN/server-data" --port "$PORT" \
  </dev/null >"$RUN/server.log" 2>&1) &
SERVER_PID=$!
echo "server $SERVER_PID" > "$RUN/pids"
# -s: the log may not be made yet when the first poll looks.
server_started() { grep -qs 'event=start' "$RUN/server.log"; }
await_start "$SERVER_PID" server_started
if ! alive "$SERVER_PID"; then
  wait "$SERVER_PID"
  SERVER_PID=
  rm -f "$RUN/run.pid" "$RUN/pids"
  if grep -q 'cannot host on' "$RUN/server.log"; then
    if [ "$PORT" -lt 1024 ]; then
      say "port $PORT is reserved for the system; name one from 1024 up: make run PORT=27600 (or ORBWEAVE_PORT=27600)"
    else
      say "port $PORT on 127.0.0.1 is already taken by another program; name a free one: make run PORT=$((PORT % 65535 + 1)) (or ORBWEAVE_PORT=$((PORT % 65535 + 1)))"
    fi
  else
    say "the lobby server did not start: $(tail -n 1 "$RUN/server.log") (whole log: $RUN/server.log)"
  fi
  exit 1
fi
[ -z "$STOP" ] || finish
if ! grep -q 'event=start' "$RUN/server.log"; then
  say "the lobby server did not come up within $START_SECONDS s (its log: $RUN/server.log)"
  finish
fi
say "lobby server on 127.0.0.1 port $PORT (log: $RUN/server.log)"

# ---- The agent, in the run directory. Automation is always on, so the
# walkthrough below (and any script) can drive it, display or not.
HEADLESS=
if [ "${ORBWEAVE_DISPLAY:-}" = headless ] || { [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; }; then
  HEADLESS=1
  export ORBWEAVE_DISPLAY=headless
fi
export ORBWEAVE_AUTOMATION=${ORBWEAVE_AUTOMATION:-$RUN/automation.sock}
CTL="$BIN/orbweave-ctl --socket $ORBWEAVE_AUTOMATION"
(cd "$RUN" && exec setsid "$BIN/orbweave" RUNFROMSHELL </dev/null) &
AGENT_PID=$!
echo "$AGENT_PID" > "$RUN/orbweave.pid"
echo "agent $AGENT_PID" >> "$RUN/pids"
# Up once its automation lists its window, shown or not (a user quick to
# open the lobby hides it); an agent that ends at once, say because another
# copy runs, is noticed below.
agent_window_listed() { $CTL list 2>/dev/null | grep -q ' wdl_WindowClass '; }
await_start "$AGENT_PID" agent_window_listed
if ! alive "$AGENT_PID"; then
  # It ended before it came up: the one start-up refusal that is not
  # written anywhere is the single-instance rule.
  wait "$AGENT_PID"
  STATUS=$?
  say "the agent ended at once (exit code $STATUS): is another OrbWeave running for this user? Only one runs at a time; end the other first"
  # The refused copy ends with 0, but nothing ran: not a success.
  [ "$STATUS" -ne 0 ] || STATUS=1
  finish
fi
say "agent started in $RUN (its log: $RUN/OW_Debug.txt)"

# ---- The game stand-in beside the agent: it plays its part of each duel
# (game-standin.txt) and prints one line per event into game.log.
(
  trap 'kill -TERM "$child" 2>/dev/null; wait "$child" 2>/dev/null; exit 0' TERM
  round=0
  while [ "$round" -lt "$GAME_ROUNDS" ]; do
    "$BIN/orbweave-gamesim" --dir "$RUN" --script "$RUN/game-standin.txt" </dev/null >>"$RUN/game.log" 2>&1 &
    child=$!
    wait "$child"
    round=$((round + 1))
    sleep 1
  done
) &
GAME_PID=$!
echo "game $GAME_PID" >> "$RUN/pids"

# ---- The practice partners.
if [ "$PARTNERS" -gt 0 ]; then
  if [ -x "$BIN/orbweave-partners" ]; then
    setsid "$BIN/orbweave-partners" --server 127.0.0.1 --port "$PORT" --count "$PARTNERS" \
      --dir "$RUN/partners" --bin "$BIN" </dev/null 2>>"$RUN/partners.log" &
    PARTNERS_PID=$!
    echo "partners $PARTNERS_PID" >> "$RUN/pids"
  else
    say "no practice partners: $BIN/orbweave-partners is not built"
  fi
fi

# ---- What to do now.
# The control ids the walkthrough uses, read from where the program names them
# (agent/resources), so a renumbered control is mended in one place.
control_id() {
  sed -n "s/^constexpr int $1 = \([0-9]*\);.*/\1/p" "$ROOT/agent/resources/dialogs.h" \
    "$ROOT/agent/resources/invitation_dialogs.h"
}
USERS_ID=$(control_id IDC_LOBBY_USERS)
MESSAGE_ID=$(control_id IDC_LOBBY_MESSAGE)
WRITE_TEXT_ID=$(control_id IDC_WRITE_TEXT)
if [ -n "$HEADLESS" ]; then
  cat <<EOF
make run: no display, so everything runs headless. Drive the agent as a player would:
  ctl() { $CTL "\$@"; }
  ctl double-click --class wdl_WindowClass                  # open the lobby
  ctl wait window --title "OrbWeave Lobby"
  ctl tree --title "OrbWeave Lobby" --control $USERS_ID          # the users online
  ctl select --title "OrbWeave Lobby" --control $USERS_ID --row 0  # pick the first (not yourself)
  ctl click --title "OrbWeave Lobby" --control $MESSAGE_ID         # Message...
  ctl type --control $WRITE_TEXT_ID "Hello there!"                    # the text
  ctl click --control 1                                     # Send
  ctl snap --screen --out screen.png                        # a picture of the screen
EOF
else
  # The lobby opens as a double-click on the agent window would open it. A
  # window the desktop has only just mapped may take the first click for
  # focus, so it is tried a few times.
  LOBBY=
  for try in 1 2 3; do
    $CTL double-click --class wdl_WindowClass >/dev/null 2>&1
    if $CTL --timeout 2000 wait window --title "OrbWeave Lobby" >/dev/null 2>&1; then
      LOBBY=1
      break
    fi
  done
  if [ -n "$LOBBY" ]; then
    say "the lobby is open; a double-click on the agent window (top right of the screen) opens it again"
  else
    say "double-click the agent window (top right of the screen) to open the lobby"
  fi
fi
say "Ctrl+C (or kill \$(cat $RUN/run.pid)) ends everything; the agent's Exit ends it too"

# ---- Until the agent ends, or a signal says to end it.
if [ -z "$STOP" ]; then
  wait "$AGENT_PID"
  STATUS=$?
  # A signal interrupts the wait whether or not the agent has ended. When
  # it has, a second wait gives its status (or 127 when the first wait
  # already took it); when it has not, finish ends it in order.
  if [ -n "$STOP" ]; then
    if alive "$AGENT_PID"; then
      STATUS=
    else
      wait "$AGENT_PID"
      ENDED=$?
      [ "$ENDED" -eq 127 ] || STATUS=$ENDED
    fi
  fi
fi
finish
