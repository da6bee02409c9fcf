#!/bin/sh
# Takes the pictures of docs/user-guide.md again: `make run` headless in a
# temporary run directory on a free loopback port, driven through automation
# as a player would (open the lobby, write to a partner, read the answer,
# chat, challenge, the options), one PNG of the screen per step.
#
#   docs/screenshots/capture_guide.sh [build directory]
#
# The build directory needs the programs `make run` starts and orbweave-ctl.
# The partners answer as people would, so a step they decline is tried with
# the next partner; the pictures differ a little from run to run.
set -e
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${1:-$ROOT/build/release}
case "$BUILD" in /*) ;; *) BUILD="$ROOT/$BUILD" ;; esac
OUT="$ROOT/docs/screenshots"
TMP=$(mktemp -d /tmp/ow-guide-XXXXXX)
PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
export ORBWEAVE_RUN_DIR="$TMP/run" ORBWEAVE_PORT="$PORT" ORBWEAVE_DISPLAY=headless ORBWEAVE_SOUND=off \
  ORBWEAVE_NS="ow-guide-$$" ORBWEAVE_REGISTRY="$TMP/registry" ORBWEAVE_DPLAY_BIND=127.0.0.1 \
  ORBWEAVE_LAN_PORT=0 ORBWEAVE_AUTOMATION="$TMP/run/automation.sock" ORBWEAVE_PARTNERS=3
sh "$ROOT/scripts/run.sh" "$BUILD" >"$TMP/run.out" 2>&1 &
RUN_PID=$!
# The run's named objects outlive it: they go with the temporary folder.
trap 'kill -TERM $RUN_PID 2>/dev/null; wait $RUN_PID; rm -rf "$TMP"; rm -f /dev/shm/"$ORBWEAVE_NS".*' EXIT

ctl() { "$BUILD/bin/orbweave-ctl" --socket "$ORBWEAVE_AUTOMATION" "$@"; }
snap() { ctl snap --screen --out "$OUT/$1.png" >/dev/null; echo "$1.png"; }
LOBBY="OrbWeave Lobby"
# The partners' rows: every row but the server's and the player's own.
partner_rows() {
  ctl tree --title "$LOBBY" --control 1046 | sed -n 's/^ *row \([0-9]*\): "\([^"]*\)".*/\1 \2/p' \
    | grep -v ' OrbWeave$' | grep -v ' Player1$' | cut -d' ' -f1
}

for i in $(seq 1 300); do [ -S "$ORBWEAVE_AUTOMATION" ] && break; sleep 0.1; done
ctl --timeout 30000 wait window --class wdl_WindowClass >/dev/null
sleep 2
snap guide_agent_window_notice
# A click on the notice bar puts the notices away and uncovers the agent window.
ctl click --class wdl_MessageWindowClass >/dev/null 2>&1 || true
sleep 1
snap guide_agent_window

# The lobby, once the partners are in.
ctl double-click --class wdl_WindowClass >/dev/null
ctl --timeout 30000 wait window --title "$LOBBY" >/dev/null
for i in $(seq 1 300); do [ "$(partner_rows | wc -l)" -ge 3 ] && break; sleep 0.2; done
sleep 1
snap guide_lobby

# A message to the first partner, and its answer.
FIRST=$(partner_rows | head -n 1)
ctl select --title "$LOBBY" --control 1046 --row "$FIRST" >/dev/null
ctl click --title "$LOBBY" --control 1044 >/dev/null
ctl --timeout 10000 wait window --class "#32770" >/dev/null
ctl type --control 1063 "Hello! Fancy a game later?" >/dev/null
snap guide_message_write
ctl click --control 1 >/dev/null
for i in $(seq 1 300); do ctl tree --title "$LOBBY" --control 1045 | grep -q 'row 0' && break; sleep 0.2; done
snap guide_message_answer
ctl select --title "$LOBBY" --control 1045 --row 0 --double >/dev/null
sleep 1
snap guide_message_read
ctl key Escape >/dev/null
sleep 1

# A chat with a partner.
ctl select --title "$LOBBY" --control 1046 --row "$FIRST" >/dev/null
ctl click --title "$LOBBY" --control 1042 >/dev/null
for i in $(seq 1 200); do ctl tree | grep -q 'id=1181' && break; sleep 0.2; done
sleep 4
ctl type --control 1180 "Hi! How are the cards treating you?\n" >/dev/null 2>&1 || true
sleep 4
snap guide_chat
ctl key Escape >/dev/null 2>&1 || true
sleep 1

# A challenge: tried with each partner in turn until one accepts.
for row in $(partner_rows); do
  ctl --timeout 10000 wait window --title "$LOBBY" >/dev/null
  ctl select --title "$LOBBY" --control 1046 --row "$row" >/dev/null
  ctl click --title "$LOBBY" --control 1041 >/dev/null
  sleep 1
  snap guide_challenge_waiting
  if ctl --timeout 40000 wait text --title "$LOBBY" --control 1076 --text "opponent:" --contains >/dev/null 2>&1; then
    sleep 1
    snap guide_duel
    break
  fi
  sleep 2
done
sleep 12

# The options.
ctl click --title "$LOBBY" --control 1128 >/dev/null
sleep 1
snap guide_options
echo "pictures written to $OUT"
