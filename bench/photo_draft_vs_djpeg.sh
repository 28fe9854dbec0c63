#!/usr/bin/env bash
# Photo draft benchmark: one photo through a draft (decode, check, the JPEG
# bytes the engine gets) against `djpeg | cjpeg` on the same 12 and 24 MP
# photos, as whole programs and per photo inside one process; the peak RSS
# of 30 drafts of each; the caption check per keystroke against
# QRegularExpression.
#
#   bench/photo_draft_vs_djpeg.sh        (RUNS=10 by default: runs per side, alternating)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VELQUOR_BENCH_BUILD_DIR:-$root/build/rel}
runs=${RUNS:-10}
cases=("12MP 4000 3000" "24MP 6000 4000")
drafts=30
# SMOKE=1: one run of a small photo and 3 drafts.
[ -z "${SMOKE:-}" ] || { runs=1; cases=("smoke 640 480"); drafts=3; }
for tool in cjpeg djpeg hyperfine python3; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-deps)" >&2; exit 1; }
done

. "$root/bench/support/build_tool.sh"
. "$root/bench/support/compare.sh"
. "$root/bench/support/photo.sh"
build_bench_tool "$build" photo_draft_bench OFF 2
tool=$build/bench/photo_draft_bench

work=$(mktemp -d "${TMPDIR:-/tmp}/velquor-draft-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

for case in "${cases[@]}"; do
  read -r name width height <<<"$case"
  photo=$work/$name.jpg
  make_photo "$width" "$height" "$photo" "$work"
  ours="QT_QPA_PLATFORM=offscreen $tool draft $photo $work/ours.jpg"
  # Qt writes at quality 75: the same for cjpeg.
  theirs="djpeg $photo | cjpeg -quality 75 -outfile $work/theirs.jpg"
  compare_sides "$work/$name.json" "$runs" "" "$ours" "" "$theirs"
  compare_summary "$work/$name.json" "$name" draft "djpeg|cjpeg"
  # The same without the program's start, which a photo taken in the GUI
  # does not pay: both sides in turns from one process.
  taskset -c "${VELQUOR_BENCH_CPUS:-4,5}" env QT_QPA_PLATFORM=offscreen "$tool" pairs "$photo" "$work/pairs.jpg" "$runs"
  python3 - "$work/ours.jpg" "$work/theirs.jpg" <<'PY'
import os, sys
sizes = [os.path.getsize(p) for p in sys.argv[1:]]
assert all(s > 0 for s in sizes), "no output"
print("  outputs: draft %d bytes, djpeg|cjpeg %d bytes" % tuple(sizes))
PY
  QT_QPA_PLATFORM=offscreen "$tool" rss "$photo" "$drafts"
done
taskset -c "${VELQUOR_BENCH_CPUS:-4,5}" env QT_QPA_PLATFORM=offscreen "$tool" caption 20
