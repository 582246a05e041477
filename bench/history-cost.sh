#!/usr/bin/env bash
# What a week of stored history costs a tray instance. Two instances of the simulated Mac side
# by side in one virtual desktop and tray, each with a home of its own: one with an empty
# journal, one with a full week of it (bench/week_journal_app). First both with their panels
# closed, then each in turn with its panel expanded and the chart at "7 дней" (a click on the
# other's icon would close it). For each: CPU as a share of one core (utime + stime) and
# wakeups a second (context switches of its threads alive at both ends of the phase), and the
# week's ratio to the empty journal.
#
#   bench/history-cost.sh [seconds per phase] [build folder]    (defaults: 60, build/default)
#   ORVEL=path/to/orvel bench/history-cost.sh ...               (another build's binary)
set -euo pipefail

[ "$(uname -s)" = Linux ] || { echo "history-cost.sh measures on Linux only"; exit 1; }
cd "$(dirname "$0")/.."
seconds=${1:-60}
build=${2:-build/default}
orvel=${ORVEL:-$build/src/shell/orvel}
week=$build/bench/week_journal_app
for f in "$orvel" "$week"; do
  [ -x "$f" ] || { echo "missing $f: cmake --build $build --target orvel week_journal_app"; exit 1; }
done
for tool in Xvfb trayer xdotool; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed (bash scripts/setup)"; exit 1; }
done
orvel=$(realpath "$orvel")

source tests/e2e/desktop.sh
start_desktop 1600 1000 160 "$work" || { echo "the virtual desktop did not start"; exit 1; }

declare -A pid
for name in empty week; do
  home=$work/$name
  mkdir -p "$home/state/orvel" "$home/run"
  chmod 700 "$home/run" "$home/state/orvel"
  [ "$name" = week ] && "$week" "$home/state/orvel/history-simulated.journal" >/dev/null
  # No session bus: one started on demand would outlive the instance.
  HOME=$home XDG_CONFIG_HOME=$home/config XDG_STATE_HOME=$home/state XDG_RUNTIME_DIR=$home/run \
    XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache DBUS_SESSION_BUS_ADDRESS=unix:path=$work/no-bus \
    "$orvel" --simulate >"$work/$name.log" 2>&1 &
  pid[$name]=$!
  pids+=($!)
done

# The centre of an instance's tray icon.
icon_of() {
  local w
  for w in $(xdotool search --onlyvisible --classname '^orvel$' 2>/dev/null); do
    [ "$(xdotool getwindowpid "$w" 2>/dev/null)" = "$1" ] || continue
    eval "$(xdotool getwindowgeometry --shell "$w")"
    if ((WIDTH <= 64)); then echo "$((X + WIDTH / 2)) $((Y + HEIGHT / 2))"; return 0; fi
  done
  return 1
}
# The geometry (X Y WIDTH HEIGHT) of an instance's panel, once it is wider than `min`.
panel_of() {
  local w
  for w in $(xdotool search --onlyvisible --classname '^orvel$' 2>/dev/null); do
    [ "$(xdotool getwindowpid "$w" 2>/dev/null)" = "$1" ] || continue
    eval "$(xdotool getwindowgeometry --shell "$w")"
    if ((WIDTH > ${2:-64})); then echo "$X $Y $WIDTH $HEIGHT"; return 0; fi
  done
  return 1
}
for name in empty week; do
  wait_for 30 icon_of "${pid[$name]}" >/dev/null || { echo "no tray icon for $name"; exit 1; }
done

ticks=$(getconf CLK_TCK)
# CPU milliseconds so far (user + system, ended threads included).
cpu_ms() { awk -v t="$ticks" '{ printf "%d", ($14 + $15) * 1000 / t }' "/proc/$1/stat"; }
# "tid switches" for each thread now.
switches() {
  local s
  for s in /proc/"$1"/task/*/status; do
    awk -v tid="$(basename "$(dirname "$s")")" \
      '/^(non)?voluntary_ctxt_switches/ { n += $2 } END { print tid, n }' "$s" 2>/dev/null || true
  done
}
# Wakeups between two `switches` lists: threads in both, and those born since.
wakeups() {
  awk 'NR == FNR { before[$1] = $2; next } { n += $2 - ($1 in before ? before[$1] : 0) }
       END { print n + 0 }' "$1" "$2"
}

declare -A cpu wake
# measure PHASE: both instances for the phase's seconds.
measure() {
  local name phase=$1
  declare -A c0
  for name in empty week; do
    c0[$name]=$(cpu_ms "${pid[$name]}")
    switches "${pid[$name]}" >"$work/$name.s0"
  done
  sleep "$seconds"
  for name in empty week; do
    switches "${pid[$name]}" >"$work/$name.s1"
    cpu[$phase.$name]=$(awk -v a="$(cpu_ms "${pid[$name]}")" -v b="${c0[$name]}" -v s="$seconds" \
      'BEGIN { printf "%.3f", (a - b) / 10 / s }')
    wake[$phase.$name]=$(awk -v n="$(wakeups "$work/$name.s0" "$work/$name.s1")" -v s="$seconds" \
      'BEGIN { printf "%.1f", n / s }')
  done
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf (b > 0 ? "%.2f" : "—"), a / b }'; }

# Start-up is not idle: both have drawn their icon and loaded their journal.
sleep 10
measure closed

# The "7 дней" segment of the expanded panel's range switch: left of the panel's right edge and
# below its top, at its default expanded size (1150 × 765).
range_dx=${RANGE_DX:-425}
range_dy=${RANGE_DY:-139}
expand_with_week() {
  local x y px py pw ph
  read -r x y < <(icon_of "$1")
  xdotool mousemove "$x" "$y" click 1
  wait_for 10 panel_of "$1" >/dev/null
  sleep 1
  xdotool mousemove "$x" "$y" click 1
  wait_for 10 panel_of "$1" 500 >/dev/null
  sleep 1
  read -r px py pw ph < <(panel_of "$1" 500)
  xdotool mousemove $((px + pw - range_dx)) $((py + range_dy)) click 1
  sleep 1
  xdotool mousemove 5 $((py + ph + 40))  # off the panel: no hover
  import -window root "$work/$2.png" 2>/dev/null || true
}
for name in empty week; do
  expand_with_week "${pid[$name]}" "$name"
  sleep 5
  measure "open-$name"
  [ -n "${KEEP_SHOTS:-}" ] && cp "$work/$name.png" "$KEEP_SHOTS/$name.png"
  xdotool key Escape
  sleep 2
done

echo "orvel --simulate: an empty journal against a full week ($(du -k \
  "$work/week/state/orvel/history-simulated.journal" | cut -f1) KiB), ${seconds} s a phase"
printf '%-34s %10s %10s %8s\n' "" "empty" "week" "ratio"
row() {
  printf '%-34s %10s %10s %8s\n' "$1" "$2" "$3" "$(ratio "$3" "$2")"
}
row "panel closed: CPU % of a core" "${cpu[closed.empty]}" "${cpu[closed.week]}"
row "panel closed: wakeups/s" "${wake[closed.empty]}" "${wake[closed.week]}"
row "7 дней open: CPU % of a core" "${cpu[open-empty.empty]}" "${cpu[open-week.week]}"
row "7 дней open: wakeups/s" "${wake[open-empty.empty]}" "${wake[open-week.week]}"
echo
echo "targets: panel closed, the week at most 1.2× the empty journal's CPU; the 7-day chart"
echo "open at most 0.3 % of a core"
