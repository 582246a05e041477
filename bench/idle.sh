#!/usr/bin/env bash
# What Orvel costs while it sits in the tray, against a bare tray application that redraws
# its icon every 2 seconds (bench/tray_app.cpp), both in the same virtual display and tray:
# CPU seconds (utime + stime) and peak resident memory (VmHWM), first with the panel closed,
# then with the panel open and expanded.
#
#   bench/idle.sh [seconds per phase] [build folder] [orvel's options...]
#   (defaults: 60, build/default, --simulate)
set -euo pipefail

# Linux only: /proc, a virtual X display and an X tray host.
[ "$(uname -s)" = Linux ] || { echo "idle.sh measures on Linux only"; exit 1; }
cd "$(dirname "$0")/.."
seconds=${1:-60}
build=${2:-build/default}
shift $(($# < 2 ? $# : 2))
machine=("$@")
((${#machine[@]})) || machine=(--simulate)
orvel=$build/src/shell/orvel
bare=$build/bench/tray_app
for f in "$orvel" "$bare"; do
  [ -x "$f" ] || { echo "missing $f: cmake --build $build --target orvel tray_app"; exit 1; }
done
for tool in Xvfb trayer xdotool; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed (bash scripts/setup)"; exit 1; }
done

source tests/e2e/desktop.sh
start_desktop 1600 1000 160 "$work" || { echo "the virtual desktop did not start"; exit 1; }

"$orvel" "${machine[@]}" >"$work/orvel.log" 2>&1 &
orvel_pid=$!
pids+=($orvel_pid)
"$bare" >"$work/bare.log" 2>&1 &
bare_pid=$!
pids+=($bare_pid)

icon_of() {
  local w
  for w in $(xdotool search --onlyvisible --classname "^$1\$" 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$w")"
    if ((WIDTH <= 64)); then echo "$((X + WIDTH / 2)) $((Y + HEIGHT / 2))"; return 0; fi
  done
  return 1
}
wait_for 15 icon_of orvel >/dev/null
wait_for 15 icon_of tray_app >/dev/null

ticks=$(getconf CLK_TCK)
# CPU seconds so far (user + system) of a process.
cpu() { awk -v t="$ticks" '{ printf "%.2f", ($14 + $15) / t }' "/proc/$1/stat"; }
hwm() { awk '/^VmHWM/ { print $2 }' "/proc/$1/status"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf (b > 0 ? "%.2f" : "—"), a / b }'; }

report() {
  local phase=$1 oc=$2 bc=$3
  local om bm
  om=$(hwm "$orvel_pid") bm=$(hwm "$bare_pid")
  printf '%-22s %10s %10s %8s\n' "$phase" "orvel" "tray_app" "ratio"
  printf '%-22s %10s %10s %8s\n' "CPU seconds" "$oc" "$bc" "$(ratio "$oc" "$bc")"
  printf '%-22s %10s %10s %8s\n' "peak RSS (KiB)" "$om" "$bm" "$(ratio "$om" "$bm")"
}

# Start-up is not idle: both have drawn their first icon and settled.
sleep 5
o0=$(cpu "$orvel_pid") b0=$(cpu "$bare_pid")
sleep "$seconds"
o1=$(cpu "$orvel_pid") b1=$(cpu "$bare_pid")
echo "orvel ${machine[*]}"
echo "== panel closed, ${seconds} s"
report "panel closed" "$(awk -v a="$o1" -v b="$o0" 'BEGIN { printf "%.2f", a - b }')" \
  "$(awk -v a="$b1" -v b="$b0" 'BEGIN { printf "%.2f", a - b }')"

read -r cx cy < <(icon_of orvel)
xdotool mousemove "$cx" "$cy" click 1
sleep 1
xdotool mousemove "$cx" "$cy" click 1
sleep 5
o2=$(cpu "$orvel_pid") b2=$(cpu "$bare_pid")
sleep "$seconds"
o3=$(cpu "$orvel_pid") b3=$(cpu "$bare_pid")
echo
echo "== panel open and expanded, ${seconds} s"
report "panel expanded" "$(awk -v a="$o3" -v b="$o2" 'BEGIN { printf "%.2f", a - b }')" \
  "$(awk -v a="$b3" -v b="$b2" 'BEGIN { printf "%.2f", a - b }')"
