#!/usr/bin/env bash
# Start-up of the scheduler against qmlscene on an Xvfb screen: from exec to
# the main window shown on screen, and the resident memory at that moment.
# qmlscene opens a 1024x650 window with Qt Quick Controls 2: "velquor.gui"
# cannot be imported there, its Theme singleton needs the native module
# "velquor.base", which only the program registers.
#
#   bench/startup.sh [tandrel-scheduler]   (default build/release/scheduler/tandrel-scheduler,
#                                           what scripts/run builds; RUNS=10)
#
# Each run starts the program with fresh XDG folders, waits until its window
# is viewable (xwininfo), reads VmRSS, and ends it. Both sides alternate in
# one hyperfine call (bench/support/compare.sh), pinned to VELQUOR_BENCH_CPUS; it prints the medians
# and the median RSS of each. Targets: time <= 3x qmlscene, RSS <= 2.5x.
# A window that does not show within WINDOW_TIMEOUT seconds (default 60)
# stops the run. SMOKE=1: one run of each.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
app=${1:-$root/build/release/scheduler/tandrel-scheduler}
runs=${RUNS:-10}
[ -z "${SMOKE:-}" ] || runs=1
export WINDOW_TIMEOUT=${WINDOW_TIMEOUT:-60}
[ -x "$app" ] || { echo "no program at $app (scripts/run builds it)" >&2; exit 2; }
for tool in hyperfine xvfb-run xwininfo qmlscene taskset; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/install-deps)" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/velquor-startup-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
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
}
QML

# One run: start, wait for the titled window to be viewable, record VmRSS, stop.
cat >"$work/once.sh" <<'ONCE'
#!/usr/bin/env bash
set -euo pipefail
title=$1 rss=$2
shift 2
home=$(mktemp -d)
mkdir -m 700 "$home/runtime"
XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_RUNTIME_DIR=$home/runtime \
  DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent "$@" >/dev/null 2>&1 &
pid=$!
deadline=$((SECONDS + WINDOW_TIMEOUT))
until xwininfo -root -tree 2>/dev/null | grep -qE "\"$title\": \(.*\) +1024x650"; do
  kill -0 "$pid" 2>/dev/null || { echo "program ended early" >&2; exit 1; }
  [ "$SECONDS" -lt "$deadline" ] || { kill "$pid"; echo "no \"$title\" window in $WINDOW_TIMEOUT s" >&2; exit 1; }
done
awk '/VmRSS/ {print $2}' "/proc/$pid/status" >>"$rss"
kill "$pid"; wait "$pid" 2>/dev/null || true
rm -rf "$home"
ONCE
chmod +x "$work/once.sh"

cat >"$work/run.sh" <<RUN
#!/usr/bin/env bash
set -euo pipefail
. "$root/bench/support/compare.sh"
compare_sides "$work/times.json" $runs true "$work/once.sh 'Tandrel Scheduler' $work/rss-app $app" \\
  true "$work/once.sh 'qmlscene window' $work/rss-qml env QT_SELECT=qt5 qmlscene $work/window.qml"
RUN
chmod +x "$work/run.sh"
xvfb-run -a -s "-screen 0 1920x1080x24" "$work/run.sh"

median() { sort -n "$1" | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
. "$root/bench/support/compare.sh"
compare_summary "$work/times.json" "time to window (target <= 3)" scheduler qmlscene
rss_app=$(median "$work/rss-app")
rss_qml=$(median "$work/rss-qml")
echo "RSS at window: scheduler $rss_app kB, qmlscene $rss_qml kB, ratio $(awk -v a="$rss_app" -v b="$rss_qml" 'BEGIN {printf "%.2f", a / b}') (target <= 2.5)"
