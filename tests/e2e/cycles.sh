#!/usr/bin/env bash
# A long run of the tray application on a virtual display: CYCLES times the panel is opened,
# expanded and closed, with an idle stretch after each that outlasts the background threads'
# expiry, so that threads end all along the run. Meant to run under a checker:
#
#   ORVEL_WRAPPER="valgrind --error-exitcode=9" tests/e2e/cycles.sh [orvel] [cycles] [idle s]
#
# Fails when the application is gone before the end, or when its log tells of heap damage
# (glibc's checks, the sanitizers, valgrind).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
orvel=${1:-$root/build/default/src/shell/orvel}
cycles=${2:-10}
idle=${3:-35}
out=${OUT:-$root/build/cycles}
mkdir -p "$out"
rm -f "$out"/*.log

for tool in Xvfb trayer xdotool; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
[ -x "$orvel" ] || { echo "FAIL: no orvel at $orvel"; exit 1; }

source "$here/desktop.sh"
start_desktop 1600 1000 120 "$out" top || { echo "FAIL: the virtual desktop did not start"; exit 1; }

# shellcheck disable=SC2086
${ORVEL_WRAPPER:-} "$orvel" --demo >"$out/orvel.log" 2>&1 &
orvel_pid=$!
pids+=($orvel_pid)

alive() { kill -0 "$orvel_pid" 2>/dev/null; }
damaged() {
  grep -qE 'tcache|double free|corrupted|malloc\(\)|free\(\)|AddressSanitizer|ThreadSanitizer|runtime error|Invalid (read|write|free)' \
    "$out/orvel.log"
}

wait_for 300 icon_geometry >/dev/null || { echo "FAIL: no tray icon"; cat "$out/orvel.log"; exit 1; }

for ((c = 1; c <= cycles; c++)); do
  alive || break
  click_icon || true
  wait_for 120 panel_geometry >/dev/null || echo "cycle $c: the panel did not open"
  # The expand button sits at the compact panel's bottom; a click on the icon with the panel
  # open takes it to the dashboard's size as well.
  sleep 2
  click_icon || true
  sleep 5
  xdotool key Escape
  sleep "$idle"
  echo "cycle $c done"
  damaged && break
done

status=0
if ! alive; then
  echo "FAIL: the application ended during the run"
  status=1
fi
if damaged; then
  echo "FAIL: heap damage reported"
  status=1
fi
kill "$orvel_pid" 2>/dev/null || true
wait "$orvel_pid" 2>/dev/null || true
grep -E 'ERROR SUMMARY|tcache|AddressSanitizer|ThreadSanitizer|runtime error' "$out/orvel.log" || true
[ $status = 0 ] && echo "PASS: $cycles cycles"
exit $status
