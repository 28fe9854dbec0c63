#!/usr/bin/env bash
# Loopback upload benchmark: the post worker's photo upload request sent by an
# account performer against curl --data-binary with the same headers, both to
# the same HTTPS server in the same run: nginx (its echo module reads the
# whole body before it answers), or the site stand-in with SERVER=standin.
# The stand-in takes about one core per upload and caps both clients, so
# nginx is the default.
#
# Both sides do what the post worker does: the start page first (untimed),
# then the upload on a connection of its own that resumes the start page's
# TLS session (curl: both requests in one call, the first closing its
# connection). A full handshake for both would time a start that a
# person's upload never makes. The timed part is the upload with its
# connection and abbreviated handshake. nginx logs whether each upload's
# session was resumed and how many requests its connection had carried, and
# every run is checked there (a full handshake or a reused connection stops
# the run).
#
#   bench/upload_vs_curl.sh [bytes]      (default 25 MiB; RUNS=10 per side, alternating)
#
# Prints both throughputs (median and spread), the engine/curl ratio, and the
# peak RSS of both sides with the engine's ratio to the body size. Both
# clients run pinned to VELQUOR_BENCH_CPUS (default 4,5), the servers to
# other cores (VELQUOR_BENCH_SERVER_CPUS, default the first two allowed cores
# that are not the clients'), so that the server never takes a client's
# core. nginx logs each upload's status and body length, and every run is
# checked there: answered 200 with the whole body read. VELQUOR_BENCH_WRAP
# runs the engine's side under a profiler ("perf record -g -o FILE",
# "heaptrack -o FILE"); its figures then say nothing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VELQUOR_BENCH_BUILD_DIR:-$root/build/rel}
size=${1:-26214400}
runs=${RUNS:-10}
# SMOKE=1: one run of 1 MiB.
[ -z "${SMOKE:-}" ] || { size=${1:-1048576}; runs=1; }

. "$root/bench/support/build_tool.sh"
. "$root/bench/support/compare.sh"
build_bench_tool "$build" engine_upload ON "${JOBS:-2}"
tool=$build/bench/engine_upload
if [ -z "${VELQUOR_BENCH_SERVER_CPUS:-}" ]; then
  VELQUOR_BENCH_SERVER_CPUS=$(bench_other_cpus)
fi
server_cpus=$VELQUOR_BENCH_SERVER_CPUS

work=$(mktemp -d "${TMPDIR:-/tmp}/velquor-upload-bench.XXXXXX")
server_pid=
nginx_pid=
cleanup() {
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null || true
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkfifo "$work/control"
# Its certificates' folder inside the work folder: a killed server leaves
# nothing behind.
TMPDIR=$work taskset -c "$server_cpus" "$tool" serve <"$work/control" >"$work/ports" &
server_pid=$!
exec 3>"$work/control"   # the stand-in runs until this closes
for _ in $(seq 200); do [ -s "$work/ports" ] && break; sleep 0.05; done
read -r host connect ca session certificate key <"$work/ports"

# nginx under the site's name with the stand-in's certificate: the start page
# sets the CSRF cookie, the upload route reads the body and answers as the
# site does. It runs on cores other than the clients'.
if [ "${SERVER:-nginx}" = nginx ]; then
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  mkdir -p "$work/nginx"
  user_line=; [ "$(id -u)" -eq 0 ] && user_line="user root;"
  cat >"$work/nginx.conf" <<EOF_CONF
load_module /usr/lib/nginx/modules/ngx_http_echo_module.so;
$user_line
daemon off;
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log warn;
events { worker_connections 64; }
http {
  access_log off;
  log_format upload '\$status \$content_length \$request_length \$ssl_session_reused \$connection_requests';
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  server {
    listen 127.0.0.1:$port ssl;
    ssl_certificate $certificate;
    ssl_certificate_key $key;
    # curl's OpenSSL client resumes by session id only (it turns tickets
    # off), the engine by ticket: both resume, as against the real site.
    ssl_session_cache shared:bench:1m;
    client_max_body_size 256m;
    client_body_buffer_size $((size + 65536));
    location = / {
      add_header Set-Cookie "csrftoken=benchtoken; Path=/";
      return 200 "ok";
    }
    location /rupload_igphoto/ {
      access_log $work/nginx/uploads.log upload;
      echo_read_request_body;
      default_type application/json;
      echo -n '{"status":"ok","upload_id":"1700000000000"}';
    }
  }
}
EOF_CONF
  taskset -c "$server_cpus" nginx -c "$work/nginx.conf" -e "$work/nginx/error.log" &
  nginx_pid=$!
  for _ in $(seq 200); do
    curl -s --cacert "$ca" --connect-to "$host:443:127.0.0.1:$port" -o /dev/null "https://$host/" && break
    sleep 0.05
  done
  connect=127.0.0.1:$port
fi
head -c "$size" /dev/urandom >"$work/body"

# Prints "<seconds> <peak RSS KiB>" of one curl upload (the time of the
# upload's transfer only; the RSS of the whole call).
curl_once() {
  local id=1700000000000 agent seconds
  agent='Mozilla/5.0 (iPhone; CPU iPhone OS 11_0 like Mac OS X) AppleWebKit/604.1.38 (KHTML, like Gecko) Version/11.0 Mobile/15A372 Safari/604.1'
  seconds=$(taskset -c "${VELQUOR_BENCH_CPUS:-4,5}" /usr/bin/time -f "%M" -o "$work/curl.rss" curl -q -sS \
    --fail --noproxy '*' --cacert "$ca" --connect-to "$host:443:$connect" -o /dev/null -H 'Connection: close' \
    -b "mid=bench; sessionid=$session" -H "user-agent: $agent" "https://$host/" \
    --next --fail --noproxy '*' --cacert "$ca" \
    --connect-to "$host:443:$connect" -o "$work/curl.reply" -w '%{time_total}' \
    -H 'Expect:' -H 'accept-encoding: gzip, deflate, br' -H 'accept-language: en-US,en;q=0.9' \
    -H 'cache-control: no-cache' -H 'content-type: image/jpeg' -H 'offset: 0' \
    -H "origin: https://$host" -H 'pragma: no-cache' -H "referer: https://$host/create/details/" \
    -H "user-agent: $agent" -H 'x-csrftoken: benchtoken' -H "x-entity-length: $size" \
    -H "x-entity-name: fb_uploader_$id" -H 'x-ig-app-id: 1217981644879628' -H 'x-instagram-ajax: 1' \
    -H "x-instagram-rupload-params: {\"media_type\":1,\"upload_id\":$id,\"upload_media_height\":1350,\"upload_media_width\":1080}" \
    -H 'x-requested-with: XMLHttpRequest' -b "csrftoken=benchtoken; mid=bench; sessionid=$session" \
    --data-binary @"$work/body" "https://$host/rupload_igphoto/fb_uploader_$id")
  grep -q '"status":"ok"' "$work/curl.reply" || { echo "curl upload refused: $(head -c 200 "$work/curl.reply")" >&2; exit 1; }
  echo "$seconds $(cat "$work/curl.rss")"
}

# Prints "<seconds> <peak RSS KiB>" of one engine upload.
engine_once() {
  # shellcheck disable=SC2086
  taskset -c "${VELQUOR_BENCH_CPUS:-4,5}" ${VELQUOR_BENCH_WRAP:-} "$tool" send "$connect" "$ca" "$session" "$size" |
    awk '$1 == "upload" { print $2, $3 }'
}

# The server's own record of the last upload: answered 200 after reading a
# body of exactly the size sent (the request's length counts its header
# too), the first request of its connection, its TLS session resumed ("r").
uploads=0
check_server() {
  [ "${SERVER:-nginx}" = nginx ] || return 0
  local status length total reused requests
  uploads=$((uploads + 1))
  [ "$(wc -l <"$work/nginx/uploads.log")" -eq "$uploads" ] ||
    { echo "$1: nginx logged $(wc -l <"$work/nginx/uploads.log") uploads, expected $uploads" >&2; exit 1; }
  read -r status length total reused requests < <(tail -1 "$work/nginx/uploads.log")
  [ "$status" = 200 ] && [ "$length" = "$size" ] && [ "$total" -gt "$size" ] ||
    { echo "$1: nginx answered $status to a body of $length bytes ($total with the header), sent $size" >&2; exit 1; }
  [ "$reused" = r ] && [ "$requests" = 1 ] ||
    { echo "$1: the upload was request $requests of its connection, session reused \"$reused\"" >&2; exit 1; }
}

curl_runs=() engine_runs=()
for _ in $(seq "$runs"); do
  curl_runs+=("$(curl_once)")
  check_server curl
  engine_runs+=("$(engine_once)")
  check_server engine
done
for r in "${engine_runs[@]}"; do [ -n "$r" ] || { echo "the engine's upload failed" >&2; exit 1; }; done
for ((i = 0; i < runs; i++)); do
  echo "${engine_runs[i]%% *} ${curl_runs[i]%% *}"
done | pair_summary upload "$size" engine curl
[ "${SERVER:-nginx}" != nginx ] ||
  echo "  both sides, each upload: a new connection resuming the start page's TLS session (nginx's log)"
curl_rss=$(printf '%s\n' "${curl_runs[@]}" | awk '{print $2}' | sort -n | tail -1)
engine_rss=$(printf '%s\n' "${engine_runs[@]}" | awk '{print $2}' | sort -n | tail -1)
awk -v b="$size" -v cr="$curl_rss" -v er="$engine_rss" \
  'BEGIN { printf "peak RSS: curl %d KiB (%.2f x body), engine %d KiB (%.2f x body)\n", cr, cr*1024/b, er, er*1024/b }'
