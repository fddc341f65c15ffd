#!/usr/bin/env bash
# Runs every benchmark of the project in one go; each prints its sides, min and median, and
# the ratios of medians.
set -euo pipefail
build="${1:-build}"
shopt -s nullglob
ran=0
for exe in "$build"/bench/bench_*; do
  [[ -x "$exe" ]] || continue
  echo "== $(basename "$exe")"
  "$exe"
  ran=$((ran + 1))
done
if [[ $ran -eq 0 ]]; then
  echo "no benchmarks built under $build/bench" >&2
  exit 1
fi
