#!/bin/sh
# Redraws the two pictures of the lobby window (offline with the ways to
# connect, and connected with players and stored messages) from the lobby's
# end-to-end test: real headless agents and a lobby server on loopback, the
# default theme, the shipped texts.
#
#   docs/screenshots/capture_lobby.sh [build directory]
#
# The build directory needs e2e_tests and the programs it starts built.
set -e
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${1:-$ROOT/build/release}
case "$BUILD" in /*) ;; *) BUILD="$ROOT/$BUILD" ;; esac
OW_LOBBY_SNAP_DIR="$ROOT/docs/screenshots" \
  "$BUILD/tests/e2e_tests" --gtest_filter='LobbyWindow.FromTheWaysToConnectThroughASessionAndBack'
echo "pictures written to $ROOT/docs/screenshots"
