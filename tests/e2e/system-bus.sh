# Sourced by the Linux end-to-end tests: the system's daemons as their mocks on a private bus,
# on processes.sh (`work`, `pids`, `wait_for`). Needs `python` (an interpreter with dbusmock).
# Defines `address` (the private bus, exported as the system bus, with no session bus and a
# home, state and settings folder of its own), `owned NAME`, and
# `mock NAME DBUSMOCK-ARGUMENTS...`, which starts a mock and waits for it to hold its name.

source "$(dirname "${BASH_SOURCE[0]}")/processes.sh"

private_bus address /dev/null || { echo "FAIL: no private bus"; exit 1; }
export DBUS_SYSTEM_BUS_ADDRESS=$address
unset DBUS_SESSION_BUS_ADDRESS XDG_CURRENT_DESKTOP
export XDG_STATE_HOME=$work/state HOME=$work XDG_CONFIG_HOME=$work/config

owned() {
  gdbus call --address "$address" --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner "$1" 2>/dev/null | grep -q true
}
mock() {
  local name=$1
  shift
  "$python" -m dbusmock --system "$@" >/dev/null 2>&1 &
  pids+=($!)
  wait_for 60 owned "$name" || { echo "FAIL: $name did not come up"; exit 1; }
}
