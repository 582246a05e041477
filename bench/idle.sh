#!/usr/bin/env bash
# What Orvel costs while it sits in the tray, against a bare tray application that redraws
# its icon every 2 seconds (bench/tray_app.cpp), both in the same virtual display and tray:
# CPU seconds (utime + stime) and peak resident memory (VmHWM), first with the panel closed,
# then with the panel open and expanded, there also against a plain Qt Widgets dashboard of
# the same size and amount of text (bench/dashboard_app.cpp) open beside it. Between the two
# phases it times, from the click to the panel's first painted frame, the first open and a
# later one.
#
#   bench/idle.sh [seconds per phase] [build folder] [orvel's options...]
#   (defaults: 60, build/default, --simulate; --this-machine: this computer's own battery)
set -euo pipefail

# Linux only: /proc, a virtual X display and an X tray host.
[ "$(uname -s)" = Linux ] || { echo "idle.sh measures on Linux only"; exit 1; }
cd "$(dirname "$0")/.."
seconds=${1:-60}
build=${2:-build/default}
shift $(($# < 2 ? $# : 2))
machine=("$@")
((${#machine[@]})) || machine=(--simulate)
[ "${machine[*]}" = --this-machine ] && machine=()
orvel=$build/src/shell/orvel
bare=$build/bench/tray_app
floor=$build/bench/dashboard_app
for f in "$orvel" "$bare" "$floor"; do
  [ -x "$f" ] || { echo "missing $f: cmake --build $build --target orvel tray_app dashboard_app"; exit 1; }
done
for tool in Xvfb trayer xdotool; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed (bash scripts/setup)"; exit 1; }
done

source tests/e2e/desktop.sh
start_desktop 1600 1000 160 "$work" || { echo "the virtual desktop did not start"; exit 1; }

# The panel logs when each open has its frame painted.
QT_LOGGING_RULES="orvel.panel.debug=true" "$orvel" "${machine[@]}" >"$work/orvel.log" 2>&1 &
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

frames() { grep -c 'frame painted' "$work/orvel.log" || true; }
painted_since() { test "$(frames)" -gt "$1"; }
# Milliseconds from a click on the icon (the press sent to the display: bench/click.py) to the
# opened panel's first painted frame.
open_panel() {
  local before t0 at
  before=$(frames)
  t0=$(python3 bench/click.py "$cx" "$cy")
  wait_for 10 painted_since "$before" || { echo "—"; return; }
  local line inside
  line=$(grep 'frame painted' "$work/orvel.log" | tail -1)
  at=${line##* at }
  inside=$(sed 's/.*painted \([0-9]*\) ms.*/\1/' <<<"$line")
  echo "$((at - t0)) ($inside from the request to show)"
}

read -r cx cy < <(icon_of orvel)
# A click on the icon opens the panel, the next expands it, the next closes it.
close_panel() {
  xdotool mousemove "$cx" "$cy" click 1
  sleep 1
  xdotool mousemove "$cx" "$cy" click 1
  sleep 2
}
first=$(open_panel)
sleep 1
later=()
for _ in 1 2 3 4 5; do
  close_panel
  later+=("$(open_panel)")
  sleep 1
done
echo
echo "== click to painted panel (ms)"
printf '%-22s %s\n' "first open" "$first"
printf '%-22s %s\n' "later opens" "$(IFS=,; echo "${later[*]}" | sed 's/,/, /g')"
# The machine is shared: the middle of five says more than any one.
printf '%-22s %s\n' "later open, median" \
  "$(printf '%s\n' "${later[@]}" | awk '{ print $1 }' | sort -n | sed -n 3p)"

# Expanded, with the widgets dashboard open beside it.
xdotool mousemove "$cx" "$cy" click 1
"$floor" >"$work/floor.log" 2>&1 &
floor_pid=$!
pids+=($floor_pid)
sleep 5
o2=$(cpu "$orvel_pid") b2=$(cpu "$bare_pid") f2=$(cpu "$floor_pid")
sleep "$seconds"
o3=$(cpu "$orvel_pid") b3=$(cpu "$bare_pid") f3=$(cpu "$floor_pid")
echo
echo "== panel open and expanded, ${seconds} s"
report "panel expanded" "$(awk -v a="$o3" -v b="$o2" 'BEGIN { printf "%.2f", a - b }')" \
  "$(awk -v a="$b3" -v b="$b2" 'BEGIN { printf "%.2f", a - b }')"
oc=$(awk -v a="$o3" -v b="$o2" 'BEGIN { printf "%.2f", a - b }')
fc=$(awk -v a="$f3" -v b="$f2" 'BEGIN { printf "%.2f", a - b }')
om=$(hwm "$orvel_pid") fm=$(hwm "$floor_pid")
echo
printf '%-22s %10s %14s %8s\n' "panel expanded" "orvel" "dashboard_app" "ratio"
printf '%-22s %10s %14s %8s\n' "CPU seconds" "$oc" "$fc" "$(ratio "$oc" "$fc")"
printf '%-22s %10s %14s %8s\n' "peak RSS (KiB)" "$om" "$fm" "$(ratio "$om" "$fm")"
