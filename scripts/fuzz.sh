#!/bin/sh
# `make fuzz`: runs each libFuzzer harness for a short while on its corpus.
# New interesting inputs land in a scratch folder; copy the worthwhile ones
# into fuzz/corpus/<name>/ so that `make test` replays them.
set -e
BUILD=${1:-build/fuzz}
SECONDS_EACH=${2:-20}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
for f in "$BUILD"/fuzz/fuzz_*; do
    [ -x "$f" ] || continue
    name=$(basename "$f" | sed 's/^fuzz_//')
    work="$BUILD/fuzz-work/$name"
    mkdir -p "$work" "$ROOT/fuzz/artifacts"
    echo "== $name (${SECONDS_EACH}s)"
    "$f" -max_total_time="$SECONDS_EACH" -artifact_prefix="$ROOT/fuzz/artifacts/$name-" \
         "$work" "$ROOT/fuzz/corpus/$name" 2>&1 | tail -n 2
done
