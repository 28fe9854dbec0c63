#!/usr/bin/env bash
# Upgrade benchmark: the engine's opener upgrading a generated version-13
# "context.db" (1M events with 100k unfollows, 100k actions in 1,000 action
# groups, 50k scheduled posts) against the sqlite3 shell running the same
# statements on a copy of the same file. Users wait this long at the first
# start after an update.
#
#   bench/migrate_vs_sqlite3.sh        (RUNS=10 by default: runs per side, alternating)
#
# The shell's script is the statement list of the opener for this layout; the
# converted action tasks are taken from the opener's own result, so the shell
# does not pay for reading the old groups' JSON. Both must come to the same
# rows, or the script stops. SMOKE=1: one run on a hundredth of the rows.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VELQUOR_BENCH_BUILD_DIR:-$root/build/rel}
runs=${RUNS:-10}
scale=1
[ -z "${SMOKE:-}" ] || { runs=1; scale=100; }
for tool in sqlite3 hyperfine python3; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-deps)" >&2; exit 1; }
done

. "$root/bench/support/build_tool.sh"
. "$root/bench/support/compare.sh"
build_bench_tool "$build" migrate_open OFF 2
tool=$build/bench/migrate_open

work=$(mktemp -d "${TMPDIR:-/tmp}/velquor-migrate-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# --- the old file ---------------------------------------------------------------
python3 - "$work/old.db" "$scale" <<'PY'
import hashlib, random, sqlite3, struct, sys
scale = int(sys.argv[2])
count_users, count_groups, count_events, count_posts = (n // scale for n in (10000, 1000, 1000000, 50000))

def key(text):
    d = hashlib.md5(text.encode()).digest()
    v = struct.unpack('<Q', d[:8])[0] ^ struct.unpack('<Q', d[8:])[0]
    return v - (1 << 64) if v >= (1 << 63) else v

def uid(kind, n):
    return bytes([kind]) + n.to_bytes(15, 'big')

random.seed(13)
db = sqlite3.connect(sys.argv[1])
db.executescript("""
CREATE TABLE meta (name TEXT PRIMARY KEY, value TEXT) WITHOUT ROWID;
INSERT INTO meta VALUES ('version', '13');
CREATE TABLE Account (id BLOB PRIMARY KEY, user TEXT, password TEXT, comment TEXT, session TEXT, additional TEXT) WITHOUT ROWID;
CREATE TABLE ActionGroup (id BLOB PRIMARY KEY, title TEXT, description TEXT, additional TEXT, type INT, accountId BLOB, state INT, reference TEXT, totalActionsCount INT, completedActionsCount INT, additionalParams TEXT, FOREIGN KEY(accountId) REFERENCES Account(id)) WITHOUT ROWID;
CREATE TABLE Action (id BLOB PRIMARY KEY, json TEXT, status INT, timestamp INT, actionGroupId BLOB, userId BLOB, photoId BLOB, FOREIGN KEY(actionGroupId) REFERENCES ActionGroup(id), FOREIGN KEY(userId) REFERENCES User(id), FOREIGN KEY(photoId) REFERENCES Photo(id)) WITHOUT ROWID;
CREATE TABLE Search (id BLOB PRIMARY KEY, type INT, title TEXT, description TEXT, json TEXT, state TEXT, accountId BLOB, timestamp INT, flag INT, FOREIGN KEY(accountId) REFERENCES Account(id)) WITHOUT ROWID;
CREATE TABLE DownloadedMedia (id BLOB PRIMARY KEY, path TEXT) WITHOUT ROWID;
CREATE TABLE Photo (id BLOB PRIMARY KEY, instagramId TEXT, instagramCode TEXT, thumbnailUrl TEXT, mediaUrl TEXT, isVideo INT, title TEXT, userName TEXT, locationId TEXT, locationName TEXT, timestamp INT, likesCount INT, likedByMe INT, commentsCount INT, commentedByMe INT, downloadedThumbnailId BLOB, downloadedMediaId BLOB, additionalParams TEXT, FOREIGN KEY(downloadedThumbnailId) REFERENCES DownloadedMedia(id), FOREIGN KEY(downloadedMediaId) REFERENCES DownloadedMedia(id)) WITHOUT ROWID;
CREATE TABLE AffectedPhotoForAccount (id INTEGER PRIMARY KEY AUTOINCREMENT, accountId BLOB, photoId BLOB, FOREIGN KEY(accountId) REFERENCES Account(id), FOREIGN KEY(photoId) REFERENCES Photo(id) );
CREATE TABLE User (id BLOB PRIMARY KEY, name TEXT, instagramId TEXT, followersCount INT, followsCount INT, followedByMe INT, requestedByMe INT, followsMe INT, isPrivate INT, downloadedThumbnailId BLOB, additionalParams TEXT, FOREIGN KEY(downloadedThumbnailId) REFERENCES DownloadedMedia(id)) WITHOUT ROWID;
CREATE TABLE SearchResult (id INTEGER PRIMARY KEY AUTOINCREMENT, searchId BLOB, userId BLOB, photoId BLOB, FOREIGN KEY(searchId) REFERENCES Search(id), FOREIGN KEY(userId) REFERENCES User(id), FOREIGN KEY(photoId) REFERENCES Photo(id));
CREATE TABLE Following (id INTEGER PRIMARY KEY AUTOINCREMENT, accountId BLOB, timestamp INT, username TEXT, userId BLOB, FOREIGN KEY(accountId) REFERENCES Account(id), FOREIGN KEY(userId) REFERENCES User(id));
CREATE TABLE EventLog (id INTEGER PRIMARY KEY AUTOINCREMENT, label INT, timestamp INT, accountId BLOB, FOREIGN KEY(accountId) REFERENCES Account(id));
CREATE TABLE SchedulingPosts (id BLOB PRIMARY KEY, accountId BLOB, time INT, tryTill INT, caption TEXT, photoPath TEXT, facebookPlaceId TEXT, locationLat REAL, locationLng REAL, status INT, FOREIGN KEY(accountId) REFERENCES Account(id)) WITHOUT ROWID;
""")
accounts = [uid(0xA0, n) for n in range(10)]
db.executemany("INSERT INTO Account VALUES (?, ?, 'pw', '', NULL, '{}')", [(a, 'user%d' % i) for i, a in enumerate(accounts)])
users = [uid(0xB0, n) for n in range(count_users)]
db.executemany("INSERT INTO User VALUES (?, ?, ?, 1, 2, 0, 0, 0, 0, NULL, '')",
               [(u, 'name%d' % i, str(i)) for i, u in enumerate(users)])
kinds = [(2101, '"text":"Nice shot"'), (1201, '"lastPhotosCount":"2"'), (2201, '"comment":"Great"'), (1101, '"x":"y"')]
groups = []
for n in range(count_groups):
    kind, extra = kinds[n % 4]
    additional = '{"reference":"ref%d","description":"group %d","timestamp":"%d",%s}' % (n, n, 1500000000 + n, extra)
    groups.append((uid(0xF0, n), 'group %d' % n, '', additional, kind, accounts[n % 10]))
db.executemany("INSERT INTO ActionGroup VALUES (?, ?, ?, ?, ?, ?, 1, '', 100, 50, '')", groups)
db.executemany("INSERT INTO Action VALUES (?, '{}', 1, ?, ?, ?, NULL)",
               ((uid(0xAC, n), 1500000000 + n, groups[n // 100][0], users[n % count_users])
                for n in range(count_groups * 100)))
db.executemany("INSERT INTO Following (accountId, timestamp, username, userId) VALUES (?, ?, ?, ?)",
               ((accounts[n % 10], n, 'name%d' % n, users[n]) for n in range(count_users)))
labels = [key(t) for t in ("action.like", "action.follow", "instagram.like", "action.comment")]
negated = [-key(t) for t in ("action.like", "instagram.follow")]
unfollow = key("instagram.unfollow")
def event(n):
    if n % 10 == 0:
        label = unfollow
    elif n % 10 == 1:
        label = negated[n % 2]
    else:
        label = labels[n % 4]
    return (label, 1500000000 + n, accounts[n % 10])
db.executemany("INSERT INTO EventLog (label, timestamp, accountId) VALUES (?, ?, ?)", (event(n) for n in range(count_events)))
db.executemany("INSERT INTO SchedulingPosts VALUES (?, ?, ?, ?, 'caption #tag', ?, '', ?, ?, 0)",
               ((uid(0x50, n), accounts[n % 10], 1600000000 + (n * 7919) % 50000, 1600003600, 'photos/%d.jpeg' % n,
                 -1.0 if n % 5 == 0 else 52.5, 13.4) for n in range(count_posts)))
db.commit()
db.close()
PY

# --- the same statements for the shell -------------------------------------------
# The current create statements, from a file the opener makes anew.
"$tool" "$work/fresh.db"
create() { sqlite3 "$work/fresh.db" "SELECT sql || ';' FROM sqlite_master WHERE name = '$1'"; }
# The converted tasks, from the opener's result on a copy.
cp "$work/old.db" "$work/tasks.db"
"$tool" "$work/tasks.db"
sqlite3 "$work/tasks.db" "SELECT 'INSERT INTO ActionTask (id, type, state, accountId, totalActionsCount, \
completedActionsCount, settings, timestamp, attributes) VALUES (' || quote(id) || ', ' || type || ', ' || state || ', ' \
|| quote(accountId) || ', ' || quote(totalActionsCount) || ', ' || quote(completedActionsCount) || ', ' || quote(settings) \
|| ', ' || timestamp || ', ' || quote(attributes) || ');' FROM ActionTask" >"$work/tasks.sql"
negated_labels=$(python3 - <<'PY'
import hashlib, struct
for t in ("action.relationship", "action.comment", "action.like", "action.fake", "action.testratelimits",
          "action.classificate", "action.null", "action.follow", "action.unfollow", "action.block", "action.unblock",
          "instagram.like", "instagram.follow", "instagram.unfollow", "instagram.comment"):
    d = hashlib.md5(t.encode()).digest()
    v = struct.unpack('<Q', d[:8])[0] ^ struct.unpack('<Q', d[8:])[0]
    v = v - (1 << 64) if v >= (1 << 63) else v
    print("INSERT INTO label0 (l) VALUES (%d);" % -v)
PY
)
unfollow=$(python3 -c 'import hashlib,struct
d=hashlib.md5(b"instagram.unfollow").digest(); v=struct.unpack("<Q",d[:8])[0]^struct.unpack("<Q",d[8:])[0]
print(v-(1<<64) if v>=(1<<63) else v)')
{
  echo "PRAGMA synchronous = NORMAL; PRAGMA foreign_keys = OFF; PRAGMA journal_mode = WAL; PRAGMA temp_store = MEMORY;"
  echo "BEGIN;"
  for t in UserPostsForAccount UserPosts UserPost; do create "$t"; done
  echo "ALTER TABLE Account ADD COLUMN location TEXT; ALTER TABLE Account ADD COLUMN connection_settings TEXT;"
  echo "ALTER TABLE Account ADD COLUMN enabled INT; UPDATE Account SET enabled = 1;"
  create ActionTask
  cat "$work/tasks.sql"
  cat <<'SQL'
DELETE FROM Action WHERE Action.actionGroupId IS NULL;
DELETE FROM Action WHERE actionGroupId NOT IN (SELECT id FROM ActionTask);
CREATE TABLE IF NOT EXISTS ActionTemp (id BLOB PRIMARY KEY, json TEXT, status INT, timestamp INT, actionTaskId BLOB, userId BLOB, photoId BLOB, FOREIGN KEY(actionTaskId) REFERENCES ActionTask(id), FOREIGN KEY(userId) REFERENCES User(id), FOREIGN KEY(photoId) REFERENCES Photo(id)) WITHOUT ROWID;
INSERT INTO ActionTemp (id, json, status, timestamp, actionTaskId, userId, photoId) SELECT id, json, status, timestamp, actionGroupId, userId, photoId FROM Action;
DROP TABLE Action;
ALTER TABLE ActionTemp RENAME TO Action;
DROP TABLE ActionGroup;
ALTER TABLE Search ADD COLUMN additionalParams TEXT; UPDATE Search SET additionalParams = '';
ALTER TABLE Search ADD COLUMN maxResultsCount INT; UPDATE Search SET maxResultsCount = -1;
ALTER TABLE Photo ADD COLUMN userId TEXT; UPDATE Photo SET userId = '';
DELETE FROM AffectedPhotoForAccount WHERE id NOT IN (SELECT MIN(id) FROM AffectedPhotoForAccount GROUP BY accountId, photoId);
ALTER TABLE User ADD COLUMN likedByMe INT; ALTER TABLE User ADD COLUMN commentedByMe INT;
ALTER TABLE User ADD COLUMN followedThroughTandrel INT;
ALTER TABLE User ADD COLUMN bio TEXT; UPDATE User SET bio = '';
ALTER TABLE User ADD COLUMN fullName TEXT; UPDATE User SET fullName = '';
ALTER TABLE SearchResult ADD COLUMN additionalParams TEXT; UPDATE SearchResult SET additionalParams = '';
SQL
  create RelationshipUsers
  cat <<'SQL'
INSERT INTO RelationshipUsers (accountId, timestamp, username, userId, relationshipType) SELECT accountId, timestamp, username, userId, 1 FROM Following;
DROP TABLE Following;
ALTER TABLE EventLog ADD COLUMN partyId TEXT; ALTER TABLE EventLog ADD COLUMN partyName TEXT;
ALTER TABLE EventLog ADD COLUMN mediaId TEXT; ALTER TABLE EventLog ADD COLUMN mediaCode TEXT;
CREATE TEMPORARY TABLE label0 (l INT PRIMARY KEY) WITHOUT ROWID;
SQL
  echo "$negated_labels"
  cat <<SQL
DELETE FROM EventLog WHERE label IN (SELECT l FROM temp.label0);
CREATE TEMPORARY TABLE unfollow0 (label INT, timestamp INT, accountId BLOB, partyId TEXT, partyName TEXT);
INSERT INTO temp.unfollow0 (label, timestamp, accountId, partyId, partyName) SELECT label, max(timestamp), accountId, partyId, partyName FROM EventLog WHERE label = $unfollow GROUP BY label, accountId, partyId, partyName;
DELETE FROM EventLog WHERE label = $unfollow;
INSERT INTO EventLog (label, timestamp, accountId, partyId, partyName) SELECT label, timestamp, accountId, partyId, partyName FROM temp.unfollow0;
SQL
  create PostSchedulers
  cat <<'SQL'
DROP TABLE IF EXISTS SchedulingPostsComments;
ALTER TABLE SchedulingPosts RENAME TO SchedulingPostsOld;
ALTER TABLE SchedulingPostsOld ADD COLUMN type INT; ALTER TABLE SchedulingPostsOld ADD COLUMN tryCommentingDuration INT;
ALTER TABLE SchedulingPostsOld ADD COLUMN locationName TEXT; ALTER TABLE SchedulingPostsOld ADD COLUMN postingErrorVal INT;
ALTER TABLE SchedulingPostsOld ADD COLUMN errorCategoryName TEXT; ALTER TABLE SchedulingPostsOld ADD COLUMN instagramLink TEXT;
UPDATE SchedulingPostsOld SET locationLat = NULL, locationLng = NULL WHERE locationLat = -1.0 OR locationLng = -1.0;
UPDATE SchedulingPostsOld SET tryCommentingDuration = NULL WHERE tryCommentingDuration = -1.0;
SQL
  for t in SchedulingPosts SchedulingPostsPublications SchedulingPostsComments; do create "$t"; done
  cat <<'SQL'
INSERT INTO SchedulingPosts (id, accountId, type, postingTime, tryPostingTill, tryCommentingDuration, caption, locationName, facebookPlaceId, locationLat, locationLng, status, errorCategoryName, postingErrorVal, instagramLink) SELECT id, accountId, type, time, tryTill, tryCommentingDuration, caption, locationName, facebookPlaceId, locationLat, locationLng, status, errorCategoryName, postingErrorVal, instagramLink FROM SchedulingPostsOld ORDER BY time;
INSERT INTO SchedulingPostsPublications (postId, dataPath) SELECT id, photoPath FROM SchedulingPostsOld ORDER BY time;
UPDATE SchedulingPostsPublications SET serialNumber = 1, status = 0;
DROP TABLE SchedulingPostsOld;
SQL
  for t in SchedulingPostsTagUsers AdditionalFiles RelationshipAttributes; do create "$t"; done
  sqlite3 "$work/fresh.db" "SELECT sql || ';' FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL ORDER BY rowid"
  echo "UPDATE meta SET value = '42' WHERE name = 'version';"
  echo "COMMIT;"
} >"$work/upgrade.sql"

# Both must come to the same rows.
cp "$work/old.db" "$work/shell.db"
sqlite3 -bail "$work/shell.db" <"$work/upgrade.sql" >/dev/null
for t in ActionTask Action EventLog RelationshipUsers SchedulingPosts SchedulingPostsPublications User; do
  a=$(sqlite3 "$work/tasks.db" "SELECT * FROM $t ORDER BY 1, 2, 3" | md5sum)
  b=$(sqlite3 "$work/shell.db" "SELECT * FROM $t ORDER BY 1, 2, 3" | md5sum)
  [ "$a" = "$b" ] || { echo "rows of $t differ between the opener and the shell" >&2; exit 1; }
done

# --- timing: each run upgrades a fresh copy ---------------------------------------
prepare_copy() { echo "cp -f $work/old.db $work/$1.db && rm -f $work/$1.db-wal $work/$1.db-shm"; }
echo "old file $(( $(du -k "$work/old.db" | cut -f1) / 1024 )) MiB"
compare_sides "$work/upgrade.json" "$runs" "$(prepare_copy ours)" "$tool $work/ours.db" \
  "$(prepare_copy shell)" "sqlite3 -bail $work/shell.db < $work/upgrade.sql > /dev/null"
compare_summary "$work/upgrade.json" upgrade ours "sqlite3 shell"
