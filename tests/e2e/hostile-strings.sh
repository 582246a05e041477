#!/usr/bin/env bash
# `orvel --report`, `--render`, `--json` and `--metrics` on a Linux laptop whose daemons give
# hostile texts: the power daemon's vendor, model and serial with terminal escapes, direction
# overrides and line breaks (and a model of a megabyte), logind with ten thousand inhibitors,
# one named with escapes, power-profiles-daemon with a profile that is an escape sequence, and
# a process whose name holds control characters. The reports must carry no control character,
# C1 control or direction override, every record on its line; the rendered panel goes to the
# output folder. Then the daemon stops answering: a report with twenty devices waiting must
# still come.
#
#   tests/e2e/hostile-strings.sh [path/to/orvel] [output folder]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
orvel=${1:-$root/build/default/src/shell/orvel}
out=${2:-$root/build/e2e/hostile}
mkdir -p "$out"
python=/usr/bin/python3

for tool in dbus-daemon gdbus "$python"; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
"$python" -c 'import dbusmock' 2>/dev/null || { echo "SKIP: python3-dbusmock is not installed"; exit 77; }

source "$here/system-bus.sh"
call() {
  local dest=$1 path=$2; shift 2
  gdbus call --address "$address" --dest "$dest" --object-path "$path" --method "$@" >/dev/null
}
mock org.freedesktop.UPower --template upower
mock org.freedesktop.login1 --template logind
mock net.hadess.PowerProfiles --template power_profiles_daemon \
  -p '{"ActiveProfile": "\u001b]0;owned\u0007\u001b[31mred"}'
up=/org/freedesktop/UPower
call org.freedesktop.UPower $up org.freedesktop.DBus.Mock.AddDischargingBattery mock_BAT model 63.0 9000
call org.freedesktop.UPower $up org.freedesktop.DBus.Properties.Set org.freedesktop.UPower OnBattery "<true>"
# Built from code points inside the mock: gdbus reads escapes in its arguments itself, and a
# megabyte does not fit on a command line.
call org.freedesktop.UPower $up org.freedesktop.DBus.Mock.AddMethod org.freedesktop.UPower Hostile "" "" \
  "E, B, C = chr(27), chr(7), chr(0x9b)
d = objects['$up/devices/mock_BAT'].props['org.freedesktop.UPower.Device']
d['Vendor'] = E + ']0;pwned' + B + E + '[2J' + chr(0x202e) + 'LGC' + chr(13) + chr(10) + 'Injected' + chr(9) + 'line' + chr(8) + chr(8)
d['Model'] = 'M' * 1048576
d['Serial'] = C + '31m' + chr(0x2066) + '381' + chr(0x2069) + E + 'P+q' + E + chr(92) + '09'"
call org.freedesktop.UPower $up org.freedesktop.UPower.Hostile
# Ten thousand inhibitors, the first named with escapes.
call org.freedesktop.login1 /org/freedesktop/login1 org.freedesktop.DBus.Mock.AddMethod \
  org.freedesktop.login1.Manager ListInhibitors "" "a(ssssuu)" \
  "ret = [('sleep', chr(27) + ']0;x' + chr(7) + 'Evil' + chr(10) + 'name', 'why', 'block', 0, 1)] + [('sleep', 'app%d' % i, 'why', 'block', 0, i) for i in range(9999)]"

# A process whose name is control characters around a word.
busy=$work/$'\e[31mbusy\a\b'
cp "$(command -v sleep)" "$busy"
"$busy" 120 &
pids+=($!)
sleep 1

check_clean() {  # file
  "$python" - "$1" <<'PY' || exit 1
import sys, unicodedata
data = open(sys.argv[1], 'rb').read()
text = data.decode('utf-8')  # raises on invalid UTF-8
bad = [c for c in text if (ord(c) < 0x20 and c not in '\t\n') or 0x7f <= ord(c) <= 0x9f
       or c in '\u061c\u200e\u200f\u202a\u202b\u202c\u202d\u202e\u2066\u2067\u2068\u2069\u2028\u2029']
if bad:
    print('FAIL: %s holds %d control or direction characters: %r' % (sys.argv[1], len(bad), sorted(set(bad))))
    sys.exit(1)
longest = max(len(line) for line in text.split('\n'))
if longest > 2000:
    print('FAIL: a line of %d characters' % longest)
    sys.exit(1)
print('%s: clean, %d bytes, longest line %d characters' % (sys.argv[1], len(data), longest))
PY
}

"$orvel" --report >"$out/report.txt" 2>"$out/report.log" || { echo "FAIL: orvel --report failed"; cat "$out/report.log"; exit 1; }
cat -v "$out/report.txt" >"$out/report-cat-v.txt"
check_clean "$out/report.txt"
fail=0
grep -q 'Injected line' "$out/report.txt" || { echo "FAIL: the vendor's text is missing or split"; fail=1; }
grep -q 'и ещё' "$out/report.txt" || { echo "FAIL: the inhibitors' list is not capped"; fail=1; }
"$orvel" --render expanded "$out/panel.png" >"$out/render.log" 2>&1 || { echo "FAIL: --render failed"; cat "$out/render.log"; fail=1; }
for format in json metrics; do
  "$orvel" --$format >"$out/report.$format" 2>"$out/$format.log" || { echo "FAIL: orvel --$format failed"; cat "$out/$format.log"; fail=1; }
  check_clean "$out/report.$format"
done

# The daemon stops answering once it has listed twenty devices.
for i in $(seq 20); do
  call org.freedesktop.UPower $up org.freedesktop.DBus.Mock.AddDischargingBattery "BAT$i" model 50.0 9000
done
call org.freedesktop.UPower $up org.freedesktop.DBus.Mock.AddMethod org.freedesktop.UPower EnumerateDevices "" ao \
  "ret = [dbus.ObjectPath(p) for p in objects if '/devices/' in p]
from gi.repository import GLib
import time
GLib.idle_add(lambda: time.sleep(100))"
start=$(date +%s)
"$orvel" --report >"$out/hung-report.txt" 2>"$out/hung-report.log" || { echo "FAIL: orvel --report failed on the hung daemon"; fail=1; }
echo "report on the hung daemon with 21 devices: $(( $(date +%s) - start )) s"
"$orvel" --json >"$out/hung-report.json" 2>"$out/hung-json.log" || { echo "FAIL: orvel --json failed on the hung daemon"; fail=1; }
exit $fail
