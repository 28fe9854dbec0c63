#!/usr/bin/env bash
# Loopback upload benchmark: the post worker's photo upload request sent by an
# account performer against curl --data-binary with the same headers, both to
# the site stand-in over HTTPS in the same run.
#
#   bench/upload_vs_curl.sh [bytes]      (default 25 MiB; RUNS=1 per side)
#
# Prints both throughputs (best of RUNS), the engine/curl ratio, and the peak
# RSS of both sides with the engine's ratio to the body size.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VELQUOR_UPLOAD_BENCH_BUILD_DIR:-$root/build/upload-bench}
size=${1:-26214400}
runs=${RUNS:-1}

. "$root/bench/support/build_tool.sh"
build_bench_tool "$build" engine_upload ON "${JOBS:-2}"
tool=$build/bench/engine_upload

work=$(mktemp -d "${TMPDIR:-/tmp}/velquor-upload-bench.XXXXXX")
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkfifo "$work/control"
"$tool" serve <"$work/control" >"$work/ports" &
server_pid=$!
exec 3>"$work/control"   # the stand-in runs until this closes
for _ in $(seq 200); do [ -s "$work/ports" ] && break; sleep 0.05; done
read -r host connect ca session <"$work/ports"
head -c "$size" /dev/urandom >"$work/body"

# Prints "<seconds> <peak RSS KiB>" of one curl upload.
curl_once() {
  local id=1700000000000 agent seconds
  agent='Mozilla/5.0 (iPhone; CPU iPhone OS 11_0 like Mac OS X) AppleWebKit/604.1.38 (KHTML, like Gecko) Version/11.0 Mobile/15A372 Safari/604.1'
  seconds=$(/usr/bin/time -f "%M" -o "$work/curl.rss" curl -q -sS --fail --noproxy '*' --cacert "$ca" \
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
  "$tool" send "$connect" "$ca" "$session" "$size" | awk '$1 == "upload" { print $2, $3 }'
}

curl_runs=() engine_runs=()
for _ in $(seq "$runs"); do
  curl_runs+=("$(curl_once)")
  engine_runs+=("$(engine_once)")
done
[ -n "${engine_runs[0]}" ] || { echo "the engine's upload failed" >&2; exit 1; }
curl_time=$(printf '%s\n' "${curl_runs[@]}" | awk '{print $1}' | sort -n | head -1)
engine_time=$(printf '%s\n' "${engine_runs[@]}" | awk '{print $1}' | sort -n | head -1)
curl_rss=$(printf '%s\n' "${curl_runs[@]}" | awk '{print $2}' | sort -n | tail -1)
engine_rss=$(printf '%s\n' "${engine_runs[@]}" | awk '{print $2}' | sort -n | tail -1)
printf '%12s %12s %7s %14s %14s %12s\n' "curl MB/s" "engine MB/s" ratio "curl RSS KiB" "engine RSS KiB" "RSS / body"
awk -v b="$size" -v ct="$curl_time" -v et="$engine_time" -v cr="$curl_rss" -v er="$engine_rss" \
  'BEGIN { printf "%12.1f %12.1f %7.2f %14d %14d %12.2f\n", b/ct/1e6, b/et/1e6, ct/et, cr, er, er*1024/b }'
