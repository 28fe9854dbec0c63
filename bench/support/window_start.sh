# shellcheck shell=bash
# Sourced by the benchmarks in bench/ that start a program's window on an
# Xvfb screen (after compare.sh).
#
#   window_need_tools [tool...]
#
# Stops the script when a tool of the window benchmarks (Xvfb, xwininfo,
# xwd, qmlscene, taskset, python3) or one named is not installed.
#
#   window_home <work folder> [data folder]
#
# Makes a fresh home in the work folder and prints its path: a runtime
# folder of mode 0700 and the program's settings (work/settings.conf); with
# a data folder as bench/startup_data.sh keeps it, its credentials' key and
# a fresh copy of its data at that folder's data, where its stored picture
# paths point (bench/support/kept_data.sh, sourced before, with its
# kept_data_save done): home/data then links there.
#
#   window_start <title> <rectangle> <home> <cache folder> <output file> <command...>
#
# Starts the command in that home (XDG_CACHE_HOME the cache folder, no
# session bus), pinned to VELQUOR_BENCH_CPUS, and waits on other cores until
# its 1024x650 window of that title is drawn and, with a rectangle of it
# ("X,Y,W,H"; empty for none), until what is drawn there has settled
# (bench/support/drawn_window.py). Sets window_pid and window_seconds (from
# exec to that frame). A window not drawn within WINDOW_TIMEOUT seconds
# stops the script, with the last lines of the program's output.
#
#   window_endpoints <base URL>
#
# Prints the settings' "Endpoints" group with every address at
# <base URL>/<key>/, as the tests point them at their loopback server.
#
#   window_work_cleanup
#
# The outer call's end (a trap on EXIT): the site stand-in of standin_pid
# stopped, the kept data of $folder put back from $work, $work removed.
window_work_cleanup() {
  if [ -n "${standin_pid:-}" ]; then kill "$standin_pid" 2>/dev/null || true; wait "$standin_pid" 2>/dev/null || true; fi
  [ ! -d "$work/kept-data" ] || kept_data_fresh "$folder" "$work"
  rm -rf "$work"
}

window_need_tools() {
  local tool
  for tool in Xvfb xwininfo xwd qmlscene taskset python3 "$@"; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/install-deps)" >&2; exit 2; }
  done
}

window_endpoints() {
  local base=$1 key
  echo "[Endpoints]"
  for key in instagram ipGeolocation ipGeolocationData internalSettings restrictionSettings \
      classificatorsSettings site blogSite downloadSite instagramProfile feedbackSite facebookPage \
      twitterPage youTubeChannel analyticsCollector googleAnalyticsCollector messageFeed feedbackForm \
      promotionFeed mapTiles mapTileProbe geocoding places routing; do
    echo "$key=$base/$key/"
  done
  echo "supportMail=mailto:nobody@127.0.0.1"
  echo "analyticsProperty="
}

window_home() {
  local work=$1 folder=${2:-} home
  home=$(mktemp -d "$work/home.XXXXXX")
  mkdir -m 700 "$home/runtime"
  mkdir -p "$home/config/Velquor LLC"
  cp "$work/settings.conf" "$home/config/Velquor LLC/Tandrel Scheduler.conf"
  if [ -n "$folder" ]; then
    install -m 600 "$folder/accountsKey" "$home/config/Velquor LLC/Tandrel Scheduler.accountsKey"
    kept_data_fresh "$folder" "$work"
    ln -s "$folder/data" "$home/data"
  else
    mkdir "$home/data"
  fi
  echo "$home"
}

window_start() {
  local title=$1 rectangle=$2 home=$3 cache=$4 output=$5 start root data
  shift 5
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
  # The kept data by its own path, the one its rows name.
  data=$(readlink -f "$home/data")
  start=$EPOCHREALTIME
  XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$data XDG_CACHE_HOME=$cache XDG_RUNTIME_DIR=$home/runtime \
    DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent taskset -c "$VELQUOR_BENCH_CPUS" "$@" >"$output" 2>&1 &
  window_pid=$!
  # shellcheck disable=SC2086 # no rectangle: no argument
  if ! window_seconds=$(taskset -c "$(bench_other_cpus)" python3 "$root/bench/support/drawn_window.py" \
      "$title" 1024x650 "$start" "$window_pid" "$WINDOW_TIMEOUT" $rectangle); then
    kill "$window_pid" 2>/dev/null || true
    tail -20 "$output" >&2
    exit 1
  fi
}
