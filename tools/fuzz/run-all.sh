#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a bounded time each, from its seed corpus.
set -euo pipefail
build=${1:?build folder}
seconds=${2:-60}
here=$(cd "$(dirname "$0")" && pwd)
status=0
for target in "$build"/tools/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  work="$build/fuzz-corpus/$name"
  mkdir -p "$work"
  seeds="$here/corpus/${name#fuzz_}"
  echo "== $name for ${seconds}s"
  args=("$work")
  [ -d "$seeds" ] && args+=("$seeds")
  [ -d "$here/seeds/${name#fuzz_}" ] && args+=("$here/seeds/${name#fuzz_}")
  if ! "$target" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$build/fuzz-artifacts-$name-" "${args[@]}"; then
    status=1
  fi
done
exit $status
