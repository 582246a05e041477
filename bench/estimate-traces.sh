#!/usr/bin/env bash
# Orvel's "Осталось" on recorded discharges, scored against what each laptop really did and
# beside the common methods (score.py's baselines): every trace (*.csv) of the folder is
# replayed through the model (`orvel --estimate-trace`) and scored; with --sensitivity, the
# estimator alone is also run with each of its weights and windows halved and doubled.
#
#   bench/estimate-traces.sh [traces folder] [build folder] [--sensitivity]
#   (defaults: ../shared/traces, build/default)
set -euo pipefail
cd "$(dirname "$0")/.."
traces=${1:-../shared/traces}
build=${2:-build/default}
sensitivity=${3:-}
orvel=$build/src/shell/orvel
[ -x "$orvel" ] || { echo "missing $orvel: cmake --build $build --target orvel"; exit 1; }
[ -f "$traces/score.py" ] || { echo "no score.py in $traces"; exit 1; }
tuning=$build/bench/estimate_tuning_app
if [ "$sensitivity" = --sensitivity ] && [ ! -x "$tuning" ]; then
  echo "missing $tuning: cmake --build $build --target estimate_tuning_app"; exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
shopt -s nullglob
for trace in "$traces"/*.csv; do
  name=$(basename "$trace" .csv)
  start=$(date +%s%N)
  "$orvel" --estimate-trace "$trace" >"$work/$name.tsv"
  end=$(date +%s%N)
  python3 "$traces/score.py" "$trace" "$work/$name.tsv"
  ms=$(((end - start) / 1000000))
  printf '  (%s rows replayed in %d.%03d s)\n' "$(($(wc -l <"$trace") - 1))" $((ms / 1000)) $((ms % 1000))
done

[ "$sensitivity" = --sensitivity ] || exit 0
echo
echo "Orvel's MdAPE and coverage with one setting changed (the estimator alone, fed each row):"
for trace in "$traces"/*.csv; do
  name=$(basename "$trace" .csv)
  "$tuning" "$trace" "$work/$name" | while IFS=$'\t' read -r label file; do
    line=$(python3 "$traces/score.py" "$trace" "$file" | grep '^  orvel')
    printf '  %-28s %-24s %s\n' "$name" "$label" "${line#  orvel    }"
  done
done
