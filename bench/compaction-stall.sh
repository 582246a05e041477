#!/usr/bin/env bash
# How long a compaction of a full history journal holds up the main thread of a tray instance.
# The instance (the simulated Mac, on a virtual desktop with a tray) starts on a journal four
# samples short of its compaction (bench/week_journal_app), so that its fourth new sample, well
# after start-up, sets one off, and runs under strace. The main thread's stalls are the
# stretches between two of its event loop's waits (poll). Printed: the stretch the main thread
# was in when the compaction began (the creation of the journal's temporary file; none when it
# was waiting), the longest one within a second of that, and the longest one after start-up.
# strace slows every system call, so the figures are for comparing two builds, not absolute.
#
#   bench/compaction-stall.sh ORVEL [build folder]    (default: build/default, for its
#                                                      week_journal_app)
set -euo pipefail

[ "$(uname -s)" = Linux ] || { echo "compaction-stall.sh measures on Linux only"; exit 1; }
cd "$(dirname "$0")/.."
[ $# -ge 1 ] || { echo "usage: $0 ORVEL [build folder]"; exit 2; }
orvel=$(realpath "$1")
build=${2:-build/default}
week=$build/bench/week_journal_app
[ -x "$week" ] || { echo "missing $week: cmake --build $build --target week_journal_app"; exit 1; }
for tool in Xvfb trayer xdotool strace; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed (bash scripts/setup)"; exit 1; }
done

source tests/e2e/desktop.sh
start_desktop 1200 800 120 "$work" || { echo "the virtual desktop did not start"; exit 1; }

# The most samples a journal holds before it is compacted (the week's cap and the hour's
# slack the journal allows beyond it), less the three samples before the one that sets it off.
due=$((66528 + 360 - 3))
mkdir -p "$XDG_STATE_HOME/orvel" && chmod 700 "$XDG_STATE_HOME/orvel"
"$week" "$XDG_STATE_HOME/orvel/history-simulated.journal" "$due" >/dev/null
# No session bus: one started on demand would outlive the instance (and keep strace waiting).
DBUS_SESSION_BUS_ADDRESS=unix:path=$work/no-bus \
  strace -f -tt -T -o "$work/trace" -e trace=poll,ppoll,openat,fsync,rename \
  "$orvel" --simulate >"$work/orvel.log" 2>&1 &
pids+=($!)
compacted() { grep -q 'journal.new' "$work/trace" 2>/dev/null; }
wait_for 90 compacted || { echo "no compaction within 90 s"; exit 1; }
sleep 5
# The instance itself ends; strace follows it out.
traced=$(pgrep -P "${pids[-1]}" | head -1 || true)
[ -n "$traced" ] && kill "$traced" 2>/dev/null
wait "${pids[-1]}" 2>/dev/null || true

python3 - "$work/trace" <<'PY'
import re, sys
from datetime import datetime

def seconds(stamp):
    t = datetime.strptime(stamp, "%H:%M:%S.%f")
    return t.hour * 3600 + t.minute * 60 + t.second + t.microsecond / 1e6

line_re = re.compile(r"^(\d+)\s+(\d\d:\d\d:\d\d\.\d+)\s+(.*)$")
main = None
waits = []      # (start, end) of the main thread's polls
started = {}    # an unfinished poll's start
compaction = None
for raw in open(sys.argv[1], errors="replace"):
    m = line_re.match(raw)
    if not m:
        continue
    tid, at, rest = int(m.group(1)), seconds(m.group(2)), m.group(3)
    if main is None:
        main = tid
    if compaction is None and "journal.new" in rest and rest.startswith("openat("):
        compaction = (at, tid == main)
    if tid != main:
        continue
    if re.match(r"p?poll\(", rest):
        if "<unfinished ...>" in rest:
            started[tid] = at
        else:
            d = re.search(r"<(\d+\.\d+)>\s*$", rest)
            waits.append((at, at + (float(d.group(1)) if d else 0)))
    elif re.match(r"<\.\.\. p?poll resumed>", rest) and tid in started:
        waits.append((started.pop(tid), at))
waits.sort()
stalls = [(b[0] - a[1], a[1], b[0]) for a, b in zip(waits, waits[1:])]
if not stalls or compaction is None:
    sys.exit("no event loop or no compaction in the trace")
start = waits[0][0]
settled = [s for s in stalls if s[1] > start + 10]
at = compaction[0]
near = [s for s in stalls if s[2] > at - 1 and s[1] < at + 1]
during = [s for s in stalls if s[1] <= at <= s[2]]
where = "the main thread" if compaction[1] else "a worker"
print(f"compaction on {where}, {at - start:.1f} s after start")
print("main-thread stall it fell in: " +
      (f"{during[0][0] * 1000:.1f} ms" if during else "none (the main thread was waiting)"))
print(f"longest main-thread stall within a second of it: {max(near)[0] * 1000:.1f} ms")
if settled:
    worst = max(settled)
    print(f"longest main-thread stall after the first 10 s: {worst[0] * 1000:.1f} ms, "
          f"{worst[1] - start:.1f} s after start")
PY
