# shellcheck shell=bash
# Sourced by the comparison scripts in bench/.
#
#   compare_sides <json> <runs> <prepare ours> <ours> <prepare theirs> <theirs>
#
# Times both sides in one hyperfine call, one run of each in turn (ours,
# theirs, ours, ...), so a change in the machine's load falls on both. An
# empty preparation is "true". Every call is pinned to the cores in
# VELQUOR_BENCH_CPUS (default 4,5): on a shared machine, two cores the
# builds are less likely to take. A smoke run (SMOKE=1: one run of each
# side, to prove the comparison still works) takes the cores it was given.
#
#   compare_summary <json> <figure> <our name> <their name>
#
# Prints one line: the median of each side with its spread (the lowest and
# highest run), and the median of the per-pair ratios with theirs (p25-p75).
#
#   compare_pairs <json>
#
# The runs of a compare_sides file as pair_summary reads them.
if [ -z "${VELQUOR_BENCH_CPUS:-}" ]; then
  VELQUOR_BENCH_CPUS=4,5
  [ -z "${SMOKE:-}" ] || VELQUOR_BENCH_CPUS=$(taskset -pc $$ | sed 's/.*: //')
fi
export VELQUOR_BENCH_CPUS

compare_sides() {
  local json=$1 runs=$2 prep_ours=${3:-true} ours=$4 prep_theirs=${5:-true} theirs=$6
  local prepares=() commands=() i
  [ "$runs" -ge 10 ] || [ -n "${SMOKE:-}" ] || { echo "at least 10 runs per side" >&2; return 1; }
  # hyperfine pairs the n-th --prepare with the n-th command.
  for ((i = 0; i < runs; i++)); do
    prepares+=(--prepare "$prep_ours" --prepare "$prep_theirs")
    commands+=("$ours" "$theirs")
  done
  taskset -c "${VELQUOR_BENCH_CPUS:-4,5}" hyperfine --runs 1 --style none "${prepares[@]}" \
    --export-json "$json" "${commands[@]}" >/dev/null
}

compare_pairs() {
  python3 -c '
import json, sys
results = json.load(open(sys.argv[1]))["results"]
for ours, theirs in zip(results[0::2], results[1::2]):
    print(ours["times"][0], theirs["times"][0])
' "$1"
}

compare_summary() {
  python3 - "$@" <<'PY'
import json, statistics, sys
path, figure, our_name, their_name = sys.argv[1:5]
results = json.load(open(path))["results"]
ours = [r["times"][0] for r in results[0::2]]
theirs = [r["times"][0] for r in results[1::2]]
ratios = sorted(a / b for a, b in zip(ours, theirs))
def q(values, p):
    return values[min(len(values) - 1, int(round(p * (len(values) - 1))))]
print("%s: %s %.4f s (%.4f-%.4f), %s %.4f s (%.4f-%.4f), ratio %.2f (p25-p75 %.2f-%.2f), %d runs each" % (
    figure, our_name, statistics.median(ours), min(ours), max(ours),
    their_name, statistics.median(theirs), min(theirs), max(theirs),
    statistics.median(ratios), q(ratios, 0.25), q(ratios, 0.75), len(ours)))
PY
}

#   pair_summary <figure> <bytes> <our name> <their name> [target] < pairs
#
# For scripts that time each run themselves (one line per turn: our seconds,
# their seconds): the median throughput of each side with its spread, and
# the median of the per-turn ratios ours/theirs of throughput (p25-p75);
# with a target ratio, whether that median reaches it.
pair_summary() {
  python3 -c '
import statistics, sys
figure, size, our_name, their_name = sys.argv[1], float(sys.argv[2]), sys.argv[3], sys.argv[4]
target = float(sys.argv[5]) if len(sys.argv) > 5 else None
pairs = [tuple(map(float, line.split()[:2])) for line in sys.stdin if line.strip()]
ours = [size / a / 1e6 for a, _ in pairs]
theirs = [size / b / 1e6 for _, b in pairs]
ratios = sorted(b / a for a, b in pairs)
def q(values, p):
    return values[min(len(values) - 1, int(round(p * (len(values) - 1))))]
print("%s: %s %.1f MB/s (%.1f-%.1f), %s %.1f MB/s (%.1f-%.1f), ratio %.2f (p25-p75 %.2f-%.2f), %d runs each" % (
    figure, our_name, statistics.median(ours), min(ours), max(ours), their_name, statistics.median(theirs),
    min(theirs), max(theirs), statistics.median(ratios), q(ratios, 0.25), q(ratios, 0.75), len(pairs)) +
    ("" if target is None else ", target %.2f %s" % (target, "met" if statistics.median(ratios) >= target else "missed")))
' "$@"
}

#   bench_other_cpus
#
# Up to two allowed cores outside VELQUOR_BENCH_CPUS (those cores themselves
# when there are no others): where a server or a watcher runs, so that it
# never takes a core of a side being measured.
bench_other_cpus() {
  python3 -c '
import os, sys
taken = set()
for part in sys.argv[1].split(","):
    low, _, high = part.partition("-")
    taken.update(range(int(low), int(high or low) + 1))
free = sorted(os.sched_getaffinity(0) - taken)
print(",".join(map(str, free[:2])) if free else sys.argv[1])
' "$VELQUOR_BENCH_CPUS"
}
