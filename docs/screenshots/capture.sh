#!/bin/sh
# Redraws the pictures in this folder: the agent window in each network state
# (strips lit) and the notice bar, painted by the agent's own window code with
# the default theme, the shipped texts and the decorative font on the headless
# display.
#
#   docs/screenshots/capture.sh [build directory]
#
# The build directory needs orbweave-theme, agent_window_tests and agent_lobby_ui_tests built.
set -e
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${1:-$ROOT/build/release}
case "$BUILD" in /*) ;; *) BUILD="$ROOT/$BUILD" ;; esac
RUN=$(mktemp -d /tmp/ow-capture-XXXXXX)
trap 'rm -rf "$RUN"' EXIT
cp "$ROOT/data/Orbweave.txt" "$ROOT/data/MP_UIstrings.txt" "$RUN/"
"$BUILD/bin/orbweave-theme" "$RUN" >/dev/null
for font in /usr/share/fonts/truetype/dejavu/DejaVuSansCondensed-Bold.ttf \
            /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf; do
  if [ -f "$font" ]; then cp "$font" "$RUN/Tt0127m_.ttf"; break; fi
done
ORBWEAVE_CAPTURE_RUN="$RUN" ORBWEAVE_CAPTURE_OUT="$ROOT/docs/screenshots" \
  "$BUILD/tests/agent_window_tests" --gtest_filter='AgentWindowCapture.*'
ORBWEAVE_CAPTURE_OUT="$ROOT/docs/screenshots" "$BUILD/tests/agent_lobby_ui_tests" \
  --gtest_filter='PreferencesDialogTest.OpensWith*:FilterPanelTest.TogglesFlip*'
# The chat window and the player information dialog (agent_lobby_ui_tests).
ORBWEAVE_CAPTURE_RUN="$RUN" ORBWEAVE_CAPTURE_OUT="$ROOT/docs/screenshots" \
  "$BUILD/tests/agent_lobby_ui_tests" --gtest_filter='ChatCapture.*'
ORBWEAVE_CAPTURE_RUN="$RUN" ORBWEAVE_CAPTURE_OUT="$ROOT/docs/screenshots" \
  "$BUILD/tests/agent_lobby_ui_tests" --gtest_filter='InvitationDialogsCapture.*'
echo "pictures written to $ROOT/docs/screenshots"
