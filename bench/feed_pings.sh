#!/usr/bin/env bash
# How fast the scheduler's window answers a window manager's pings while it
# fetches and refuses an update feed and a message feed that each declare
# 60,000 entities, against qmlscene's trivial window pinged as long, on an
# Xvfb screen.
#
#   bench/feed_pings.sh [tandrel-scheduler]
#       (default build/release/scheduler/tandrel-scheduler, what scripts/run
#        builds; RUNS=10, at least 10; FEED_TIMEOUT=120 seconds for both
#        refusals)
#
# A loopback HTTPS server (Python, certificates made here) serves the two
# feeds at the program's update and message addresses; every other address
# of the "Endpoints" group points at it too and is not found there. Each run
# starts the program with fresh XDG folders and the agreement accepted,
# waits until its window is drawn (bench/support/window_start.sh), and pings
# it one ping after the other's answer (bench/window_ping.cpp, on other
# cores) until both refusals are in its log and once after: the update
# check comes ten seconds after start, the messages' first download half a
# minute after it, so a run takes about 45 s. qmlscene's window is then
# pinged for as long. The sides alternate, pinned to VELQUOR_BENCH_CPUS.
#
# It prints each side's slowest answer of a run and the median answer
# (medians over the runs with p25-p75), the median of the per-run ratios of
# the slowest answers, and the pings per run. The answer time includes the
# pinger's round trip through the X server; qmlscene's shows that floor.
# Target: the scheduler's slowest answer within 1 s. A ping unanswered for
# 30 s (a window stuck in a parser) stops the script, and so does a run
# whose feeds were refused before its window was drawn (a start slower than
# the update check's ten seconds, as a sanitized build's on a busy machine):
# its pings would cover none of that work. SMOKE=1: one run of
# each, pinging each window for a fifth of a second once drawn, without
# waiting for the feeds, which only proves that both were pinged.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
app=${1:-$root/build/release/scheduler/tandrel-scheduler}
runs=${RUNS:-10}
[ -z "${SMOKE:-}" ] || runs=1
[ "$runs" -ge 10 ] || [ -n "${SMOKE:-}" ] || { echo "at least 10 runs per side" >&2; exit 2; }
[ -x "$app" ] || { echo "no program at $app (scripts/run builds it)" >&2; exit 2; }
. "$root/bench/support/window_start.sh"
window_need_tools openssl
export WINDOW_TIMEOUT=${WINDOW_TIMEOUT:-120}
. "$root/bench/support/build_tool.sh"
. "$root/bench/support/compare.sh"
build=${VELQUOR_BENCH_BUILD_DIR:-$root/build/bench}
refused_update='[Manager] xml refused: declares entities'
refused_messages='[MessageCenter] xml refused: declares entities'

# One run of a side: start, wait for the drawn window, ping for the given
# seconds, or with "feeds" until both refusals are in its log, stop. Writes
# the answers in ms, one a line, to the run's file, and sets pinged to the
# seconds the pings took.
once() {
  local title=$1 answers=$2 cache=$3 seconds=$4 home id watch=()
  shift 4
  home=$(window_home "$work")
  window_start "$title" '' "$home" "$cache" "$home/out.log" "$@"
  id=$(xwininfo -name "$title" | awk '/Window id:/ {print $4}')
  if [ "$seconds" = feeds ]; then
    seconds=${FEED_TIMEOUT:-120}
    watch=("$home/out.log" "$refused_update" "$refused_messages")
  fi
  pinging=$EPOCHREALTIME
  if ! taskset -c "$(bench_other_cpus)" "$pinger" "$id" "$seconds" "${watch[@]}" >"$answers"; then
    kill "$window_pid" 2>/dev/null || true
    tail -20 "$home/out.log" >&2
    exit 1
  fi
  pinged=$(python3 -c "import sys; print(float(sys.argv[1]) - float(sys.argv[2]))" "$EPOCHREALTIME" "$pinging")
  kill "$window_pid"; wait "$window_pid" 2>/dev/null || true
  rm -rf "$home"
}

if [ -n "${FEED_PINGS_WORK:-}" ]; then
  work=$FEED_PINGS_WORK
  pinger=$build/bench/window_ping
  # The screen's first client waits for the server to finish starting.
  xwininfo -root >/dev/null
  mkdir -p "$work/cache-app" "$work/cache-qml"
  app_span=feeds
  [ -z "${SMOKE:-}" ] || app_span=0.2
  for i in $(seq "$runs"); do
    once 'Tandrel Scheduler' "$work/app-$i" "$work/cache-app" "$app_span" "$app"
    # As long as the scheduler was pinged.
    once 'qmlscene window' "$work/qml-$i" "$work/cache-qml" "$pinged" env QT_SELECT=qt5 \
      qmlscene "$root/bench/support/qmlscene_window.qml"
  done
  exit 0
fi

build_bench_tool "$build" window_ping OFF 2
work=$(mktemp -d "${TMPDIR:-/tmp}/velquor-feed-pings.XXXXXX")
server_pid=
trap '[ -z "$server_pid" ] || kill "$server_pid" 2>/dev/null || true; window_work_cleanup' EXIT

# A CA of this run and the server's certificate for 127.0.0.1.
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/ca.key" -out "$work/ca.pem" -days 2 \
  -subj /CN=feed-pings-ca -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign \
  2>/dev/null
openssl req -newkey rsa:2048 -nodes -keyout "$work/server.key" -out "$work/server.csr" -subj /CN=127.0.0.1 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' >"$work/server.ext"
openssl x509 -req -in "$work/server.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" -CAcreateserial \
  -out "$work/server.pem" -days 2 -extfile "$work/server.ext" 2>/dev/null

taskset -c "$(bench_other_cpus)" python3 - "$work" >"$work/port" 2>"$work/server.log" <<'PY' &
import http.server, ssl, sys
work = sys.argv[1]
def declaring(root, body):
    return ('<?xml version="1.0"?>\n<!DOCTYPE %s [\n' % root +
            "".join('<!ENTITY e%d "value">\n' % i for i in range(60000)) + "]>\n" + body).encode()
feeds = {
    "/downloadSite/app/appcast/scheduler.xml":
        declaring("rss", '<rss version="2.0"><channel><title>Tandrel</title></channel></rss>'),
    "/messageFeed/": declaring("messages", '<messages><message id="1"/></messages>'),
}
class Feeds(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def do_GET(self):
        body = feeds.get(self.path.split("?")[0], b"")
        self.send_response(200 if body else 404)
        self.send_header("Content-Type", "application/xml")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, form, *args):
        sys.stderr.write(form % args + "\n")
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Feeds)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(work + "/server.pem", work + "/server.key")
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
PY
server_pid=$!
for _ in $(seq 200); do [ -s "$work/port" ] && break; sleep 0.05; done
[ -s "$work/port" ] || { cat "$work/server.log" >&2; echo "the feed server gave no port" >&2; exit 1; }
{
  window_endpoints "https://127.0.0.1:$(cat "$work/port")"
  echo "[Network]"
  echo "extraCaFile=$work/ca.pem"
  echo "[Agreement]"
  echo "eula_v1=true"
} >"$work/settings.conf"

FEED_PINGS_WORK=$work "$root/scripts/lib/with-xvfb" 1920x1080x24 "$0" "$app"

python3 - "$work" "$runs" "${SMOKE:+smoke}" <<'PY'
import statistics, sys
work, runs, smoke = sys.argv[1], int(sys.argv[2]), sys.argv[3]
def q(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(round(p * (len(values) - 1))))]
def side(name):
    answers = []
    for i in range(1, runs + 1):
        run = [float(line) for line in open("%s/%s-%d" % (work, name, i)) if line.strip()]
        if not run:
            sys.exit("%s run %d: no ping answered" % (name, i))
        answers.append(run)
    return answers
app, qml = side("app"), side("qml")
def figures(runs):
    slowest = [max(r) for r in runs]
    medians = [statistics.median(r) for r in runs]
    return slowest, "slowest %.1f ms (p25-p75 %.1f-%.1f), median %.2f ms (p25-p75 %.2f-%.2f), %d pings a run" % (
        statistics.median(slowest), q(slowest, 0.25), q(slowest, 0.75), statistics.median(medians),
        q(medians, 0.25), q(medians, 0.75), statistics.median([len(r) for r in runs]))
app_slowest, app_text = figures(app)
qml_slowest, qml_text = figures(qml)
ratios = [a / b for a, b in zip(app_slowest, qml_slowest)]
what = "once drawn, for a fifth of a second" if smoke else "from its drawn window to both feeds refused and a ping after"
print("pings answered %s: scheduler %s; qmlscene %s; slowest ratio %.2f (p25-p75 %.2f-%.2f), %d runs each" % (
    what, app_text, qml_text, statistics.median(ratios), q(ratios, 0.25), q(ratios, 0.75), runs))
print("target: the scheduler's slowest answer within 1 s: %s" % (
    "met" if statistics.median(app_slowest) <= 1000 else "MISSED"))
PY
