#!/usr/bin/env bash
# User-space instructions of one model tick (battery reading, update with a full history, all
# metrics), counted by callgrind: a run of N ticks minus a run of none, divided by N.
#
#   bench/tick-instructions.sh [ticks] [build folder]      (defaults: 200, build/default)
set -euo pipefail

cd "$(dirname "$0")/.."
ticks=${1:-200}
build=${2:-build/default}
bench=$build/bench/bench_tick
[ -x "$bench" ] || { echo "missing $bench: cmake --build $build --target bench_tick"; exit 1; }
command -v valgrind >/dev/null || { echo "valgrind is not installed (bash scripts/setup)"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

instructions() {  # machine ticks
  valgrind --tool=callgrind --callgrind-out-file="$work/out" "$bench" --machine="$1" --ticks="$2" \
    >/dev/null 2>&1
  awk '/^(summary|totals):/ { print $2; exit }' "$work/out"
}

for machine in linux daemon mac memory; do
  base=$(instructions "$machine" 0)
  full=$(instructions "$machine" "$ticks")
  echo "$machine: $(( (full - base) / ticks )) instructions per tick ($ticks ticks)"
done
