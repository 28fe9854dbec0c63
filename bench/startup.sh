#!/usr/bin/env bash
# Start-up of the scheduler against qmlscene on an Xvfb screen: from exec to
# the main window drawn on screen, and the resident memory at that moment.
# qmlscene opens a 1024x650 window with Qt Quick Controls 2 and a line of
# text: "velquor.gui" cannot be imported there, its Theme singleton needs the
# native module "velquor.base", which only the program registers.
#
#   bench/startup.sh [tandrel-scheduler [data folder]]
#       (default build/release/scheduler/tandrel-scheduler, what scripts/run
#        builds; RUNS=10, at least 10)
#
# Each run starts the program with fresh XDG folders (or a copy of the data
# folder given, as XDG_DATA_HOME: an account with its posts) and settings
# that point every address of the "Endpoints" group at a closed port on
# 127.0.0.1, so nothing leaves the machine and no answer is waited for.
# KEY_FILE names the key the data folder's stored credentials were written
# with (bench/startup_data.sh keeps both); it goes into the settings folder
# as the program's own key file. A
# window counts once it is drawn: xwd reads at least two colours in it (a
# black or blank first frame does not count). The run records the time from
# exec to then and VmRSS, and ends the program. Both sides alternate, the
# programs pinned to VELQUOR_BENCH_CPUS and the watcher to other cores; it
# prints the medians with their spread and the median of the per-run ratios.
# The watcher polls with xwininfo and xwd, about 0.1 s a poll on a busy
# machine: both sides' times carry that step.
# Targets: time <= 2x qmlscene, RSS <= 2x. A window that is not drawn within
# WINDOW_TIMEOUT seconds (default 60) stops the run. SMOKE=1: one run of each.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
app=${1:-$root/build/release/scheduler/tandrel-scheduler}
data=${2:-}
runs=${RUNS:-10}
[ -z "${SMOKE:-}" ] || runs=1
[ "$runs" -ge 10 ] || [ -n "${SMOKE:-}" ] || { echo "at least 10 runs per side" >&2; exit 2; }
export WINDOW_TIMEOUT=${WINDOW_TIMEOUT:-60}
[ -x "$app" ] || { echo "no program at $app (scripts/run builds it)" >&2; exit 2; }
[ -z "$data" ] || [ -d "$data" ] || { echo "no data folder $data" >&2; exit 2; }
[ -z "${KEY_FILE:-}" ] || [ -f "$KEY_FILE" ] || { echo "no key file $KEY_FILE" >&2; exit 2; }
for tool in Xvfb xwininfo xwd qmlscene taskset python3; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/install-deps)" >&2; exit 2; }
done
. "$root/bench/support/compare.sh"
# The watcher polls the screen: on cores of its own where there are any.
watch_cpus=$(bench_other_cpus)

# The runs happen in a second call of this script on the Xvfb screen, which
# leaves its figures in the outer call's work folder.
if [ -n "${STARTUP_WORK:-}" ]; then
  work=$STARTUP_WORK
else
  work=$(mktemp -d "${TMPDIR:-/tmp}/velquor-startup-bench.XXXXXX")
  trap 'rm -rf "$work"' EXIT
fi
cat >"$work/window.qml" <<'QML'
import QtQuick 2.15
import QtQuick.Window 2.15
import QtQuick.Controls 2.15
Window {
    title: "qmlscene window"
    width: 1024
    height: 650
    visible: true
    color: "#f7f7f8"
    Label { anchors.centerIn: parent; text: "qmlscene window" }
}
QML

# Every address on a closed loopback port.
{
  echo "[Endpoints]"
  for key in instagram ipGeolocation ipGeolocationData internalSettings restrictionSettings \
      classificatorsSettings site blogSite downloadSite instagramProfile feedbackSite facebookPage twitterPage \
      youTubeChannel analyticsCollector googleAnalyticsCollector messageFeed feedbackForm promotionFeed mapTiles \
      mapTileProbe geocoding places routing; do
    echo "$key=https://127.0.0.1:9/"
  done
  echo "supportMail=mailto:nobody@127.0.0.1"
  echo "analyticsProperty="
} >"$work/settings.conf"

# One run: start, wait for the titled window to be drawn, record the seconds
# and VmRSS, stop.
once() {
  local title=$1 times=$2 rss=$3 home pid start seconds
  shift 3
  home=$(mktemp -d "$work/home.XXXXXX")
  mkdir -m 700 "$home/runtime"
  mkdir -p "$home/config/Velquor LLC"
  cp "$work/settings.conf" "$home/config/Velquor LLC/Tandrel Scheduler.conf"
  if [ -n "${KEY_FILE:-}" ]; then
    install -m 600 "$KEY_FILE" "$home/config/Velquor LLC/Tandrel Scheduler.accountsKey"
  fi
  if [ -n "$data" ]; then cp -a "$data" "$home/data"; else mkdir "$home/data"; fi
  start=$EPOCHREALTIME
  XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache XDG_RUNTIME_DIR=$home/runtime \
    DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent taskset -c "$VELQUOR_BENCH_CPUS" "$@" >/dev/null 2>&1 &
  pid=$!
  if ! seconds=$(taskset -c "$watch_cpus" python3 "$root/bench/support/drawn_window.py" "$title" 1024x650 \
      "$start" "$pid" "$WINDOW_TIMEOUT"); then
    kill "$pid" 2>/dev/null || true
    exit 1
  fi
  awk '/VmRSS/ {print $2}' "/proc/$pid/status" >>"$rss"
  echo "$seconds" >>"$times"
  kill "$pid"; wait "$pid" 2>/dev/null || true
  rm -rf "$home"
}

run_all() {
  for _ in $(seq "$runs"); do
    once 'Tandrel Scheduler' "$work/t-app" "$work/rss-app" "$app"
    once 'qmlscene window' "$work/t-qml" "$work/rss-qml" env QT_SELECT=qt5 qmlscene "$work/window.qml"
  done
}

if [ -n "${STARTUP_WORK:-}" ]; then
  # The screen's first client waits for the server to finish starting
  # (seconds on a busy machine): not in any run's time.
  xwininfo -root >/dev/null
  run_all
  exit 0
fi
STARTUP_WORK=$work "$root/scripts/lib/with-xvfb" 1920x1080x24 "$0" "$app" "$data"

python3 - "$work" <<'PY'
import statistics, sys
work = sys.argv[1]
def read(name):
    return [float(line) for line in open("%s/%s" % (work, name)) if line.strip()]
t_app, t_qml, r_app, r_qml = read("t-app"), read("t-qml"), read("rss-app"), read("rss-qml")
ratios = sorted(a / b for a, b in zip(t_app, t_qml))
def q(p):
    return ratios[min(len(ratios) - 1, int(round(p * (len(ratios) - 1))))]
print("time to a drawn window (target <= 2): scheduler %.3f s (%.3f-%.3f), qmlscene %.3f s (%.3f-%.3f), "
      "ratio %.2f (p25-p75 %.2f-%.2f), %d runs each" % (
          statistics.median(t_app), min(t_app), max(t_app), statistics.median(t_qml), min(t_qml), max(t_qml),
          statistics.median(ratios), q(0.25), q(0.75), len(t_app)))
print("RSS at a drawn window: scheduler %d kB (%d-%d), qmlscene %d kB (%d-%d), ratio %.2f (target <= 2)" % (
    statistics.median(r_app), min(r_app), max(r_app), statistics.median(r_qml), min(r_qml), max(r_qml),
    statistics.median(r_app) / statistics.median(r_qml)))
PY
