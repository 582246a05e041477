#!/usr/bin/env bash
# `orvel --report` on a Linux laptop whose daemons are their mocks on a private system bus:
# a battery discharging through the power daemon, logind with a sleep inhibitor taken by
# systemd-inhibit, power-profiles-daemon in power-saver, and a process keeping a core busy.
# The report must rank the busy process near the top (another busy program on the machine may
# share first place), and name the inhibitor and the profile.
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

work=$(mktemp -d)
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

exec {fd}<> <(:)
dbus-daemon --session --nofork --nopidfile --print-address="$fd" 2>/dev/null &
pids+=($!)
read -r -t 10 -u "$fd" address || { echo "FAIL: no private bus"; exit 1; }
export DBUS_SYSTEM_BUS_ADDRESS=$address
unset DBUS_SESSION_BUS_ADDRESS XDG_CURRENT_DESKTOP
export XDG_STATE_HOME=$work/state HOME=$work

owned() {
  gdbus call --address "$address" --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner "$1" 2>/dev/null | grep -q true
}
mock() {
  local name=$1; shift
  "$python" -m dbusmock --system "$@" >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do owned "$name" && return 0; sleep 0.1; done
  echo "FAIL: $name did not come up"; exit 1
}
mock org.freedesktop.UPower --template upower
mock org.freedesktop.login1 --template logind
mock net.hadess.PowerProfiles --template power_profiles_daemon -p '{"ActiveProfile": "power-saver"}'
gdbus call --address "$address" --dest org.freedesktop.UPower --object-path /org/freedesktop/UPower \
  --method org.freedesktop.DBus.Mock.AddDischargingBattery mock_BAT "Тестовая батарея" 63.0 9000 >/dev/null
gdbus call --address "$address" --dest org.freedesktop.UPower --object-path /org/freedesktop/UPower \
  --method org.freedesktop.DBus.Properties.Set org.freedesktop.UPower OnBattery "<true>" >/dev/null

systemd-inhibit --what=sleep --who=Резервное-копирование --why=test sleep 120 &
pids+=($!)
# A process that keeps one core busy, with a name nothing else on the machine has.
busy=$work/orvel-busy-loop
cp "$(command -v yes)" "$busy"
"$busy" >/dev/null &
pids+=($!)
sleep 1

"$orvel" --report >"$out/linux-report.txt" 2>"$out/linux-report.log" || {
  echo "FAIL: orvel --report failed"; cat "$out/linux-report.log"; exit 1; }
cat "$out/linux-report.txt"

fail=0
check() { grep -q -- "$1" "$out/linux-report.txt" || { echo "FAIL: the report lacks: $1"; fail=1; }; }
check "63%"
check "Работа от аккумулятора"
check "Резервное-копирование"
check "Экономия энергии"
# The busy process must have a clear share of a core (the machine may be loaded) and rank
# above Orvel itself. Prints the busy process's impact, or nothing when it is missing or ranked below Orvel.
busy_impact=$(awk -F'\t' '/^== Приложения/ { on = 1; next } /^==/ { on = 0 }
  on && $1 == "orvel" { exit } on && $1 ~ /^orvel-busy-lo/ { print $2; exit }' "$out/linux-report.txt")
if ! awk -v v="$busy_impact" 'BEGIN { exit !(v != "" && v + 0 >= 10) }'; then
  echo "FAIL: the busy process is missing, below Orvel or without a clear impact: '$busy_impact'"
  fail=1
fi
exit $fail
