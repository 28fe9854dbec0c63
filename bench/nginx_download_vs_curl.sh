#!/usr/bin/env bash
# Download benchmark against a real web server: the transfer driver and curl
# fetching one file from a private nginx on 127.0.0.1 (HTTP and HTTPS with
# the test kit's certificate), each into a file of its own.
#
#   bench/nginx_download_vs_curl.sh [bytes]     (default 200 MiB; RUNS=10 per
#                                                case and side, VERBOSE=1
#                                                prints every run)
#
# The runs alternate (curl, driver, curl, ...), both pinned to
# VELQUOR_BENCH_CPUS (default 4,5), nginx to other cores so that it is never
# the one being measured. Every file written is compared byte for byte with
# the served one before its time counts. Prints per case the throughput of
# both (median and spread), the median of the per-turn ratios driver/curl
# with p25-p75, and whether it reaches 1.0.
# SMOKE=1: one run of 1 MiB, still compared.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VELQUOR_BENCH_BUILD_DIR:-$root/build/rel}
size=${1:-209715200}
runs=${RUNS:-10}
[ -z "${SMOKE:-}" ] || { size=${1:-1048576}; runs=1; }
nginx=${NGINX:-$(command -v nginx || echo /usr/sbin/nginx)}
for tool in curl cmp python3 "$nginx"; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-deps)" >&2; exit 1; }
done

. "$root/bench/support/build_tool.sh"
. "$root/bench/support/compare.sh"
build_bench_tool "$build" http_download ON 2
tool=$build/bench/http_download
cpus=$VELQUOR_BENCH_CPUS

work=$(mktemp -d "${TMPDIR:-/tmp}/velquor-nginx-bench.XXXXXX")
nginx_pid=
cleanup() {
  if [ -n "$nginx_pid" ]; then
    kill "$nginx_pid" 2>/dev/null || true
    wait "$nginx_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

"$tool" certificates "$work"
# The served body: incompressible, the same in every run.
python3 - "$work/site/file" "$size" <<'PY'
import hashlib, os, sys
path, size = sys.argv[1], int(sys.argv[2])
os.makedirs(os.path.dirname(path), exist_ok=True)
with open(path, "wb") as out:
    block, n = b"", 0
    while size > 0:
        block = hashlib.sha512(block + n.to_bytes(8, "little")).digest() * 1024
        out.write(block[:size])
        size -= min(size, len(block))
        n += 1
PY
read -r http_port https_port < <(python3 -c '
import socket
ports = []
for _ in range(2):
    s = socket.socket(); s.bind(("127.0.0.1", 0)); ports.append(s)
print(*[s.getsockname()[1] for s in ports])')

mkdir -p "$work/logs" "$work/temp"
# Started by root, workers run as this script's user: a private temporary
# folder above the site must not hide it from them.
worker_user=
[ "$(id -u)" -eq 0 ] && worker_user="user $(id -un) $(id -gn);"
cat >"$work/nginx.conf" <<EOF
daemon off;
$worker_user
worker_processes 2;
pid $work/nginx.pid;
error_log $work/logs/error.log warn;
events { worker_connections 64; }
http {
  access_log off;
  client_body_temp_path $work/temp/body;
  proxy_temp_path $work/temp/proxy;
  fastcgi_temp_path $work/temp/fastcgi;
  uwsgi_temp_path $work/temp/uwsgi;
  scgi_temp_path $work/temp/scgi;
  default_type application/octet-stream;
  sendfile on;
  tcp_nopush on;
  gzip off;
  server {
    listen 127.0.0.1:$http_port;
    listen 127.0.0.1:$https_port ssl;
    ssl_certificate $work/leaf.pem;
    ssl_certificate_key $work/leaf.key;
    root $work/site;
  }
}
EOF
taskset -c "$(bench_other_cpus)" "$nginx" -p "$work" -c "$work/nginx.conf" -e "$work/logs/error.log" &
nginx_pid=$!
for _ in $(seq 200); do
  curl -q -sS --noproxy '*' -o /dev/null "http://127.0.0.1:$http_port/file" 2>/dev/null && break
  sleep 0.05
done

# Prints curl's transfer seconds, once its file has been checked.
curl_once() {
  local seconds
  rm -f "$work/curl.body"
  seconds=$(taskset -c "$cpus" curl -q -sS --fail --noproxy '*' --cacert "$work/ca.pem" \
    -o "$work/curl.body" -w '%{time_total}' "$1")
  cmp -s "$work/curl.body" "$work/site/file" || { echo "curl's file differs from the served one" >&2; return 1; }
  echo "$seconds"
}

# Prints the driver's transfer seconds, once its file has been checked.
driver_once() {
  local seconds
  rm -f "$work/driver.body"
  read -r seconds _ < <(taskset -c "$cpus" "$tool" fetch "$1" "$work/driver.body" "$work/ca.pem")
  cmp -s "$work/driver.body" "$work/site/file" ||
    { echo "the driver's file differs from the served one" >&2; return 1; }
  echo "$seconds"
}

for case in http https; do
  case $case in
    http) url="http://127.0.0.1:$http_port/file" ;;
    https) url="https://127.0.0.1:$https_port/file" ;;
  esac
  for _ in $(seq "$runs"); do
    theirs=$(curl_once "$url")
    mine=$(driver_once "$url")
    echo "$mine $theirs"
  done >"$work/pairs"
  [ -z "${VERBOSE:-}" ] || cat "$work/pairs" >&2
  pair_summary "nginx $case $((size / 1048576)) MiB" "$size" driver curl 1.0 <"$work/pairs"
done
