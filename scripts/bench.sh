#!/bin/sh
# `make bench`: runs every benchmark binary. Figures are ratios against a
# baseline measured in the same run (shared machines are noisy).
# idle_agent_bench watches an idle agent for a minute; OW_IDLE_SECONDS=N
# shortens that for a quick look.
set -e
BUILD=${1:-build/release}
found=0
for b in "$BUILD"/bench/*_bench; do
    [ -x "$b" ] || continue
    found=1
    echo "== $(basename "$b")"
    "$b"
done
[ "$found" = 1 ] || echo "no benchmarks built"
