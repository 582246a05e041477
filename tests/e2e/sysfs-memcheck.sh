#!/usr/bin/env bash
# `orvel --report` under valgrind's memcheck, reading batteries from the kernel's power_supply
# class: each fixture tree is bound over /sys/class/power_supply in a mount namespace of its
# own, with no system bus, so the sysfs reading is the one the report uses. Any read of memory
# never written (a branch on an absent figure's storage) fails the run.
#
#   tests/e2e/sysfs-memcheck.sh [path/to/orvel]
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
orvel=${1:-$root/build/default/src/shell/orvel}

command -v valgrind >/dev/null || { echo "SKIP: valgrind is not installed"; exit 77; }
command -v unshare >/dev/null || { echo "SKIP: unshare is not installed"; exit 77; }
# A sanitized build brings its own runtime, which valgrind cannot run; gcc links it
# dynamically and clang into the binary, so its name is looked for in the file.
if grep -qa -e __asan_init -e __tsan_init "$orvel"; then
  echo "SKIP: $orvel is sanitized"; exit 77
fi
unshare -rm true 2>/dev/null || { echo "SKIP: no user and mount namespaces here"; exit 77; }
[ -d /sys/class/power_supply ] || { echo "SKIP: no power_supply class to bind over"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail=0
for tree in charge-discharging energy-charging broken; do
  supplies=$root/tests/fixtures/sysfs/$tree/sys/class/power_supply
  home=$work/$tree
  mkdir -p -m 700 "$home"
  unshare -rm sh -c 'mount --bind "$1" /sys/class/power_supply && shift && exec "$@"' sh \
    "$supplies" env HOME="$home" XDG_RUNTIME_DIR="$home" QT_QPA_PLATFORM=offscreen \
    DBUS_SYSTEM_BUS_ADDRESS="unix:path=$work/no-system-bus" \
    DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-session-bus" \
    valgrind --error-exitcode=9 --track-origins=yes "$orvel" --report \
    >"$work/$tree.txt" 2>"$work/$tree.log" </dev/null
  status=$?
  if [ $status -ne 0 ]; then
    echo "FAIL: $tree: memcheck or the report failed ($status)"
    grep -A12 -e "uninitialised" -e "Invalid" "$work/$tree.log" | head -40
    fail=1
  elif ! grep -q "%" "$work/$tree.txt"; then
    echo "FAIL: $tree: the report shows no charge"
    cat "$work/$tree.txt"
    fail=1
  else
    grep "ERROR SUMMARY" "$work/$tree.log" | sed "s/^/$tree: /"
  fi
done
exit $fail
