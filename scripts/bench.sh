#!/bin/sh
# `make bench`: runs every benchmark binary. Figures are ratios against a
# baseline measured in the same run (shared machines are noisy).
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
