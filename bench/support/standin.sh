# shellcheck shell=bash
# Sourced by the start-up scripts in bench/ (after compare.sh).
#
#   standin_start <instagram-standin> <work folder> [sessions file]
#
# Starts the test kit's site stand-in with the account "erin" on the cores
# bench_other_cpus picks, waits until it listens and sets standin_pid (the
# caller stops it). It leaves work/connect-to and work/ca.pem; with a
# sessions file, the logins it holds stay valid and those made here are
# written there when the stand-in stops.
#
#   standin_settings <work folder>
#
# Prints the program's settings document: every address the stand-in
# serves on it (Instagram's by its name through the connect-to map, the
# map's, which Qt fetches itself, on localhost), the maker's own services
# on a closed loopback port, as a server that cannot be reached (the
# stand-in has none of their answers).
standin_start() {
  local standin=$1 work=$2 sessions=${3:-}
  echo '[{"name": "erin", "password": "s3cret", "kind": "plain", "fullName": "Erin"}]' >"$work/accounts.json"
  [ -x "$standin" ] || { echo "no site stand-in at $standin" >&2; return 1; }
  taskset -c "$(bench_other_cpus)" "$standin" --accounts "$work/accounts.json" --ca-out "$work/ca.pem" \
    --connect-to-out "$work/connect-to" ${sessions:+--sessions "$sessions"} >"$work/standin.log" 2>&1 &
  standin_pid=$!
  python3 - "$work/connect-to" "$standin_pid" <<'PY'
import os, sys, time
path, pid = sys.argv[1], int(sys.argv[2])
deadline = time.monotonic() + 60
while not os.path.exists(path):
    os.kill(pid, 0)  # the stand-in ended: stop
    if time.monotonic() > deadline:
        sys.exit("the stand-in gave no address")
    time.sleep(0.05)
PY
}

standin_settings() {
  local work=$1 connect_to port key
  connect_to=$(cat "$work/connect-to")
  port=${connect_to%%,*}
  port=${port##*:}
  echo "[Endpoints]"
  echo "instagram=https://www.instagram.test"
  # Loading waits for the engine's settings documents.
  echo "internalSettings=https://www.instagram.test/try/settings/internal"
  echo "restrictionSettings=https://www.instagram.test/try/settings/restriction"
  echo "ipGeolocation=https://www.instagram.test/try/ipinfo.json"
  echo "ipGeolocationData=https://www.instagram.test/try/geo.json"
  echo "mapTiles=https://localhost:$port/try/tiles/"
  echo "mapTileProbe=https://localhost:$port/try"
  echo "geocoding=https://localhost:$port"
  echo "places=https://localhost:$port"
  echo "routing=https://localhost:$port/try/route/"
  for key in classificatorsSettings site blogSite downloadSite instagramProfile feedbackSite facebookPage \
      twitterPage youTubeChannel analyticsCollector googleAnalyticsCollector messageFeed feedbackForm \
      promotionFeed; do
    echo "$key=https://127.0.0.1:9/"
  done
  echo "supportMail=mailto:nobody@127.0.0.1"
  echo "analyticsProperty="
  echo
  echo "[Network]"
  echo "connectTo=$connect_to"
  echo "extraCaFile=$work/ca.pem"
}
