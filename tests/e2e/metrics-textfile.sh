#!/usr/bin/env bash
# The example service's own command writes Orvel's metrics into a folder, and a real node
# exporter, started on that folder as its textfile collector's and listening on a free loopback
# port, serves them in its /metrics. The machine is a captured Mac, so the figures are known.
#
#   tests/e2e/metrics-textfile.sh [path/to/orvel] [path/to/orvel-metrics.service]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
orvel=${1:-$root/build/default/src/shell/orvel}
unit=${2:-$root/packaging/systemd/orvel-metrics.service}
python=/usr/bin/python3

exporter=$(command -v prometheus-node-exporter || command -v node_exporter || true)
[ -n "$exporter" ] || { echo "SKIP: prometheus-node-exporter is not installed"; exit 77; }
[ -x "$python" ] || { echo "SKIP: $python is not installed"; exit 77; }

source "$here/processes.sh"
export XDG_STATE_HOME=$work/state HOME=$work QT_QPA_PLATFORM=offscreen
unset DISPLAY WAYLAND_DISPLAY

# The folder systemd would give the service in ORVEL_METRICS_DIR, and the installed program
# replaced by the one under test; the unit's lines are split into words as systemd does for
# lines without quotes.
dir=$work/textfile
command_of() {
  local line
  line=$(sed -n "s/^$1=//p" "$unit")
  [ -n "$line" ] || { echo "FAIL: $unit has no $1"; exit 1; }
  line=${line//\$\{ORVEL_METRICS_DIR\}/$dir}
  line=${line//\/usr\/bin\/orvel/$orvel}
  echo "$line"
}
read -ra pre <<<"$(command_of ExecStartPre)"
read -ra start <<<"$(command_of ExecStart)"
machine=(--machine "$root/tests/fixtures/machines/discharging-macbook")
"${pre[@]}"
"${start[@]}" "${machine[@]}"
# A second run replaces the file whole and leaves nothing beside it.
"${start[@]}" "${machine[@]}"
ls -A "$dir" >"$work/listing"
[ "$(cat "$work/listing")" = orvel.prom ] || { echo "FAIL: the folder holds: $(cat "$work/listing")"; exit 1; }

port=$("$python" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
"$exporter" --web.listen-address="127.0.0.1:$port" --collector.disable-defaults \
  --collector.textfile --collector.textfile.directory="$dir" >"$work/exporter.log" 2>&1 &
pids+=($!)

# Waits for the exporter to answer (generously: the machine may be busy), then scrapes once.
"$python" - "$port" >"$work/metrics" <<'PY' || { echo "FAIL: no answer from the node exporter"; cat "$work/exporter.log"; exit 1; }
import sys, time, urllib.request
url = "http://127.0.0.1:%s/metrics" % sys.argv[1]
for _ in range(300):
    try:
        sys.stdout.write(urllib.request.urlopen(url, timeout=10).read().decode("utf-8"))
        sys.exit(0)
    except OSError:
        time.sleep(0.1)
sys.exit(1)
PY

fail=0
check() { grep -qF -- "$1" "$work/metrics" || { echo "FAIL: the node exporter's /metrics lacks: $1"; fail=1; }; }
labels='{battery="bq40z651",model="MacBookPro18,3"}'
check "orvel_battery_charge_ratio$labels 0.64"
check "orvel_battery_cycles$labels 187"
check "orvel_battery_needs_attention$labels 0"
check "# TYPE orvel_battery_health_ratio gauge"
check "node_textfile_scrape_error 0"
grep '^orvel_' "$work/metrics" | head -5
echo "$(grep -c '^orvel_' "$work/metrics") orvel series scraped from 127.0.0.1:$port"
[ $fail -eq 0 ] || cat "$work/metrics" >&2
exit $fail
