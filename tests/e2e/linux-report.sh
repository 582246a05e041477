#!/usr/bin/env bash
# `orvel --report` on a Linux laptop whose daemons are their mocks on a private system bus:
# a battery discharging through the power daemon, logind with a sleep inhibitor taken by
# systemd-inhibit, power-profiles-daemon in power-saver, and a process keeping a core busy.
# The report must list the busy process with the share of a core it had (whatever else keeps
# the machine busy, and however slowly a sanitized Orvel runs beside it), and name the
# inhibitor and the profile.
#
#   tests/e2e/linux-report.sh [path/to/orvel] [output folder]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
orvel=${1:-$root/build/default/src/shell/orvel}
out=${2:-$root/build/e2e}
mkdir -p "$out"
python=/usr/bin/python3

for tool in dbus-daemon gdbus systemd-inhibit "$python"; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
"$python" -c 'import dbusmock' 2>/dev/null || { echo "SKIP: python3-dbusmock is not installed"; exit 77; }

source "$here/system-bus.sh"
mock org.freedesktop.UPower --template upower
mock org.freedesktop.login1 --template logind
mock net.hadess.PowerProfiles --template power_profiles_daemon -p '{"ActiveProfile": "power-saver"}'
gdbus call --address "$address" --dest org.freedesktop.UPower --object-path /org/freedesktop/UPower \
  --method org.freedesktop.DBus.Mock.AddDischargingBattery mock_BAT "Тестовая батарея" 63.0 9000 >/dev/null
gdbus call --address "$address" --dest org.freedesktop.UPower --object-path /org/freedesktop/UPower \
  --method org.freedesktop.DBus.Properties.Set org.freedesktop.UPower OnBattery "<true>" >/dev/null

systemd-inhibit --what=sleep --who=Резервное-копирование --why=test sleep 1000 &
pids+=($!)
# A process that keeps one core busy, with a name nothing else on the machine has.
busy=$work/orvel-busy-loop
cp "$(command -v yes)" "$busy"
"$busy" >/dev/null &
busy_pid=$!
pids+=($busy_pid)

# Both are in place before Orvel looks: the lock is listed, the loop runs under its own name.
inhibited() {
  gdbus call --address "$address" --dest org.freedesktop.login1 --object-path /org/freedesktop/login1 \
    --method org.freedesktop.login1.Manager.ListInhibitors 2>/dev/null | grep -q Резервное-копирование
}
looping() { [ "$(cat "/proc/$busy_pid/comm" 2>/dev/null)" = orvel-busy-loop ]; }
for _ in $(seq 600); do inhibited && looping && break; sleep 0.1; done
inhibited || { echo "FAIL: the inhibitor did not register"; exit 1; }
looping || { echo "FAIL: the busy process did not start"; exit 1; }

"$orvel" --report >"$out/linux-report.txt" 2>"$out/linux-report.log" || {
  echo "FAIL: orvel --report failed"; cat "$out/linux-report.log"; exit 1; }
cat "$out/linux-report.txt"

fail=0
check() { grep -q -- "$1" "$out/linux-report.txt" || { echo "FAIL: the report lacks: $1"; fail=1; }; }
check "63%"
check "Работа от аккумулятора"
check "Резервное-копирование"
check "Экономия энергии"
# The busy process is listed with what it used: more than nothing, and no more than the one
# core a single thread can keep busy (it never waits, so it has no wakeups to add). How much
# of the core it got depends on what else runs, so neither its rank nor a larger share is
# asked for.
busy_impact=$(awk -F'\t' '/^== Приложения/ { on = 1; next } /^==/ { on = 0 }
  on && $1 ~ /^orvel-busy-lo/ { print $2; exit }' "$out/linux-report.txt")
if ! awk -v v="$busy_impact" 'BEGIN { exit !(v ~ /^[0-9]+([.,][0-9]+)?$/ && (v + 0) > 0 && (v + 0) <= 102) }'; then
  echo "FAIL: the busy process is missing or its impact is not that of at most one core: '$busy_impact'"
  fail=1
fi
exit $fail
