#!/usr/bin/env bash
# Start-up benchmark, two parts users wait for at every start:
#  1. the engine's staged loading of 100 accounts, 10,000 search tasks and
#     100,000 actions (in 100 action tasks) to Finished, against the sqlite3
#     shell running the SELECTs the loading runs on a copy of the same file:
#     first the file as the engine leaves it after a start (what every later
#     start reads), then the file as made here, whose rows all differ from the
#     engine's form (times, unlinked users), so the loading writes each again;
#  2. the media-cache cleanup of 100,000 files in the 512 folders of
#     "photos" and "users", against find -delete of the same files.
#
#   bench/engine_load_vs_sqlite3.sh        (RUNS=10 by default: runs per side, alternating)
#
# Before timing, one load must hold every account, search and action of the
# file, or the script stops: a loading that drops rows is not measured; nor
# is a cleanup that leaves files. SMOKE=1: one run on 10 accounts, 100
# searches, 1,000 actions and 1,000 files.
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
build_bench_tool "$build" engine_load OFF 2
tool=$build/bench/engine_load

work=$(mktemp -d "${TMPDIR:-/tmp}/velquor-load-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/data"

# --- the file: schema from the engine, rows from Python ---------------------------
"$tool" cleanup "$work/base.db" "$work/data" >/dev/null
python3 - "$work/base.db" "$work/select.sql" "$accounts" "$searches" "$actions" <<'PY'
import sqlite3, sys
count_accounts, count_searches, count_actions = map(int, sys.argv[3:6])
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

# The loading's reads, as it runs them: all accounts with their lists, all
# searches, all action tasks, and per task its photos, users and actions.
def blob(b):
    return "X'" + b.hex() + "'"
with open(sys.argv[2], "w") as out:
    out.write("SELECT id, user, password, comment, session, additional, location, connection_settings, enabled "
              "FROM Account;\n")
    for a in accounts:
        out.write("SELECT * FROM RelationshipUsers WHERE accountId = %s;\n" % blob(a))
        out.write("SELECT * FROM AffectedPhotoForAccount WHERE accountId = %s;\n" % blob(a))
    out.write("SELECT id, type, title, description, json, state, timestamp, accountId, flag, additionalParams, "
              "maxResultsCount FROM Search;\n")
    out.write("SELECT * FROM ActionTask;\n")
    for t in tasks:
        out.write("SELECT * FROM Photo WHERE id IN (SELECT photoId FROM Action WHERE actionTaskId = %s);\n" % blob(t))
        out.write("SELECT * FROM User WHERE id IN (SELECT userId FROM Action WHERE actionTaskId = %s);\n" % blob(t))
        out.write("SELECT Action.id, json, status, Action.timestamp, photoId, userId, ActionTask.type FROM Action "
                  "LEFT JOIN ActionTask ON (Action.actionTaskId = ActionTask.id) WHERE actionTaskId = %s;\n" % blob(t))
PY

# --- 1. loading ------------------------------------------------------------------
prepare_db() { echo "cp -f $work/$1.db $work/$2.db && rm -f $work/$2.db-wal $work/$2.db-shm"; }
expected="accounts $accounts searches $searches actiontasks $accounts actions $actions"
check_load() {
  local loaded
  eval "$(prepare_db "$1" check)"
  # The log shares standard output with the count line.
  loaded=$("$tool" load "$work/check.db" "$work/data" | grep "^accounts " || true)
  [ "$loaded" = "$expected" ] || { echo "the loading of $1 holds \"$loaded\", not \"$expected\"" >&2; exit 1; }
}
check_load base
# The engine closed the file, so its writes are in it, not in a log beside it.
[ ! -e "$work/check.db-wal" ] || { echo "the engine left a write-ahead log" >&2; exit 1; }
cp -f "$work/check.db" "$work/stored.db"
check_load stored
compare_sides "$work/load.json" "$runs" "$(prepare_db stored ours)" "$tool load $work/ours.db $work/data > /dev/null" \
  "$(prepare_db stored shell)" "sqlite3 -bail $work/shell.db < $work/select.sql > /dev/null"
compare_sides "$work/first.json" "$runs" "$(prepare_db base ours)" "$tool load $work/ours.db $work/data > /dev/null" \
  "$(prepare_db base shell)" "sqlite3 -bail $work/shell.db < $work/select.sql > /dev/null"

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
compare_summary "$work/load.json" "loading, the file as the engine stored it" ours "sqlite3 shell"
compare_summary "$work/first.json" "loading, the file as made here" ours "sqlite3 shell"
compare_summary "$work/clean.json" "cache cleanup" ours "find -delete"
