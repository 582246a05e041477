# Sourced by the end-to-end tests, the benchmarks and the scripts that start programs of their
# own: `work` (a scratch folder), `pids` (killed in reverse order and waited for on exit, also
# on a failure or an interrupt, before the folder is removed), `wait_for SECONDS COMMAND...` and
# `private_bus VARIABLE LOG`, which starts a bus daemon of the test's own and sets VARIABLE to
# its address. Sourced a second time (desktop.sh and system-bus.sh together), it keeps the
# first.
[ -n "${processes_sourced:-}" ] && return 0
processes_sourced=1

work=$(mktemp -d)
pids=()
cleanup() {
  local i pid
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
# A test stopped by its runner's time limit or by Ctrl-C cleans up as well.
trap 'exit 1' INT TERM HUP

# Polls until the command succeeds or the seconds run out.
wait_for() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.2
  done
}

private_bus() {
  # Its own names would hide the caller's variable of the same name.
  local bus_fd bus_address
  exec {bus_fd}<> <(:)
  dbus-daemon --session --nofork --nopidfile --print-address="$bus_fd" >"$2" 2>&1 &
  pids+=($!)
  read -r -t 60 -u "$bus_fd" bus_address || return 1
  exec {bus_fd}>&-
  printf -v "$1" %s "$bus_address"
}
