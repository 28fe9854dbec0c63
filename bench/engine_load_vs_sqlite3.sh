#!/usr/bin/env bash
# Start-up benchmark, two parts users wait for at every start:
#  1. the engine's staged loading of 100 accounts, 10,000 search tasks and
#     100,000 actions (in 100 action tasks) to Finished, against a plain
#     SQLite program (sqlite_replay) making the engine's own SQLite calls on
#     a copy of the same file: every text the engine prepared and ran, every
#     value it bound, every step and column read, each reset and finalize,
#     recorded from the engine loading that file (engine_load_trace). Three
#     files: the file as made here, whose rows all differ from the engine's
#     form (times, unlinked users), so the loading writes each again; the
#     file as the engine leaves it after that start (what the second start
#     reads); and the file after a second start (what the third reads). The
#     replay stops unless each of its steps ends as the engine's did, so both
#     sides read and write the same rows; its counts are printed beside each
#     ratio. Metadata calls (column names, parameter numbers, error texts)
#     are the engine's own cost and not replayed;
#  2. the media-cache cleanup of 100,000 files in the 512 folders of
#     "photos" and "users", against find -delete of the same files.
#
#   bench/engine_load_vs_sqlite3.sh        (RUNS=10 by default: runs per side, alternating)
#
# Before timing, one load must hold every account, search and action of the
# file, or the script stops: a loading that drops rows is not measured; nor
# is a cleanup that leaves files. SMOKE=1: one run on 10 accounts, 100
# searches, 1,000 actions and 1,000 files, the loading timed on the first
# file only.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VELQUOR_BENCH_BUILD_DIR:-$root/build/rel}
runs=${RUNS:-10}
# One action task per account, the actions shared out among them.
accounts=100 searches=10000 actions=100000 files=100000
[ -z "${SMOKE:-}" ] || { runs=1; accounts=10; searches=100; actions=1000; files=1000; }
for tool in sqlite3 hyperfine python3 find; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-deps)" >&2; exit 1; }
done

. "$root/bench/support/build_tool.sh"
. "$root/bench/support/compare.sh"
for target in engine_load engine_load_trace sqlite_replay; do
  build_bench_tool "$build" "$target" OFF 2
done
tool=$build/bench/engine_load

work=$(mktemp -d "${TMPDIR:-/tmp}/velquor-load-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/data"

# --- the file: schema from the engine, rows from Python ---------------------------
"$tool" cleanup "$work/base.db" "$work/data" >/dev/null
python3 - "$work/base.db" "$accounts" "$searches" "$actions" <<'PY'
import sqlite3, sys
count_accounts, count_searches, count_actions = map(int, sys.argv[2:5])
per_task = count_actions // count_accounts

def uid(kind, n):
    return bytes([kind]) + n.to_bytes(15, 'big')

db = sqlite3.connect(sys.argv[1])
accounts = [uid(0xA0, n) for n in range(count_accounts)]
db.executemany("INSERT INTO Account (id, user, password, comment, session, additional, location, "
               "connection_settings, enabled) VALUES (?, ?, NULL, '', '', '', '', '', 1)",
               [(a, 'user%d' % i) for i, a in enumerate(accounts)])
# Post searches with the current criteria document; one hashtag, as a post
# search without a hashtag, place or region is refused on loading.
db.executemany("INSERT INTO Search (id, type, title, description, json, state, accountId, timestamp, flag, "
               "additionalParams, maxResultsCount) VALUES (?, 0, ?, '', '{\"class\":\"SearchTaskPostSettings\","
               "\"hashtags\":{\"operator\":\"union\",\"values\":[\"sunset\"]},\"version\":5}', '{}', ?, ?, 0, '', -1)",
               ((uid(0x5E, n), 'search %d' % n, accounts[n % count_accounts], 1600000000 + n)
                for n in range(count_searches)))
tasks = [uid(0x7A, n) for n in range(count_accounts)]
# Follow tasks and unfollow tasks in turn, each action naming its user, as
# the engine stores them: every one of them re-creates on loading.
db.executemany("INSERT INTO ActionTask (id, type, state, accountId, totalActionsCount, completedActionsCount, "
               "failedActionsCount, skippedActionsCount, settings, timestamp, attributes) "
               "VALUES (?, ?, 1, ?, ?, 0, 0, 0, ?, 1600000000, '{}')",
               [(t, 101 + i % 2, accounts[i], per_task,
                 '{"actionType":%d,"class":"ActionTaskRelationshipSettings","version":2}' % (i % 2))
                for i, t in enumerate(tasks)])
db.executemany("INSERT INTO Action (id, json, status, timestamp, actionTaskId, userId, photoId) "
               "VALUES (?, ?, 0, ?, ?, NULL, NULL)",
               ((uid(0xAC, n), '{"photoCode":"","userName":"user.%d","version":3}' % n, 1600000000 + n,
                 tasks[n // per_task]) for n in range(count_actions)))
db.commit()
db.close()

PY

# --- 1. loading ------------------------------------------------------------------
prepare_db() { echo "cp -f $work/$1.db $work/$2.db && rm -f $work/$2.db-wal $work/$2.db-shm"; }
expected="accounts $accounts searches $searches actiontasks $accounts actions $actions"
# Loads a copy of the file named, checks that it holds every row, and keeps
# the copy as the engine left it under the second name.
check_load() {
  local loaded
  eval "$(prepare_db "$1" check)"
  # The log shares standard output with the count line.
  loaded=$("$tool" load "$work/check.db" "$work/data" | grep "^accounts " || true)
  [ "$loaded" = "$expected" ] || { echo "the loading of $1 holds \"$loaded\", not \"$expected\"" >&2; exit 1; }
  # The engine closed the file, so its writes are in it, not in a log beside it.
  [ ! -e "$work/check.db-wal" ] || { echo "the engine left a write-ahead log" >&2; exit 1; }
  cp -f "$work/check.db" "$work/$2.db"
}
check_load base stored
check_load stored third
# The engine's SQLite calls on each file, and one checked replay of them:
# "$work/<file>.counts" says what both sides do.
trace_load() {
  local loaded
  eval "$(prepare_db "$1" "traced-$1")"
  loaded=$("$build/bench/engine_load_trace" "$work/$1.trace" load "$work/traced-$1.db" "$work/data" |
    grep "^accounts " || true)
  [ "$loaded" = "$expected" ] || { echo "the traced loading of $1 holds \"$loaded\"" >&2; exit 1; }
  eval "$(prepare_db "$1" replay)"
  "$build/bench/sqlite_replay" "$work/$1.trace" "$work/traced-$1.db" "$work/replay.db" >"$work/$1.counts"
}
# A smoke run times the first file only: the others' timing is the same
# comparison again, their traces and replays still checked.
timed="base stored third"
[ -z "${SMOKE:-}" ] || timed=base
for file in base stored third; do
  trace_load "$file"
  case " $timed " in *" $file "*) ;; *) continue ;; esac
  compare_sides "$work/$file.json" "$runs" "$(prepare_db "$file" ours)" \
    "$tool load $work/ours.db $work/data > /dev/null" "$(prepare_db "$file" replay)" \
    "$build/bench/sqlite_replay $work/$file.trace $work/traced-$file.db $work/replay.db > /dev/null"
done

# --- 2. cache cleanup --------------------------------------------------------------
python3 - "$work/files" "$files" <<'PY'
import os, sys
root = sys.argv[1]
for area in ("photos", "users"):
    for i in range(256):
        os.makedirs(os.path.join(root, area, "%02X" % i), exist_ok=True)
for n in range(int(sys.argv[2])):
    area = "photos" if n % 2 == 0 else "users"
    with open(os.path.join(root, area, "%02X" % ((n // 2) % 256), "f%06d.jpg" % n), "wb") as f:
        f.write(b"x")
PY
# Making the schema ran a cleanup and stamped "lastCleanup" in base.db; each
# copy drops the stamp, or the 24 h gate would skip the cleanup measured.
prepare_files() {
  echo "rm -rf $work/$1 && cp -a $work/files $work/$1 && cp -f $work/base.db $work/$1.db" \
    "&& sqlite3 $work/$1.db \"DELETE FROM meta WHERE name = 'lastCleanup'\""
}
compare_sides "$work/clean.json" "$runs" "$(prepare_files ours-files)" \
  "$tool cleanup $work/ours-files.db $work/ours-files > /dev/null" \
  "$(prepare_files find-files)" "find $work/find-files/photos $work/find-files/users -type f -delete"
left=$(find "$work/ours-files" -type f | wc -l)
[ "$left" -eq 0 ] || { echo "the cleanup left $left files" >&2; exit 1; }
for file in $timed; do
  case $file in
    base) figure="loading, the file as made here (first start)" ;;
    stored) figure="loading, the file as the first start left it (second start)" ;;
    third) figure="loading, the file as the second start left it (third start)" ;;
  esac
  compare_summary "$work/$file.json" "$figure" ours "SQLite replay"
  echo "  both sides, $(cat "$work/$file.counts")"
done
compare_summary "$work/clean.json" "cache cleanup" ours "find -delete"
