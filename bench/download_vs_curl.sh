#!/usr/bin/env bash
# Loopback download benchmark: the transfer driver against curl, fetching the
# same URLs from the same server in the same run, each body written to a file.
#
#   bench/download_vs_curl.sh [bytes]      (default 200 MiB; RUNS=10 per case,
#                                           VERBOSE=1 prints every run)
#
# Prints throughput per case (median and spread of the alternating runs), the
# driver/curl ratio, and the peak RSS of both for the full body and for a
# tenth of it. Both clients run pinned to VELQUOR_BENCH_CPUS (default 4,5).
# SMOKE=1: one run of 1 MiB, still checked against curl's file.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VELQUOR_BENCH_BUILD_DIR:-$root/build/rel}
size=${1:-209715200}
runs=${RUNS:-10}
[ -z "${SMOKE:-}" ] || { size=${1:-1048576}; runs=1; }

. "$root/bench/support/build_tool.sh"
. "$root/bench/support/compare.sh"
. "$root/bench/support/server.sh"
build_bench_tool "$build" http_download ON 2
tool=$build/bench/http_download

bench_make_work velquor-download-bench
work=$bench_work
bench_start_server "$tool" serve "$size"
read -r http_port https_port ca <"$work/ports"

# Prints "<seconds> <peak RSS KiB>" of one curl download.
curl_once() {
  local url=$1 extra=$2 out
  out=$(taskset -c "${VELQUOR_BENCH_CPUS:-4,5}" /usr/bin/time -f "%M" -o "$work/curl.rss" curl -q -sS --fail --noproxy '*' --cacert "$ca" $extra \
    -o "$work/curl.body" -w '%{time_total}' "$url")
  echo "$out $(cat "$work/curl.rss")"
}

# Prints "<seconds> <peak RSS KiB>" of one driver download.
driver_once() {
  local url=$1 seconds bytes rss
  read -r seconds bytes rss < <(taskset -c "${VELQUOR_BENCH_CPUS:-4,5}" "$tool" fetch "$url" "$work/driver.body" "$ca")
  echo "$seconds $rss"
}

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
  bytes=$(stat -c %s "$work/driver.body")
  for ((i = 0; i < runs; i++)); do
    echo "${driver_runs[i]%% *} ${curl_runs[i]%% *}"
  done | pair_summary "$case" "$bytes" driver curl
  curl_rss=$(printf '%s\n' "${curl_runs[@]}" | awk '{print $2}' | sort -n | tail -1)
  driver_rss=$(printf '%s\n' "${driver_runs[@]}" | awk '{print $2}' | sort -n | tail -1)
  small_rss=$(driver_once "$base/small/$path" | awk '{print $2}')
  echo "$case peak RSS KiB: curl $curl_rss, driver $driver_rss, driver for a tenth $small_rss"
done
