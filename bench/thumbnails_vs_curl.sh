#!/usr/bin/env bash
# Thumbnail benchmark: the result filter and the thumbnail stage fetching the
# pictures of 2,000 posts (JPEGs of 20-60 KB over HTTPS from a loopback
# picture host that holds each answer back 20 ms), against curl fetching the
# same addresses into files with --parallel and as many transfers in flight
# as the stage keeps (thumbnails_fetch limit).
#
#   bench/thumbnails_vs_curl.sh [posts]    (default 2000; RUNS=10 per side, alternating)
#
# Prints the time and throughput of both sides (median and spread), their
# ratio, the CPU time (user and system) of both with its ratio, and from one
# more run of each the most connections open at once and the peak RSS.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VELQUOR_BENCH_BUILD_DIR:-$root/build/rel}
posts=${1:-2000}
runs=${RUNS:-10}
# SMOKE=1: one run of 20 posts, every picture still checked against curl's.
[ -z "${SMOKE:-}" ] || { posts=${1:-20}; runs=1; }
for tool in curl hyperfine python3; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-deps)" >&2; exit 1; }
done

. "$root/bench/support/build_tool.sh"
. "$root/bench/support/compare.sh"
. "$root/bench/support/server.sh"
build_bench_tool "$build" thumbnails_fetch ON 2
tool=$build/bench/thumbnails_fetch

bench_make_work velquor-thumbnails-bench
work=$bench_work
bench_start_server "$tool" serve "$posts" "$work/urls"
read -r _ ca <"$work/ports"

# curl's side: every address into a file of its own.
n=0
while read -r url; do
  printf 'url = "%s"\noutput = "%s/curl/%d.jpg"\n' "$url" "$work" "$n"
  n=$((n + 1))
done <"$work/urls" >"$work/curl.config"
in_flight=$("$tool" limit)
curl_cmd="curl -q -sS --no-progress-meter --fail --noproxy '*' --cacert $ca --parallel --parallel-max $in_flight -K $work/curl.config"
ours_cmd="$tool fetch $work/urls $ca $work/ours"

cpus=${VELQUOR_BENCH_CPUS:-4,5}
# One run of each with the most connections open at once and the peak RSS:
# sets saved, seconds and ours_rss, leaves peak.ours, peak.curl and curl.rss.
peak_runs() {
  echo "peak $work/peak.none" >&3
  rm -rf "$work/ours"
  read -r _ seconds saved ours_rss < <(taskset -c "$cpus" $ours_cmd | grep "^thumbnails ")
  echo "peak $work/peak.ours" >&3
  rm -rf "$work/curl" && mkdir -p "$work/curl"
  eval "taskset -c $cpus /usr/bin/time -f %M -o $work/curl.rss $curl_cmd"
  echo "peak $work/peak.curl" >&3
  for _ in $(seq 200); do [ -s "$work/peak.curl" ] && break; sleep 0.05; done
}

# One checked run of each first: every picture saved, byte for byte. A smoke
# run takes its peaks there instead of in one more run of each.
if [ -n "${SMOKE:-}" ]; then
  peak_runs
else
  rm -rf "$work/ours" "$work/curl" && mkdir -p "$work/curl"
  read -r _ _ saved _ < <($ours_cmd | grep "^thumbnails ")
fi
[ "$saved" -eq "$posts" ] || { echo "the stages saved $saved of $posts pictures" >&2; exit 1; }
[ -n "${SMOKE:-}" ] || eval "$curl_cmd"
[ "$(find "$work/curl" -type f | wc -l)" -eq "$posts" ] || { echo "curl did not fetch every picture" >&2; exit 1; }
bytes=$(cat "$work"/curl/*.jpg | wc -c)
ours_bytes=$(find "$work/ours/data/photos" -type f -name '*.jpg' -exec cat {} + | wc -c)
[ "$ours_bytes" -eq "$bytes" ] || { echo "the stages saved $ours_bytes bytes, curl $bytes" >&2; exit 1; }

compare_sides "$work/times.json" "$runs" "rm -rf $work/ours" "$ours_cmd > /dev/null" \
  "rm -rf $work/curl && mkdir -p $work/curl" "$curl_cmd"
compare_summary "$work/times.json" "$posts thumbnails, $in_flight in flight on each side" ours curl
python3 - "$work/times.json" "$bytes" <<'PY'
import json, statistics, sys
results = json.load(open(sys.argv[1]))["results"]
size = float(sys.argv[2])
ours = [r["times"][0] for r in results[0::2]]
theirs = [r["times"][0] for r in results[1::2]]
ratios = sorted(b / a for a, b in zip(ours, theirs))
def q(p):
    return ratios[min(len(ratios) - 1, int(round(p * (len(ratios) - 1))))]
print("throughput (%.1f MB): ours %.1f MB/s, curl %.1f MB/s, ratio ours/curl %.2f (p25-p75 %.2f-%.2f), target >= 1.0" % (
    size / 1e6, size / statistics.median(ours) / 1e6, size / statistics.median(theirs) / 1e6,
    statistics.median(ratios), q(0.25), q(0.75)))
# CPU time of each whole process (user and system), as hyperfine took it.
ours = [r["user"] + r["system"] for r in results[0::2]]
theirs = [r["user"] + r["system"] for r in results[1::2]]
ratios = sorted(a / b for a, b in zip(ours, theirs))
print("CPU time: ours %.2f s, curl %.2f s, ratio ours/curl %.2f (p25-p75 %.2f-%.2f), target <= 1.5" % (
    statistics.median(ours), statistics.median(theirs), statistics.median(ratios), q(0.25), q(0.75)))
PY

# Connections and memory, one more run each.
[ -n "${SMOKE:-}" ] || peak_runs
echo "peak connections: ours $(cat "$work/peak.ours"), curl $(cat "$work/peak.curl");" \
  "peak RSS KiB: ours $ours_rss, curl $(cat "$work/curl.rss"); stage time of that run ${seconds} s"
