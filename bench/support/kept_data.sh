# shellcheck shell=bash
# Sourced by the scripts that start the program on what bench/startup_data.sh
# keeps in a folder. The program stores whole paths of its pictures (the
# account's picture, the posts' prepared photos) inside <folder>/data, where
# that data was made: so every run starts on a fresh copy of it at that very
# place, not in a home of its own, and the folder ends as it began.
#
#   kept_data_save <folder> <work>
#
# Keeps the data as found in <work>/kept-data, and checks that every picture
# its databases name by whole path is there (it prints how many).
#
#   kept_data_fresh <folder> <work>
#
# Puts that copy back at <folder>/data: before each run, and at the end.
kept_data_save() {
  local folder=$1 work=$2
  rm -rf "$work/kept-data"
  cp -a "$folder/data" "$work/kept-data"
  python3 - "$folder/data" <<'PY'
import os, sqlite3, sys
named = set()
for top, _, files in os.walk(sys.argv[1]):
    for name in files:
        if not name.endswith(".db"):
            continue
        db = sqlite3.connect("file:%s?mode=ro" % os.path.join(top, name), uri=True)
        for (table,) in db.execute("SELECT name FROM sqlite_master WHERE type = 'table'").fetchall():
            for row in db.execute('SELECT * FROM "%s"' % table.replace('"', '""')):
                named.update(v for v in row if isinstance(v, str) and v.startswith("/") and
                             v.lower().endswith((".jpg", ".jpeg", ".png")))
        db.close()
missing = sorted(p for p in named if not os.path.isfile(p))
if missing:
    sys.exit("the kept data names %d of %d pictures that are not there, such as %s" % (
        len(missing), len(named), missing[0]))
print(len(named))
PY
}

kept_data_fresh() {
  rm -rf "$1/data"
  cp -a "$2/kept-data" "$1/data"
}
