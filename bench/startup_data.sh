#!/usr/bin/env bash
# The data of one account with scheduled posts, made by the program itself,
# and the resident memory of the session that made it against a restart on
# that data.
#
#   bench/startup_data.sh [folder]   (RUNS=10, at least 10; POSTS=10)
#
# The site stand-in of the test kit (instagram-standin) knows "erin". Each
# run starts the program (bench/posting_session: the scheduler's own start
# with a person's steps) in a fresh home on an Xvfb screen: erin logs in on
# the login screen and schedules POSTS photo posts of a 12 MP JPEG through
# the editor; then the program, started again on the same home, waits until
# the account lists them. Both print VmRSS (Rss, its anonymous and file
# parts, the heap in use and free, and the RSS after malloc_trim) with the
# window drawn; the script prints the medians with their
# spread and the median of the per-run ratios session/restart (target
# <= 1.1), and the restart's time from exec to the first frame drawn with
# the posts listed. Every address is on the stand-in (bench/support/standin.sh);
# the programs run pinned to VELQUOR_BENCH_CPUS, the stand-in on other cores.
#
# With a folder, what bench/startup.sh starts on is kept there: the first
# run's data folder (folder/data, where that run makes it: its rows name
# their pictures by whole path) and cache (folder/cache: the compiled
# views), the key its stored credentials are read with (folder/accountsKey)
# and the stand-in's sessions (folder/sessions.json), with which a later
# stand-in still knows the login. SMOKE=1: one run of 1 post of a 1 MP
# photo.
# POSTING_SESSION_REDRAW=1: the session's figures are taken after its window
# was drawn again from a new scene graph and GL context (bench/posting_session).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VELQUOR_BENCH_BUILD_DIR:-$root/build/bench}
keep=${1:-}
runs=${RUNS:-10}
posts=${POSTS:-10}
# A 12 MP photo, a phone's size.
size="4032 3024"
[ -z "${SMOKE:-}" ] || { runs=1; posts=1; size="1152 864"; }
[ "$runs" -ge 10 ] || [ -n "${SMOKE:-}" ] || { echo "at least 10 runs" >&2; exit 2; }
for tool in Xvfb cjpeg taskset python3; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/install-deps)" >&2; exit 2; }
done
. "$root/bench/support/compare.sh"
. "$root/bench/support/standin.sh"

if [ -z "${STARTUP_DATA_WORK:-}" ]; then
  . "$root/bench/support/build_tool.sh"
  build_bench_tool "$build" posting_session ON 2
  # The stand-in is a test kit program, outside bench/.
  [ -n "${VELQUOR_BENCH_PREBUILT:-}" ] || cmake --build "$build" --target instagram-standin -j 2 >/dev/null
  [ -x "$build/sdk/tests/instagram-standin" ] || { echo "no $build/sdk/tests/instagram-standin" >&2; exit 2; }
  work=$(mktemp -d "${TMPDIR:-/tmp}/velquor-startup-data.XXXXXX")
  standin_pid=
  cleanup() {
    if [ -n "$standin_pid" ]; then kill "$standin_pid" 2>/dev/null || true; wait "$standin_pid" 2>/dev/null || true; fi
    rm -rf "$work"
  }
  trap cleanup EXIT

  # The photo: a dark-to-light gradient with grain (about 3.5 MB as JPEG
  # at 12 MP).
  # shellcheck disable=SC2086 # width and height
  python3 - "$work/photo.ppm" $size <<'PY'
import os, sys
width, height = int(sys.argv[2]), int(sys.argv[3])
with open(sys.argv[1], "wb") as out:
    out.write(b"P6\n%d %d\n255\n" % (width, height))
    for y in range(height):
        base = 40 + 160 * y // height
        out.write(os.urandom(width * 3).translate(bytes(min(255, base + (b & 31)) for b in range(256))))
PY
  cjpeg -quality 90 "$work/photo.ppm" >"$work/photo.jpg"
  rm "$work/photo.ppm"

  standin_start "$build/sdk/tests/instagram-standin" "$work" "$work/sessions.json"
  STARTUP_DATA_WORK=$work "$root/scripts/lib/with-xvfb" 1920x1080x24 "$0" "$keep"
  if [ -n "$keep" ]; then
    # The stand-in writes its sessions as it stops.
    kill "$standin_pid"
    wait "$standin_pid" || true
    standin_pid=
    cp "$work/sessions.json" "$keep/sessions.json"
  fi

  python3 - "$work" "$posts" <<'PY'
import statistics, sys
work, posts = sys.argv[1], sys.argv[2]
def read(name):
    return [dict(zip(line.split()[0::2], map(int, line.split()[1::2]))) for line in open("%s/%s" % (work, name))]
session, restart = read("session"), read("restart")
ratios = sorted(a["rss"] / b["rss"] for a, b in zip(session, restart))
def q(p):
    return ratios[min(len(ratios) - 1, int(round(p * (len(ratios) - 1))))]
def line(name, runs):
    parts = []
    for key in ("rss", "anon", "file", "used", "free", "trimmed"):
        values = [r[key] for r in runs]
        parts.append("%s %d kB (%d-%d)" % (key, statistics.median(values), min(values), max(values)))
    return "%s: %s" % (name, ", ".join(parts))
print(line("session that scheduled %s posts" % posts, session))
print(line("restart on its data", restart))
print("RSS session/restart: %.2f (p25-p75 %.2f-%.2f), %d runs each (target <= 1.1)" % (
    statistics.median(ratios), q(0.25), q(0.75), len(ratios)))
shown = sorted(r["shown_ms"] / 1000 for r in restart)
print("restart, exec to the first frame with its %s posts listed: %.3f s (p25-p75 %.3f-%.3f)" % (
    posts, statistics.median(shown), shown[int(round(0.25 * (len(shown) - 1)))], shown[int(round(0.75 * (len(shown) - 1)))]))
PY
  exit 0
fi

# --- on the Xvfb screen ----------------------------------------------------------
work=$STARTUP_DATA_WORK
xwininfo -root >/dev/null 2>&1 || true
for run in $(seq "$runs"); do
  home=$work/home
  rm -rf "$home"
  mkdir -p "$home/config/Velquor LLC" "$home/cache"
  mkdir -m 700 "$home/runtime"
  # The kept run makes its data where the later starts find it: the rows
  # name their pictures by whole path.
  data=$home/data
  if [ "$run" = 1 ] && [ -n "$keep" ]; then
    rm -rf "$keep"
    data=$(realpath -m "$keep")/data
  fi
  mkdir -p "$data"
  standin_settings "$work" >"$home/config/Velquor LLC/Tandrel Scheduler.conf"
  for step in "create $work/photo.jpg" restart; do
    # shellcheck disable=SC2086
    line=$(XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$data XDG_CACHE_HOME=$home/cache \
      XDG_RUNTIME_DIR=$home/runtime DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent \
      taskset -c "$VELQUOR_BENCH_CPUS" "$build/bench/posting_session" $step "$posts" 2>"$work/session.log" |
      grep '^rss ' || true)
    if [ -z "$line" ]; then
      echo "run $run, ${step%% *}: no figure" >&2
      tail -20 "$work/session.log" >&2
      exit 1
    fi
    if [ "$step" = restart ]; then echo "$line" >>"$work/restart"; else echo "$line" >>"$work/session"; fi
  done
  if [ "$run" = 1 ] && [ -n "$keep" ]; then
    # The compiled views the restart left, as a person's next start finds them.
    cp -a "$home/cache" "$keep/cache"
    cp "$home/config/Velquor LLC/Tandrel Scheduler.accountsKey" "$keep/accountsKey"
  fi
done
