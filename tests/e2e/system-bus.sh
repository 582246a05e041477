# Sourced by the Linux end-to-end tests: the system's daemons as their mocks on a private bus.
# Needs `python` (an interpreter with dbusmock). Defines `work` (a scratch folder), `pids`
# (killed in reverse order on exit), `address` (the private bus, exported as the system bus,
# with no session bus and a home, state and settings folder of its own), `owned NAME`, and
# `mock NAME DBUSMOCK-ARGUMENTS...`, which starts a mock and waits for it to hold its name.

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
read -r -t 60 -u "$fd" address || { echo "FAIL: no private bus"; exit 1; }
export DBUS_SYSTEM_BUS_ADDRESS=$address
unset DBUS_SESSION_BUS_ADDRESS XDG_CURRENT_DESKTOP
export XDG_STATE_HOME=$work/state HOME=$work XDG_CONFIG_HOME=$work/config

owned() {
  gdbus call --address "$address" --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner "$1" 2>/dev/null | grep -q true
}
mock() {
  local name=$1; shift
  "$python" -m dbusmock --system "$@" >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 600); do owned "$name" && return 0; sleep 0.1; done
  echo "FAIL: $name did not come up"; exit 1
}
