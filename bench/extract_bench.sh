#!/usr/bin/env bash
# Update package extraction: the updater's extractors against 7zz x and
# bsdtar -x on the same files, each into a fresh folder on the same disk.
#
#   bench/extract_bench.sh [MiB]     (default 500: the one-block 7z; RUNS=10, at least 10)
#
# Cases: a 7z of one solid block holding MiB of compressible data (in 8
# files), and a zip of 2,000 small files. Both tools run in turn, pinned to
# VELQUOR_BENCH_CPUS (default 4,5). Prints per tool the median seconds with
# the lowest and highest run, the median peak RSS, and the median of the
# per-turn ratios ours/theirs with its p25-p75; the peak RSS of ours is also
# shown for a block a tenth of the size, so that growth with the block shows.
# After every turn the two extracted trees are compared, and a difference
# stops the script. SMOKE=1: one run of a 1 MiB block and 50 small files.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VELQUOR_BENCH_BUILD_DIR:-$root/build/rel}
mib=${1:-500}
runs=${RUNS:-10}
small_files=2000
[ -z "${SMOKE:-}" ] || { mib=${1:-1}; runs=1; small_files=50; }
[ "$runs" -ge 10 ] || [ -n "${SMOKE:-}" ] || { echo "at least 10 runs per tool" >&2; exit 1; }
for tool in 7zz bsdtar zip python3; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done

. "$root/bench/support/build_tool.sh"
. "$root/bench/support/compare.sh"
build_bench_tool "$build" update_extract OFF 2
ours=$build/bench/update_extract

work=$(mktemp -d "${TMPDIR:-/tmp}/velquor-extract-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Compressible, not trivially: lines of random words.
make_tree() {
  local dir=$1 files=$2 bytes=$3
  python3 - "$dir" "$files" "$bytes" <<'PY'
import os, random, sys
folder, files, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
random.seed(1)
words = [''.join(random.choice('abcdefghijklmnop') for _ in range(random.randint(2, 9))) for _ in range(5000)]
for i in range(files):
    path = os.path.join(folder, 'app', 'd%02d' % (i % 40), 'f%05d.txt' % i)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'w') as out:
        left = size
        while left > 0:
            line = ' '.join(random.choice(words) for _ in range(12)) + '\n'
            out.write(line[:left])
            left -= len(line)
PY
}

mkdir -p "$work/big" "$work/small" "$work/tenth"
make_tree "$work/big" 8 $((mib * 1024 * 1024 / 8))
make_tree "$work/tenth" 8 $((mib * 1024 * 1024 / 80))
make_tree "$work/small" "$small_files" 3000
# LZMA (one stream, decoded on one thread by every tool) in one solid block
# as large as the data.
(cd "$work/big" && 7zz a -bd -y -m0=lzma -mx=3 "-ms=${mib}m" "$work/big.7z" app >/dev/null)
(cd "$work/tenth" && 7zz a -bd -y -m0=lzma -mx=3 "-ms=${mib}m" "$work/tenth.7z" app >/dev/null)
(cd "$work/small" && zip -q -r "$work/small.zip" app)
rm -rf "$work/big" "$work/tenth" "$work/small"

# Prints "<seconds> <peak RSS KiB>" of one extraction, into out-<tool>.
once() {
  local out=$work/out-$1
  rm -rf "$out"
  mkdir "$out"
  local start end
  start=$(date +%s.%N)
  local pin=(taskset -c "$VELQUOR_BENCH_CPUS" /usr/bin/time -f "%M" -o "$work/rss")
  case $1 in
    ours) "${pin[@]}" "$ours" "$2" "$3" "$out" ;;
    7zz) "${pin[@]}" 7zz x -bd -y "-o$out" "$3" >/dev/null ;;
    bsdtar) "${pin[@]}" bsdtar -x -f "$3" -C "$out" ;;
  esac
  end=$(date +%s.%N)
  echo "$(echo "$end - $start" | bc -l) $(tail -1 "$work/rss")"
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }

# case name, format, archive, other tool
compare() {
  local name=$1 format=$2 archive=$3 other=$4 i t_ours r_ours t_other r_other
  : >"$work/pairs"; : >"$work/r.ours"; : >"$work/r.other"
  for i in $(seq "$runs"); do
    read -r t_ours r_ours < <(once ours "$format" "$archive")
    read -r t_other r_other < <(once "$other" "$format" "$archive")
    diff -r "$work/out-ours" "$work/out-$other" >/dev/null ||
      { echo "$name, run $i: ours and $other extracted different files" >&2; exit 1; }
    echo "$t_ours $t_other" >>"$work/pairs"
    echo "$r_ours" >>"$work/r.ours"; echo "$r_other" >>"$work/r.other"
  done
  python3 - "$name" "$other" "$(median <"$work/r.ours")" "$(median <"$work/r.other")" "$work/pairs" <<'PY'
import statistics, sys
name, other, rss_ours, rss_other, path = sys.argv[1:6]
pairs = [tuple(map(float, line.split())) for line in open(path) if line.strip()]
ours = [a for a, _ in pairs]
theirs = [b for _, b in pairs]
ratios = sorted(a / b for a, b in pairs)
def q(p):
    return ratios[min(len(ratios) - 1, int(round(p * (len(ratios) - 1))))]
print("%-22s ours %.2f s (%.2f-%.2f) %s KiB   %-6s %.2f s (%.2f-%.2f) %s KiB   time ratio %.2f (p25-p75 %.2f-%.2f), %d runs each, trees equal" % (
    name, statistics.median(ours), min(ours), max(ours), rss_ours, other, statistics.median(theirs),
    min(theirs), max(theirs), rss_other, statistics.median(ratios), q(0.25), q(0.75), len(pairs)))
PY
}

compare "7z ${mib} MiB block" 7z "$work/big.7z" 7zz
compare "7z ${mib} MiB block" 7z "$work/big.7z" bsdtar
compare "zip $small_files files" zip "$work/small.zip" 7zz
compare "zip $small_files files" zip "$work/small.zip" bsdtar
read -r _ tenth_rss < <(once ours 7z "$work/tenth.7z")
read -r _ big_rss < <(once ours 7z "$work/big.7z")
echo "peak RSS of ours: block of $((mib / 10)) MiB ${tenth_rss} KiB, block of ${mib} MiB ${big_rss} KiB"
