#!/bin/sh
# `make fuzz`: runs each libFuzzer harness for a short while on its corpus and
# prints its last coverage line ("cov:" counts the edges it has reached).
# New interesting inputs land in a scratch folder; copy the worthwhile ones
# into fuzz/corpus/<name>/ (minimised with -merge=1) so that `make test`
# replays them. Each harness runs inside its scratch folder, since some of the
# code under test writes files (a debug log) into the working folder.
set -e
BUILD=$(cd "${1:-build/fuzz}" && pwd)
SECONDS_EACH=${2:-20}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
for f in "$BUILD"/fuzz/fuzz_*; do
    [ -x "$f" ] || continue
    name=$(basename "$f" | sed 's/^fuzz_//')
    work="$BUILD/fuzz-work/$name"
    mkdir -p "$work/new" "$ROOT/fuzz/artifacts"
    echo "== $name (${SECONDS_EACH}s)"
    (cd "$work" && "$f" -max_total_time="$SECONDS_EACH" -artifact_prefix="$ROOT/fuzz/artifacts/$name-" \
         new "$ROOT/fuzz/corpus/$name" 2>&1) | grep -E '^#[0-9]+|^Done|ERROR|SUMMARY' | tail -n 2
done
