#!/bin/sh
# `make run`: lays out the run directory and starts what exists of the system.
set -e
BUILD=${1:-build/release}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
RUN="$ROOT/run"
mkdir -p "$RUN/OrbWeave" "$RUN/ScreenNames"
# The settings and text files are ours to refresh; the user's own files
# (messages, badges, options) stay between runs.
cp "$ROOT/data/Orbweave.txt" "$ROOT/data/MP_UIstrings.txt" "$RUN/"
[ -f "$RUN/Orbweave.ini" ] || cp "$ROOT/data/Orbweave.ini" "$RUN/"
echo "run directory ready: $RUN"
