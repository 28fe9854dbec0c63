#!/usr/bin/env bash
# Wake-ups of the scheduler at rest with its posts shown, against qmlscene's
# trivial window, on an Xvfb screen; every thread of each process counted.
#
#   bench/idle_wakeups.sh <tandrel-scheduler> <folder>
#       (RUNS=10, at least 10; WINDOW=30 seconds counted; REST=60 seconds
#        first)
#
# The folder is what bench/startup_data.sh keeps (an account with its posts,
# the key of its credentials, the cache of its last start and the site
# stand-in's sessions). Each run starts the program on a fresh copy of its
# data at folder/data, where its stored picture paths point
# (bench/support/kept_data.sh), against the site stand-in (bench/support/standin.sh), which still knows the
# login, so the program loads as it does at a person's desk; waits until the
# side bar's row of posts is drawn and has stayed so (as bench/startup.sh
# does, bench/support/window_start.sh), then REST seconds more, then counts
# for WINDOW seconds. qmlscene opens startup.sh's window (Qt Quick Controls 2
# and a line of text) and is counted the same way once it is drawn.
#
# The rest: a person who leaves the program running has left it for a
# minute at least. By then the once-a-run work of its start is mostly over
# (the pool threads that expire after 30 s idle; the engine's database
# cleanup a minute after its loading ends, which on a loaded machine can
# end after the posts are shown and so fall inside the window); what
# remains is what it schedules again and again. The reachability probe is
# such work, every 60 s from the start: a 30 s window after a minute's rest
# falls between two probes while the window takes under 30 s to be drawn;
# WINDOW=60 counts one probe, the long-run rate.
#
# A thread that woke ends its turn with a context switch, so the wake-ups of
# a process are the growth of the context switches, voluntary and
# involuntary, summed over /proc/<pid>/task/*/status. A thread that ends
# inside the window takes its count with it, and one that starts and ends
# between two looks is never seen: the figures say how many threads came and
# went, and a count with any is not the whole. Both sides alternate, pinned
# to VELQUOR_BENCH_CPUS, the watcher and the stand-in on other cores. It
# prints each side's wake-ups a second (median, p25-p75, lowest-highest),
# and for the run with the most wake-ups the threads that woke, by name,
# with their counts. Target: the scheduler below 0.2 a second. SMOKE=1: one
# run of each side, with WINDOW=1, REST=0 and SETTLE=0.5 unless given, which
# only proves that both were counted.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
app=${1:-}
folder=${2:-}
runs=${RUNS:-10}
window=${WINDOW:-30}
rest=${REST:-60}
if [ -n "${SMOKE:-}" ]; then runs=1; window=${WINDOW:-1}; rest=${REST:-0}; export SETTLE=${SETTLE:-0.5}; fi
[ "$runs" -ge 10 ] || [ -n "${SMOKE:-}" ] || { echo "at least 10 runs per side" >&2; exit 2; }
[ -x "$app" ] || { echo "usage: $0 <tandrel-scheduler> <folder>" >&2; exit 2; }
for part in data cache accountsKey sessions.json; do
  [ -e "$folder/$part" ] || { echo "no $folder/$part (bench/startup_data.sh $folder makes it)" >&2; exit 2; }
done
folder=$(cd "$folder" && pwd -P)
. "$root/bench/support/window_start.sh"
window_need_tools
export WINDOW_TIMEOUT=${WINDOW_TIMEOUT:-120}
. "$root/bench/support/compare.sh"
. "$root/bench/support/standin.sh"
. "$root/bench/support/kept_data.sh"
# The side bar's row of posts (icon, word, count).
posts_row=0,113,180,44

if [ -n "${IDLE_WORK:-}" ]; then
  work=$IDLE_WORK
else
  work=$(mktemp -d "${TMPDIR:-/tmp}/velquor-idle-bench.XXXXXX")
  standin_pid=
  trap window_work_cleanup EXIT
  kept_data_save "$folder" "$work" >/dev/null
  # A copy: the stand-in writes its sessions back when it stops.
  cp "$folder/sessions.json" "$work/sessions.json"
  standin_start "${STANDIN:-${VELQUOR_BENCH_BUILD_DIR:-$root/build/bench}/sdk/tests/instagram-standin}" "$work" \
    "$work/sessions.json"
  standin_settings "$work" >"$work/settings.conf"
fi

# One run: start, wait for the drawn window, rest, count, stop. Appends
# "<wake-ups a second> <thread:count,...> <threads started> <threads ended>"
# to the figures.
once() {
  local title=$1 rectangle=$2 figures=$3 home
  shift 3
  home=$(window_home "$work" "$folder")
  mkdir "$home/cache"
  cp -a "$folder/cache/." "$home/cache/"
  window_start "$title" "$rectangle" "$home" "$home/cache" "$home/out.log" "$@"
  sleep "$rest"
  if ! taskset -c "$(bench_other_cpus)" python3 - "$window_pid" "$window" >>"$figures" <<'PY'; then
import os, sys, time
pid, window = int(sys.argv[1]), float(sys.argv[2])
def switches():
    counts = {}
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/status" % (pid, tid)) as status:
                fields = dict(line.split(":", 1) for line in status if ":" in line)
            counts[tid] = (fields["Name"].strip(), int(fields["voluntary_ctxt_switches"]) +
                           int(fields["nonvoluntary_ctxt_switches"]))
        except (FileNotFoundError, ProcessLookupError):
            pass
    return counts
before = switches()
# Looks every second in between, to see threads that come and go.
seen = set(before)
start = time.monotonic()
while time.monotonic() - start < window - 1:
    time.sleep(1)
    seen.update(switches())
time.sleep(max(0.0, window - (time.monotonic() - start)))
after = switches()
seen.update(after)
woke = {}
for tid, (name, count) in after.items():
    grown = count - before.get(tid, (name, 0))[1]
    if grown:
        woke[name] = woke.get(name, 0) + grown
total = sum(woke.values())
print("%.4f %s %d %d" % (total / window, ",".join("%s:%d" % (n.replace(" ", "_"), c)
                                                for n, c in sorted(woke.items(), key=lambda i: -i[1])) or "-",
                         len(seen - set(before)), len(seen - set(after))))
PY
    kill "$window_pid" 2>/dev/null || true
    exit 1
  fi
  kill "$window_pid"; wait "$window_pid" 2>/dev/null || true
  rm -rf "$home"
}

if [ -n "${IDLE_WORK:-}" ]; then
  # The screen's first client waits for the server to finish starting.
  xwininfo -root >/dev/null
  for _ in $(seq "$runs"); do
    once 'Tandrel Scheduler' "$posts_row" "$work/app" "$app"
    once 'qmlscene window' '' "$work/qml" env QT_SELECT=qt5 qmlscene "$root/bench/support/qmlscene_window.qml"
  done
  exit 0
fi
IDLE_WORK=$work "$root/scripts/lib/with-xvfb" 1920x1080x24 "$0" "$app" "$folder"

python3 - "$work" "$window" "$rest" <<'PY'
import statistics, sys
work, window, rest = sys.argv[1], sys.argv[2], sys.argv[3]
def read(name):
    return [line.split() for line in open("%s/%s" % (work, name)) if line.strip()]
def q(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(round(p * (len(values) - 1))))]
app, qml = read("app"), read("qml")
for name, runs in (("scheduler with its posts shown", app), ("qmlscene window", qml)):
    rates = [float(r[0]) for r in runs]
    worst = max(runs, key=lambda r: float(r[0]))
    started, ended = sum(int(r[2]) for r in runs), sum(int(r[3]) for r in runs)
    print("%s: %.3f wake-ups a second (p25-p75 %.3f-%.3f, lowest-highest %.3f-%.3f), %d runs of %s s after %s s "
          "at rest; the most in one run (%.3f a second) by thread: %s%s" % (
              name, statistics.median(rates), q(rates, 0.25), q(rates, 0.75), min(rates), max(rates), len(rates),
              window, rest, float(worst[0]), worst[1],
              "; %d threads started and %d ended inside the windows: their counts are not all in" % (
                  started, ended) if started or ended else ""))
rates = [float(r[0]) for r in app]
if min(rates + [float(r[0]) for r in qml]) < 0:
    sys.exit("a negative count")
print("target: the scheduler below 0.2 a second: %s" % ("met" if statistics.median(rates) < 0.2 else "MISSED"))
PY
