#!/usr/bin/env bash
# Start-up of the scheduler against qmlscene on an Xvfb screen: from exec to
# the main window drawn on screen (with a folder of data: drawn with the
# account's posts listed), and the resident memory at that moment.
# qmlscene opens a 1024x650 window with Qt Quick Controls 2 and a line of
# text: "velquor.gui" cannot be imported there, its Theme singleton needs the
# native module "velquor.base", which only the program registers.
#
#   bench/startup.sh [tandrel-scheduler [folder]]
#       (default build/release/scheduler/tandrel-scheduler, what scripts/run
#        builds; RUNS=10, at least 10)
#
# Each run starts the program with fresh XDG folders and settings that point
# every address of the "Endpoints" group at a closed port on 127.0.0.1, so
# nothing leaves the machine and no answer is waited for. A window counts
# once it is drawn: xwd reads at least two colours in it (a black or blank
# first frame does not count).
#
# Caches: each side keeps one cache folder (XDG_CACHE_HOME) from run to
# run, as a person's next start finds it: the compiled views, Qt's shader
# program binaries (qtshadercache-*) and Mesa's compiled shaders
# (mesa_shader_cache) as that side's previous start left them, after one
# untimed start of each side. CACHES=cold starts every run without the two
# shader caches (the compiled views stay), as the first start after a
# driver or Qt update does; the figures say which.
#
# With a folder as bench/startup_data.sh keeps it (an account with its
# posts: "data", its credentials' key "accountsKey", the cache of its last
# start "cache" and the site stand-in's "sessions.json"), each run starts on
# a fresh copy of its data at folder/data, where it was made and where its
# stored picture paths point (bench/support/kept_data.sh), and on its key,
# as a person's next start does, and the program's cache starts from its
# cache. A run whose program says it cannot open a file stops the script.
# Every address
# the site stand-in serves is on it (bench/support/standin.sh; STANDIN,
# default the test kit's instagram-standin of VELQUOR_BENCH_BUILD_DIR,
# build/bench), which still knows the account's login: the program loads as
# it does at a person's desk. Its window counts once the side bar's row of
# posts, which shows their count, is drawn and has stayed so for SETTLE
# seconds (default 2): the time is that of its first frame in that state,
# after the loading cover and its fade.
#
# A run records the time from exec to then and VmRSS, and ends the program.
# Both sides alternate, the programs pinned to VELQUOR_BENCH_CPUS, the
# watcher and the stand-in to other cores; it prints each side's median
# with p25-p75 and the median of the per-run ratios with p25-p75.
# The watcher polls with xwininfo and xwd, about 0.1 s a poll on a busy
# machine: both sides' times carry that step.
# Targets: time <= 2x qmlscene, RSS <= 2x. A window that is not drawn within
# WINDOW_TIMEOUT seconds (default 60) stops the run. SMOKE=1: one run of each,
# without the untimed starts, SETTLE=0.5 unless given.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
app=${1:-$root/build/release/scheduler/tandrel-scheduler}
folder=${2:-}
runs=${RUNS:-10}
[ -z "${SMOKE:-}" ] || { runs=1; export SETTLE=${SETTLE:-0.5}; }
[ "$runs" -ge 10 ] || [ -n "${SMOKE:-}" ] || { echo "at least 10 runs per side" >&2; exit 2; }
export WINDOW_TIMEOUT=${WINDOW_TIMEOUT:-60}
[ -x "$app" ] || { echo "no program at $app (scripts/run builds it)" >&2; exit 2; }
if [ -n "$folder" ]; then
  for part in data cache accountsKey sessions.json; do
    [ -e "$folder/$part" ] || { echo "no $folder/$part (bench/startup_data.sh $folder makes it)" >&2; exit 2; }
  done
  folder=$(cd "$folder" && pwd -P)
fi
. "$root/bench/support/window_start.sh"
window_need_tools
. "$root/bench/support/compare.sh"
. "$root/bench/support/standin.sh"
. "$root/bench/support/kept_data.sh"
# With data, the side bar's row of posts (icon, word, count).
posts_row=0,113,180,44

# The runs happen in a second call of this script on the Xvfb screen, which
# leaves its figures in the outer call's work folder.
if [ -n "${STARTUP_WORK:-}" ]; then
  work=$STARTUP_WORK
else
  work=$(mktemp -d "${TMPDIR:-/tmp}/velquor-startup-bench.XXXXXX")
  standin_pid=
  trap window_work_cleanup EXIT
  if [ -n "$folder" ]; then
    kept_data_save "$folder" "$work" >"$work/named-pictures"
    # A copy: the stand-in writes its sessions back when it stops.
    cp "$folder/sessions.json" "$work/sessions.json"
    standin_start "${STANDIN:-${VELQUOR_BENCH_BUILD_DIR:-$root/build/bench}/sdk/tests/instagram-standin}" "$work" \
      "$work/sessions.json"
    standin_settings "$work" >"$work/settings.conf"
  else
    # Every address on a closed loopback port.
    window_endpoints https://127.0.0.1:9 >"$work/settings.conf"
  fi
fi

# One run: start, wait for the titled window to be drawn (and its rectangle
# settled, when one is given), record the seconds and VmRSS, stop.
# The side's cache folder is the fifth argument.
once() {
  local title=$1 rectangle=$2 times=$3 rss=$4 cache=$5 home
  shift 5
  home=$(window_home "$work" "$folder")
  if [ "${CACHES:-warm}" = cold ]; then
    rm -rf "$cache"/mesa_shader_cache* "$cache"/qtshadercache-*
  fi
  window_start "$title" "$rectangle" "$home" "$cache" "$home/out.log" "$@"
  awk '/VmRSS/ {print $2}' "/proc/$window_pid/status" >>"$rss"
  echo "$window_seconds" >>"$times"
  kill "$window_pid"; wait "$window_pid" 2>/dev/null || true
  if grep -q "Cannot open" "$home/out.log"; then
    echo "$title could not open a file it needs:" >&2
    grep "Cannot open" "$home/out.log" | sort | uniq -c >&2
    exit 1
  fi
  rm -rf "$home"
}

run_all() {
  local rectangle=
  mkdir -p "$work/cache-app" "$work/cache-qml"
  if [ -n "$folder" ]; then
    rectangle=$posts_row
    cp -a "$folder/cache/." "$work/cache-app/"
  fi
  # Untimed: each side's cache as a start on this machine leaves it. A
  # smoke run's one start of each proves as much without them.
  if [ -z "${SMOKE:-}" ]; then
    once 'Tandrel Scheduler' "$rectangle" "$work/warm" "$work/warm" "$work/cache-app" "$app"
    once 'qmlscene window' '' "$work/warm" "$work/warm" "$work/cache-qml" env QT_SELECT=qt5 qmlscene "$root/bench/support/qmlscene_window.qml"
  fi
  for _ in $(seq "$runs"); do
    once 'Tandrel Scheduler' "$rectangle" "$work/t-app" "$work/rss-app" "$work/cache-app" "$app"
    once 'qmlscene window' '' "$work/t-qml" "$work/rss-qml" "$work/cache-qml" env QT_SELECT=qt5 qmlscene "$root/bench/support/qmlscene_window.qml"
  done
}

if [ -n "${STARTUP_WORK:-}" ]; then
  # The screen's first client waits for the server to finish starting
  # (seconds on a busy machine): not in any run's time.
  xwininfo -root >/dev/null
  run_all
  exit 0
fi
STARTUP_WORK=$work "$root/scripts/lib/with-xvfb" 1920x1080x24 "$0" "$app" "$folder"

[ -z "$folder" ] ||
  echo "with data: each start on the data at $folder/data, the $(cat "$work/named-pictures") pictures its rows name all there, none that a start could not open"
python3 - "$work" "${folder:+ with the posts listed}, ${CACHES:-warm} shader caches" <<'PY'
import statistics, sys
work, listed = sys.argv[1], sys.argv[2]
def read(name):
    return [float(line) for line in open("%s/%s" % (work, name)) if line.strip()]
def q(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(round(p * (len(values) - 1))))]
def side(values, unit, form):
    return ("%s %s (p25-p75 %s-%s)" % (form, unit, form, form)) % (
        statistics.median(values), q(values, 0.25), q(values, 0.75))
t_app, t_qml, r_app, r_qml = read("t-app"), read("t-qml"), read("rss-app"), read("rss-qml")
ratios = [a / b for a, b in zip(t_app, t_qml)]
print("time to a drawn window%s (target <= 2): scheduler %s, qmlscene %s, ratio %.2f (p25-p75 %.2f-%.2f), "
      "%d runs each" % (listed, side(t_app, "s", "%.3f"), side(t_qml, "s", "%.3f"), statistics.median(ratios),
                        q(ratios, 0.25), q(ratios, 0.75), len(t_app)))
print("RSS at a drawn window%s: scheduler %s, qmlscene %s, ratio %.2f (target <= 2)" % (
    listed, side(r_app, "kB", "%d"), side(r_qml, "kB", "%d"), statistics.median(r_app) / statistics.median(r_qml)))
PY
