#!/usr/bin/env bash
# Photo preparation benchmark: ImageTransformWorker::ApplyTransform (EXIF
# orientation 6, automatic crop, rotation by 90) against the same three
# jpegtran passes, on generated 12 and 24 MP photos.
#
#   bench/jpeg_prepare_vs_jpegtran.sh        (RUNS=10 by default: runs per side, alternating)
#
# Prints the time of both (median and spread), the ratio, the peak RSS of
# both and whether the outputs are byte-identical. The crop jpegtran is given
# is worked out before the timing, with the code ours runs inside its own:
# jpegtran's side is only its three passes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VELQUOR_BENCH_BUILD_DIR:-$root/build/rel}
runs=${RUNS:-10}
cases=("12MP 4000 3000" "24MP 6000 4000")
# SMOKE=1: one run of a small photo, whose output must match jpegtran's.
[ -z "${SMOKE:-}" ] || { runs=1; cases=("smoke 640 480"); }
for tool in cjpeg jpegtran exiftool hyperfine python3; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-deps)" >&2; exit 1; }
done

. "$root/bench/support/build_tool.sh"
. "$root/bench/support/compare.sh"
. "$root/bench/support/photo.sh"
build_bench_tool "$build" jpeg_prepare OFF 2
tool=$build/bench/jpeg_prepare

work=$(mktemp -d "${TMPDIR:-/tmp}/velquor-jpeg-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

peak_rss() { /usr/bin/time -f "%M" -o "$work/rss" "$@" >/dev/null; cat "$work/rss"; }

for case in "${cases[@]}"; do
  read -r name width height <<<"$case"
  photo=$work/$name.jpg
  make_photo "$width" "$height" "$photo" "$work"
  exiftool -q -q -overwrite_original -n -Orientation=6 "$photo"
  # The crop of the upright photo, as ApplyTransform computes it.
  crop=$("$tool" crop "$photo")
  ours="$tool prepare $photo $work/ours.jpg"
  theirs="jpegtran -copy none -trim -rotate 90 -outfile $work/p1.jpg $photo && \
jpegtran -copy none -trim -crop $crop -outfile $work/p2.jpg $work/p1.jpg && \
jpegtran -copy none -trim -rotate 90 -outfile $work/theirs.jpg $work/p2.jpg"
  compare_sides "$work/$name.json" "$runs" "" "$ours" "" "$theirs"
  compare_summary "$work/$name.json" "$name" ours jpegtran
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
  echo "$name peak RSS: ours $ours_rss KiB, jpegtran $theirs_rss KiB, ratio" \
    "$(awk -v a="$ours_rss" -v b="$theirs_rss" 'BEGIN { printf "%.2f", a / b }'); byte-identical: $same"
done
