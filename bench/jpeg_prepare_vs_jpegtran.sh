#!/usr/bin/env bash
# Photo preparation benchmark: ImageTransformWorker::ApplyTransform (EXIF
# orientation 6, automatic crop, rotation by 90) against the same three
# jpegtran passes, on generated 12 and 24 MP photos.
#
#   bench/jpeg_prepare_vs_jpegtran.sh        (RUNS=1 by default, as hyperfine --runs)
#
# Prints the time of both (hyperfine), the ratio, the peak RSS of both and
# whether the outputs are byte-identical.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VELQUOR_JPEG_BENCH_BUILD_DIR:-$root/build/jpeg-bench}
runs=${RUNS:-1}
for tool in cjpeg jpegtran exiftool hyperfine python3; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-deps)" >&2; exit 1; }
done

. "$root/bench/support/build_tool.sh"
build_bench_tool "$build" jpeg_prepare OFF 4
tool=$build/bench/jpeg_prepare

work=$(mktemp -d "${TMPDIR:-/tmp}/velquor-jpeg-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# A photo-like picture: gradients with grain, so the JPEG has a realistic size.
make_photo() {
  local width=$1 height=$2 out=$3
  python3 - "$width" "$height" "$work/photo.ppm" <<'PY'
import random, sys
w, h, path = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
random.seed(1)
grain = bytes(random.randrange(0, 24) for _ in range(w * 3 + 4096))
with open(path, "wb") as f:
    f.write(b"P6 %d %d 255\n" % (w, h))
    ramp = bytes((x * 255 // w) for x in range(w) for _ in range(3))
    for y in range(h):
        off = (y * 131) % 4096
        row = bytes((a + b + (y * 255 // h)) & 255 for a, b in zip(ramp, grain[off:off + w * 3]))
        f.write(row)
PY
  cjpeg -quality 92 -sample 2x2 -outfile "$out" "$work/photo.ppm"
  exiftool -q -q -overwrite_original -n -Orientation=6 "$out"
}

peak_rss() { /usr/bin/time -f "%M" -o "$work/rss" "$@" >/dev/null; cat "$work/rss"; }

printf '%-6s %9s %9s %6s %9s %9s %6s %12s %12s %6s %9s\n' photo "ours ms" "jt ms" ratio "ours cpu" "jt cpu" ratio \
  "ours KiB" "jt KiB" ratio identical
for case in "12MP 4000 3000" "24MP 6000 4000"; do
  read -r name width height <<<"$case"
  photo=$work/$name.jpg
  make_photo "$width" "$height" "$photo"
  # The crop of the upright photo, as ApplyTransform computes it.
  crop=$("$tool" crop "$photo")
  ours="$tool prepare $photo $work/ours.jpg"
  theirs="jpegtran -copy none -trim -rotate 90 -outfile $work/p1.jpg $photo && \
jpegtran -copy none -trim -crop $crop -outfile $work/p2.jpg $work/p1.jpg && \
jpegtran -copy none -trim -rotate 90 -outfile $work/theirs.jpg $work/p2.jpg"
  # Wall time and the CPU time (user + system), which a busy machine disturbs less.
  times() {
    python3 -c 'import json,sys; r=json.load(open(sys.argv[1]))["results"][0]; print(r["mean"], r["user"] + r["system"])' \
      "$work/times.json"
  }
  hyperfine --runs "$runs" --warmup 1 --export-json "$work/times.json" "$ours" >/dev/null
  read -r ours_s ours_cpu < <(times)
  hyperfine --runs "$runs" --warmup 1 --export-json "$work/times.json" "$theirs" >/dev/null
  read -r theirs_s theirs_cpu < <(times)
  ours_rss=$(peak_rss "$tool" prepare "$photo" "$work/ours.jpg")
  # The largest of the three passes: they run one after another.
  theirs_rss=0
  for pass in "-rotate 90 -outfile $work/p1.jpg $photo" "-crop $crop -outfile $work/p2.jpg $work/p1.jpg" \
              "-rotate 90 -outfile $work/theirs.jpg $work/p2.jpg"; do
    # shellcheck disable=SC2086
    rss=$(peak_rss jpegtran -copy none -trim $pass)
    [ "$rss" -gt "$theirs_rss" ] && theirs_rss=$rss
  done
  same=no
  cmp -s "$work/ours.jpg" "$work/theirs.jpg" && same=yes
  python3 - "$name" "$ours_s" "$theirs_s" "$ours_cpu" "$theirs_cpu" "$ours_rss" "$theirs_rss" "$same" <<'PY'
import sys
name, ours, theirs, ours_cpu, theirs_cpu, ours_rss, theirs_rss, same = sys.argv[1:]
ours, theirs, ours_cpu, theirs_cpu = (float(v) * 1000 for v in (ours, theirs, ours_cpu, theirs_cpu))
print("%-6s %9.0f %9.0f %6.2f %9.0f %9.0f %6.2f %12s %12s %6.2f %9s" % (name, ours, theirs, ours / theirs,
      ours_cpu, theirs_cpu, ours_cpu / theirs_cpu, ours_rss, theirs_rss, int(ours_rss) / int(theirs_rss), same))
PY
done
