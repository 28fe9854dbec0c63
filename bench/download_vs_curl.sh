#!/usr/bin/env bash
# Loopback download benchmark: the transfer driver against curl, fetching the
# same URLs from the same server in the same run, each body written to a file.
#
#   bench/download_vs_curl.sh [bytes]      (default 200 MiB; RUNS=3 per case;
#                                           VERBOSE=1 prints every run)
#
# Prints throughput per case (best of RUNS), the driver/curl ratio, and the
# peak RSS of both for the full body and for a tenth of it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VELQUOR_DOWNLOAD_BENCH_BUILD_DIR:-$root/build/driver-bench}
size=${1:-209715200}
runs=${RUNS:-3}

. "$root/bench/support/build_tool.sh"
build_bench_tool "$build" http_download ON 4
tool=$build/bench/http_download

work=$(mktemp -d "${TMPDIR:-/tmp}/velquor-download-bench.XXXXXX")
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkfifo "$work/control"
"$tool" serve "$size" <"$work/control" >"$work/ports" &
server_pid=$!
exec 3>"$work/control"   # the server runs until this closes
for _ in $(seq 200); do [ -s "$work/ports" ] && break; sleep 0.05; done
read -r http_port https_port ca <"$work/ports"

# Prints "<seconds> <peak RSS KiB>" of one curl download.
curl_once() {
  local url=$1 extra=$2 out
  out=$(/usr/bin/time -f "%M" -o "$work/curl.rss" curl -q -sS --fail --noproxy '*' --cacert "$ca" $extra \
    -o "$work/curl.body" -w '%{time_total}' "$url")
  echo "$out $(cat "$work/curl.rss")"
}

# Prints "<seconds> <peak RSS KiB>" of one driver download.
driver_once() {
  local url=$1 seconds bytes rss
  read -r seconds bytes rss < <("$tool" fetch "$url" "$work/driver.body" "$ca")
  echo "$seconds $rss"
}

best() { sort -n | head -1; }

printf '%-6s %12s %12s %7s %14s %14s %16s\n' case "curl MB/s" "driver MB/s" ratio "curl RSS KiB" "driver RSS KiB" "driver RSS 1/10"
for case in http https gzip; do
  case $case in
    http) base="http://127.0.0.1:$http_port"; path=plain; extra="" ;;
    https) base="https://127.0.0.1:$https_port"; path=plain; extra="" ;;
    gzip) base="http://127.0.0.1:$http_port"; path=gzip; extra="--compressed" ;;
  esac
  curl_runs=() driver_runs=()
  for _ in $(seq "$runs"); do
    curl_runs+=("$(curl_once "$base/$path" "$extra")")
    driver_runs+=("$(driver_once "$base/$path")")
  done
  [ -n "${VERBOSE:-}" ] && printf "curl %s / driver %s\n" "${curl_runs[*]}" "${driver_runs[*]}" >&2
  if ! cmp -s "$work/curl.body" "$work/driver.body"; then
    echo "$case: the driver's file differs from curl's" >&2
    exit 1
  fi
  curl_time=$(printf '%s\n' "${curl_runs[@]}" | awk '{print $1}' | best)
  driver_time=$(printf '%s\n' "${driver_runs[@]}" | awk '{print $1}' | best)
  curl_rss=$(printf '%s\n' "${curl_runs[@]}" | awk '{print $2}' | sort -n | tail -1)
  driver_rss=$(printf '%s\n' "${driver_runs[@]}" | awk '{print $2}' | sort -n | tail -1)
  bytes=$(stat -c %s "$work/driver.body")
  small_rss=$(driver_once "$base/small/$path" | awk '{print $2}')
  awk -v c="$case" -v b="$bytes" -v ct="$curl_time" -v dt="$driver_time" -v cr="$curl_rss" -v dr="$driver_rss" \
    -v sr="$small_rss" 'BEGIN { printf "%-6s %12.1f %12.1f %7.2f %14d %14d %16d\n", c, b/ct/1e6, b/dt/1e6, ct/dt, cr, dr, sr }'
done
