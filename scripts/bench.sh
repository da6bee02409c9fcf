#!/bin/sh
# `make bench`: runs every benchmark binary. Figures are ratios against a
# baseline measured in the same run (shared machines are noisy).
# idle_agent_bench watches an idle agent for a minute; OW_IDLE_SECONDS=N
# shortens that for a quick look.
# A benchmark fails when it ends non-zero or reports a run it could not
# measure; the others still run, and the script ends non-zero naming every
# one that failed.
BUILD=${1:-build/release}
found=0
failed=""
out=$(mktemp)
trap 'rm -f "$out" "$out.rc"' EXIT
for b in "$BUILD"/bench/*_bench; do
    [ -x "$b" ] || continue
    found=1
    name=$(basename "$b")
    echo "== $name"
    { "$b"; echo $? > "$out.rc"; } 2>&1 | tee "$out"
    rc=$(cat "$out.rc" 2>/dev/null || echo 1)
    if [ "$rc" != 0 ] || grep -q "ERROR OCCURRED" "$out"; then
        failed="$failed $name"
        echo "== $name FAILED (exit code $rc)"
    fi
done
[ "$found" = 1 ] || echo "no benchmarks built"
if [ -n "$failed" ]; then
    echo "benchmarks that failed:$failed" >&2
    exit 1
fi
