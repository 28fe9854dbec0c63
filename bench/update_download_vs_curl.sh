#!/usr/bin/env bash
# Update package download benchmark: the updater's own download (the file
# written with its MD5 taken on the way and checked against the feed's)
# against curl and md5sum fetching the same package over HTTPS from the same
# loopback server, as a person would: "curl -o file && md5sum file", or
# "curl | tee file | md5sum".
#
#   bench/update_download_vs_curl.sh [bytes]   (default 200 MiB, and a tenth
#                                               of it; RUNS=10 per side)
#
# Per size, in alternating runs pinned to VELQUOR_BENCH_CPUS (default 4,5):
#  - the download: ours from download() to downloadCompleted, theirs curl's
#    transfer time plus the whole md5sum run (the pipe's download cannot be
#    told from its start-up); throughput of both (median and spread) and
#    the ratio ours/theirs against the target of 1.0;
#  - whole processes, start-up and exit included, against both ways (ours
#    starts a Qt program and reads the system trust store: about 0.1 s);
#  - the peak RSS of each process.
# VELQUOR_BENCH_WRAP runs our timed downloads under a profiler ("perf
# record -g -o FILE"); their figures then say nothing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VELQUOR_BENCH_BUILD_DIR:-$root/build/rel}
size=${1:-209715200}
runs=${RUNS:-10}
# The served body and a tenth of it (the server's /small/).
paths="plain small/plain"
# SMOKE=1: one run of a tenth of 1 MiB; the updater still checks the digest.
[ -z "${SMOKE:-}" ] || { size=${1:-1048576}; runs=1; paths=small/plain; }
target=1.0
for tool in curl md5sum tee hyperfine python3; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-deps)" >&2; exit 1; }
done

. "$root/bench/support/build_tool.sh"
. "$root/bench/support/compare.sh"
. "$root/bench/support/server.sh"
build_bench_tool "$build" http_download ON 2
build_bench_tool "$build" update_download ON 2
server=$build/bench/http_download
ours=$build/bench/update_download
cpus=${VELQUOR_BENCH_CPUS:-4,5}

bench_make_work velquor-update-download-bench
work=$bench_work
bench_start_server "$server" serve "$size"
read -r _ https_port ca <"$work/ports"

curl_get="curl -q -sS --fail --noproxy '*' --cacert $ca"
body=$work/curl.body

# Prints the seconds of one download of ours.
ours_once() {
  local seconds saved
  # shellcheck disable=SC2086
  taskset -c "$cpus" ${VELQUOR_BENCH_WRAP:-} "$ours" "$1" "$2" "$ca" >"$work/ours.log" 2>&1 || true
  read -r _ seconds saved _ <<<"$(grep '^download ' "$work/ours.log")"
  [ "$saved" = "$3" ] || { echo "the updater wrote ${saved:-no} bytes of $3" >&2; cat "$work/ours.log" >&2; return 1; }
  echo "$seconds"
}

# Prints curl's transfer seconds plus the seconds of the md5sum run after it.
theirs_once() {
  local transfer start
  rm -f "$body"
  transfer=$(eval "taskset -c $cpus $curl_get -o $body -w '%{time_total}' $1")
  start=$EPOCHREALTIME
  taskset -c "$cpus" md5sum "$body" >/dev/null
  python3 -c "import sys; print(float(sys.argv[1]) + float(sys.argv[3]) - float(sys.argv[2]))" \
    "$transfer" "$start" "$EPOCHREALTIME"
}

rss() { /usr/bin/time -f "%M" -o "$work/rss" taskset -c "$cpus" "$@" >/dev/null 2>&1 && cat "$work/rss"; }

for path in $paths; do
  url="https://127.0.0.1:$https_port/$path"
  # The digest the feed offers. The updater reports completion only when
  # its file's MD5 matches, and ours_once checks the size it wrote.
  eval "$curl_get -o $body $url"
  bytes=$(stat -c %s "$body")
  md5=$(md5sum "$body" | cut -d' ' -f1)
  figure="$((bytes / 1048576)) MiB"
  [ "$bytes" -ge 1048576 ] || figure="$((bytes / 1024)) KiB"

  for _ in $(seq "$runs"); do
    mine=$(ours_once "$url" "$md5" "$bytes")
    theirs=$(theirs_once "$url")
    echo "$mine $theirs"
  done >"$work/pairs"
  [ -n "${VERBOSE:-}" ] && cat "$work/pairs" >&2
  pair_summary "$figure download" "$bytes" ours "curl+md5sum" "$target" <"$work/pairs"

  # Each side's file is deleted before its run, outside the timing.
  ours_cmd="$ours $url $md5 $ca $work/ours"
  ours_prep="rm -rf $work/ours && mkdir $work/ours"
  compare_sides "$work/sequence.json" "$runs" "$ours_prep" "$ours_cmd" "rm -f $body" \
    "$curl_get -o $body $url && md5sum $body"
  compare_pairs "$work/sequence.json" |
    pair_summary "$figure whole processes" "$bytes" ours "curl && md5sum" "$target"
  compare_sides "$work/pipe.json" "$runs" "$ours_prep" "$ours_cmd" "rm -f $body" \
    "$curl_get $url | tee $body | md5sum"
  compare_pairs "$work/pipe.json" |
    pair_summary "$figure whole processes" "$bytes" ours "curl | tee | md5sum" "$target"

  rm -rf "$body" "$work/ours"
  ours_rss=$(rss "$ours" "$url" "$md5" "$ca")
  curl_rss=$(rss sh -c "$curl_get -o $body $url")
  md5sum_rss=$(rss md5sum "$body")
  echo "$figure peak RSS KiB: ours $ours_rss, curl $curl_rss, md5sum $md5sum_rss;" \
    "ours/curl $(awk -v a="$ours_rss" -v b="$curl_rss" 'BEGIN { printf "%.2f", a / b }') (target <= 2)"
done
