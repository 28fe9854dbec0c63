/*
 * Checks that opening a database file of an older layout rewrites it to the current one with the
 * expected rows kept, converted or dropped. A test writes a fixture's SQL through a plain
 * connection, opens the store so that the upgrade runs, closes it again and compares the file's
 * content with literal rows or with a stored dump. The file path is the same for each load within
 * a test, so loops over several fixtures delete the file between rounds. One test makes the
 * upgrade fail and requires the file to stay as it was.
 */
#include <velquor/instagramcommunity/db/Database.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <velquor/instagramcommunity/core/Core.h>

#include "DatabaseTestSupport.h"

namespace velquor
{
namespace instagramcommunity
{
namespace
{

using test::failureOf;
// One string per result row, its columns joined by '|'. A NULL column prints as NULL and an empty
// text as nothing.
typedef std::vector<std::string> Rows;

const std::string fixtures = VELQUOR_MIGRATION_FIXTURES;

std::string readFile(const std::string& path)
{
    // Binary mode keeps line endings as stored, which the byte comparison with a dump needs. A
    // path that cannot be opened gives an empty string, so a missing dump shows up as a mismatch.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string key(const char* label)
{
    // SQLite integers are signed 64-bit, so a hash with its top bit set is stored, and printed
    // here, as a negative number.
    return std::to_string(static_cast<std::int64_t>(string_md5(label)));
}

std::string negatedKey(const char* label)
{
    // The subtraction is done unsigned, where it wraps instead of overflowing: a hash of 5 becomes
    // 2^64 - 5, which prints as -5. Removed events carry their label in this form.
    return std::to_string(static_cast<std::int64_t>(std::uint64_t(0) - string_md5(label)));
}

// The ids of the fixtures: a two-hex-digit kind and a number.
std::string id(const char* kind, int n)
{
    // Two characters of kind and 30 padded digits make the 32 hex digits of a uuid, which fit in
    // 40 with the terminator. The digits are upper case because SQLite's hex() prints them so:
    // id("A0", 1) is A0, 29 zeros and a 1.
    char text[40];
    std::snprintf(text, sizeof text, "%s%030X", kind, n);
    return text;
}

// Stands in the account column of events whose old layout recorded no account. It is upper case to
// match hex() and is also spliced into a blob literal below.
const std::string emptyUuidHex = "0B437644BCCC447FA378FC2BEFCF52D7";

class DatabaseMigrationTest : public test::DatabaseTest
{
protected:
    // Writes the fixture of that version as a file of the old build.
    void load(int version, const std::string& extra = std::string())
    {
        // The connection is local, so it is released when this method returns and does not stay
        // open beside the store's own.
        sqlite::ConnectionPtr connection =
            sqlite::Connection::open(file(), sqlite::open_read_write | sqlite::open_create);
        // The extra SQL runs after the fixture's, so it can alter or fill the tables the fixture
        // has just created.
        connection->execute(readFile(fixtures + "/context-v" + std::to_string(version) + ".sql") + extra);
    }

    void upgrade(int version, const std::string& extra = std::string())
    {
        // If open() throws, closeCore() is not reached. Tests that expect a failure, or need the
        // store open afterwards, therefore call load() and open() themselves.
        load(version, extra);
        open();
        closeCore();
    }

    // Schema text, then every table's rows ordered by all their columns,
    // BLOBs as hex: the same content gives the same text.
    std::string normalisedDump()
    {
        std::string all;
        // Sorting by type and name makes the text independent of the order in which an upgrade
        // path created its tables and indexes.
        for (const std::string& row : rows("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY "
                                           "type, name"))
            all += row + "\n";
        for (const std::string& table :
             rows("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"))
        {
            // Columns come in their declared order, so a column added at another position changes
            // the dump even when the values agree.
            const Rows columns = rows("SELECT name FROM pragma_table_info('" + table + "')");
            std::string select;
            std::string order;
            for (std::size_t i = 0; i < columns.size(); ++i)
            {
                // For columns a and b this builds: quote("a"), quote("b") with the order 1, 2.
                // quote() keeps NULL, '' and the text 'NULL' apart. The ordinals sort by the
                // quoted text, so 10 comes before 9, which is fine since the order merely has to
                // be repeatable.
                select += (i ? ", " : "") + std::string("quote(\"") + columns[i] + "\")";
                order += (i ? ", " : "") + std::to_string(i + 1);
            }
            all += "== " + table + "\n";
            for (const std::string& row :
                 rows("SELECT " + select + " FROM \"" + table + "\" ORDER BY " + order))
                all += row + "\n";
        }
        return all;
    }

    std::string version() { return value("SELECT value FROM meta WHERE name = 'version'"); }
};

TEST_F(DatabaseMigrationTest, EveryFixtureUpgradesToItsGoldenDump)
{
    // Being set is enough, even to an empty value. The dumps are then rewritten before they are
    // compared, so in such a run the other checks are the ones that can still fail.
    const bool regenerate = std::getenv("VELQUOR_REGENERATE_GOLDEN") != nullptr;
    for (int fixture : {3, 7, 8, 13, 15, 16, 26, 31, 33, 40, 41})
    {
        SCOPED_TRACE("context-v" + std::to_string(fixture));
        // All rounds use one path. The -wal and -shm companions must go with the main file, or
        // SQLite could meet a log belonging to the previous fixture. Removing a file that does not
        // exist is no error.
        observer_.reset();
        for (const char* suffix : {"", "-wal", "-shm"})
            std::filesystem::remove(file() + suffix);

        // ASSERT leaves the whole test, so after a failed upgrade the remaining fixtures are not
        // tried.
        ASSERT_EQ(failureOf([&] { upgrade(fixture); }), "no failure");
        EXPECT_EQ(version(), "42");
        // integrity_check does not look at foreign keys, hence the separate query after it. That
        // one returns the child table, its rowid, the parent table and the number of the
        // constraint, which is the shape the expected rows imitate.
        EXPECT_EQ(value("PRAGMA integrity_check"), "ok");
        // Only the events of the old layout keep the empty uuid, which names
        // no account.
        EXPECT_EQ(rows("PRAGMA foreign_key_check"),
                  rows("SELECT 'EventLog', id, 'Account', 0 FROM EventLog WHERE accountId = x'" +
                       emptyUuidHex + "' ORDER BY id"));
        // Searching the stored SQL, not just the names, also catches an index, trigger or foreign
        // key that still refers to a working table after a rename.
        EXPECT_EQ(rows("SELECT name FROM sqlite_master WHERE sql LIKE '%SchedulingPostsOld%' OR sql LIKE "
                       "'%EventLogTmp%' OR sql LIKE '%ActionTemp%' OR sql LIKE '%Following2%' OR name IN "
                       "('ActionGroup', 'ActionLog', 'Following')"),
                  Rows{});
        // The count includes the automatic indexes SQLite makes for UNIQUE and PRIMARY KEY
        // constraints. It has to be the same whichever version the file started from.
        EXPECT_EQ(value("SELECT count(*) FROM sqlite_master WHERE type = 'index'"), "23");

        const std::string golden = fixtures + "/context-v" + std::to_string(fixture) + ".dump";
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before it is read back below.
        if (regenerate)
            std::ofstream(golden, std::ios::binary) << normalisedDump();
        EXPECT_EQ(normalisedDump(), readFile(golden));
    }
}

TEST_F(DatabaseMigrationTest, ActionGroupsBecomeTasksWithTheirSettings)
{
    load(13);
    open();
    // The key checks, off while the file was upgraded, are back on.
    DatabaseSearchResultEntry orphan;
    // The id belongs to no search, so the write has to break a foreign key; 19 is SQLite's
    // constraint error. With the checks still off the row would be accepted.
    orphan.searchId = boost::uuids::uuid{{0x42}};
    EXPECT_EQ(failureOf([&] { database().updateSearchResult(orphan); }), "sqlite_error 19");
    closeCore();

    // Group 4 is missing from the result and group 5 keeps its own id, so tasks are not
    // renumbered. Where a group does become a task with settings, its JSON must match to the
    // character, key order included.
    EXPECT_EQ(
        rows("SELECT hex(id), type, state, hex(accountId), totalActionsCount, completedActionsCount, "
             "quote(failedActionsCount), quote(skippedActionsCount), settings, timestamp, attributes FROM "
             "ActionTask ORDER BY id"),
        (Rows{
            id("F0", 1) + "|2101|2|" + id("A0", 1) +
                "|10|4|NULL|NULL|"
                R"({"class":"ActionTaskCommentSettings","skipCommentedPosts":1,"variations":[{"text":"Nice","weight":100}],"version":2}|1600000000|{"description":"_BASE64_ZGVzYy0x","reference":"_BASE64_cmVmLTE="})",
            id("F0", 2) + "|2201|2|" + id("A0", 1) +
                "|10|4|NULL|NULL|"
                R"({"actionType":2,"class":"ActionTaskInteractUserSettings","commentSettings":{"class":"ActionTaskCommentSettings","skipCommentedPosts":0,"variations":[{"text":"Great","weight":100}],"version":2},"lastPhotosCount":3,"version":3}|0|{})",
            // "lastPhotosCount" "x" gives 1, "timestamp" "12abc" gives 0
            id("F0", 3) + "|1201|2|" + id("A0", 1) +
                "|10|4|NULL|NULL|"
                R"({"actionType":1,"class":"ActionTaskInteractUserSettings","commentSettings":null,"lastPhotosCount":1,"version":3}|0|{})",
            // other types carry no settings, whatever "text" says
            id("F0", 5) + "|1101|2|" + id("A0", 1) + "|10|4|NULL|NULL||-42|{}",
        }));
    // Groups 4 and 6 name no comment: their actions go with them, as does
    // the action of no group; the others keep their ids.
    EXPECT_EQ(
        rows("SELECT hex(id), hex(actionTaskId), json FROM Action ORDER BY id"),
        (Rows{id("AC", 1) + "|" + id("F0", 1) + "|{\"n\":1}", id("AC", 2) + "|" + id("F0", 2) + "|{\"n\":2}",
              id("AC", 3) + "|" + id("F0", 3) + "|{\"n\":3}",
              id("AC", 8) + "|" + id("F0", 5) + "|{\"n\":8}"}));
    // The actions of groups 4 and 6 and the one of no group make up the 3. They are reported as
    // one summary line, not one line each.
    EXPECT_EQ(logLines(3, "Database"), Rows{"Upgrade: 3 actions without a task removed"});
}

TEST_F(DatabaseMigrationTest, OldestEventsGetTheEmptyUuidAndFollowsBecomeRelationships)
{
    upgrade(7);
    // The removed event of a listed label goes, that of another label stays;
    // the two unfollows of no party become one.
    EXPECT_EQ(
        rows("SELECT id, label, timestamp, hex(accountId), quote(partyId), quote(mediaId) FROM EventLog "
             "ORDER BY id"),
        (Rows{"1|" + key("action.like") + "|2000|" + emptyUuidHex + "|NULL|NULL",
              "5|" + negatedKey("action.other") + "|2003|" + emptyUuidHex + "|NULL|NULL",
              "6|" + key("instagram.unfollow") + "|2005|" + emptyUuidHex + "|NULL|NULL"}));
    // The old layout knew the followed user by name alone, so the user id stays NULL.
    EXPECT_EQ(rows("SELECT hex(accountId), timestamp, username, quote(userId), relationshipType FROM "
                   "RelationshipUsers"),
              Rows{id("A0", 1) + "|300|carol|NULL|1"});
    // The engine's own lookups find the carried-over events.
    open();
    // The lookup takes the unsigned hash while the column holds its signed form, so this also
    // checks that the two agree. Event 1, at 2000, lies within the range 0 to 9999.
    EXPECT_EQ(database().loadTimestampsForLabel(string_md5("action.like"), database().emptyUuid(), 0, 9999),
              std::vector<std::int64_t>{2000});
}

TEST_F(DatabaseMigrationTest, RelationshipsGainAnEmptyInstagramIdAndLoseTheirRepeats)
{
    // What counts as a repeat depends on account, user and type together: bob stays twice under
    // the first account, as ids 3 and 5, because his types 2 and 4 differ.
    upgrade(16);
    // Every kind keeps its rows; a repeat keeps its latest, a row without a
    // user goes.
    EXPECT_EQ(rows("SELECT id, hex(accountId), timestamp, username, quote(instagramId), hex(userId), "
                   "relationshipType FROM RelationshipUsers ORDER BY id"),
              (Rows{"2|" + id("A0", 1) + "|610|alice|''|" + id("B0", 1) + "|1",
                    "3|" + id("A0", 1) + "|601|bob|''|" + id("B0", 2) + "|2",
                    "4|" + id("A0", 1) + "|602|carol|''|" + id("B0", 3) + "|3",
                    "5|" + id("A0", 1) + "|603|bob|''|" + id("B0", 2) + "|4",
                    "7|" + id("A0", 2) + "|605|carol|''|" + id("B0", 3) + "|2"}));
    open();
    // The same uuid as id("A0", 1), written as bytes: A0, 14 zeros and 01.
    const boost::uuids::uuid first{{0xA0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01}};
    const std::vector<DatabaseRelationshipEntry> black =
        database().loadRelationships(first, DatabaseRelationshipType::BlackList);
    // ASSERT, because the lines below index the first element.
    ASSERT_EQ(black.size(), 1u);
    EXPECT_EQ(black[0].instagramId, "");
    EXPECT_EQ(black[0].timestamp, 602);
}

TEST_F(DatabaseMigrationTest, RepeatedUnfollowsKeepOnlyTheLatestPerAccountAndParty)
{
    upgrade(33);
    const std::string unfollow = key("instagram.unfollow");
    // The comparison yields 0 or 1, so events of other labels come first and the unfollows after
    // them, each group by id.
    EXPECT_EQ(rows("SELECT id, label, timestamp, hex(accountId), partyId, partyName, quote(mediaId), "
                   "quote(mediaCode) FROM EventLog ORDER BY label = " +
                   unfollow + ", id"),
              (Rows{
                  // live events and removed ones of other labels stay as they were
                  "8|" + key("action.like") + "|8060|" + id("A0", 1) + "|p4|eve|'m4'|'c4'",
                  "9|" + negatedKey("action.other") + "|8070|" + id("A0", 1) + "|NULL|NULL|NULL|NULL",
                  // one unfollow per account and party, the latest, without media, under a new id
                  "10|" + unfollow + "|8030|" + emptyUuidHex + "|p3|old|NULL|NULL",
                  "11|" + unfollow + "|8010|" + id("A0", 1) + "|p1|alice|NULL|NULL",
                  "12|" + unfollow + "|8005|" + id("A0", 1) + "|p2|bob|NULL|NULL",
                  "13|" + unfollow + "|8020|" + id("A0", 2) + "|p1|alice|NULL|NULL",
              }));
}

TEST_F(DatabaseMigrationTest, ScheduledPostsMoveTheirPhotosIntoPublications)
{
    // Starting at 40 runs just the last conversions, including the move of a post's photo into a
    // table of its own.
    upgrade(40);
    EXPECT_EQ(
        rows(
            "SELECT hex(id), postingTime, tryPostingTill, quote(tryCommentingDuration), quote(linkInBio), "
            "quote(locationLat), quote(locationLng), status, quote(instagramLink) FROM SchedulingPosts ORDER "
            "BY postingTime"),
        (Rows{id("50", 2) + "|10100|13700|600|NULL|52.5|13.4|2|'https://www.instagram.com/p/X2/'",
              id("50", 3) + "|10200|13800|NULL|NULL|52.5|13.4|0|NULL",
              // -1.0 in one coordinate clears both
              id("50", 1) + "|10300|13900|600|NULL|NULL|NULL|0|NULL"}));
    // The new rowids follow the posting time, not the post id: post 2 at 10100, post 3 at 10200,
    // post 1 at 10300. The publication status starts at 0 even for post 2, whose own status is 2.
    EXPECT_EQ(
        rows("SELECT rowid, hex(postId), dataPath, serialNumber, status FROM SchedulingPostsPublications "
             "ORDER BY rowid"),
        (Rows{"1|" + id("50", 2) + "|photos/26/post2.jpeg|1|0",
              "2|" + id("50", 3) + "|photos/26/post3.jpeg|1|0",
              "3|" + id("50", 1) + "|photos/26/post1.jpeg|1|0"}));
    EXPECT_EQ(count("SchedulingPostsComments"), 0);
}

TEST_F(DatabaseMigrationTest, PostsFromBeforeCommentsGainTheirColumns)
{
    // Such a file has no comment table and no comment duration.
    upgrade(26);
    // The added columns must be NULL, which quote() tells apart from an empty text. Post 2 keeps
    // its coordinates through the upgrade.
    EXPECT_EQ(rows("SELECT hex(id), quote(type), quote(tryCommentingDuration), quote(locationName), "
                   "quote(locationLat), quote(locationLng) FROM SchedulingPosts ORDER BY postingTime"),
              (Rows{id("50", 2) + "|NULL|NULL|NULL|52.5|13.4", id("50", 1) + "|NULL|NULL|NULL|NULL|NULL"}));
}

TEST_F(DatabaseMigrationTest, DuplicateRelationshipsAndAffectedPhotosAreFolded)
{
    upgrade(31);
    EXPECT_EQ(rows("SELECT id, timestamp, username, relationshipType FROM RelationshipUsers ORDER BY id"),
              (Rows{"2|810|alice|1", "3|805|bob|3"}));
    // The pair of account and photo has to be unique, not the photo alone: C0 1 stays under both
    // accounts, as ids 1 and 4.
    EXPECT_EQ(rows("SELECT id, hex(accountId), hex(photoId) FROM AffectedPhotoForAccount ORDER BY id"),
              (Rows{"1|" + id("A0", 1) + "|" + id("C0", 1), "2|" + id("A0", 1) + "|" + id("C0", 2),
                    "4|" + id("A0", 2) + "|" + id("C0", 1)}));
    // The two empty fields are empty texts; a NULL would print as NULL.
    EXPECT_EQ(rows("SELECT name, bio, fullName FROM User ORDER BY name"),
              (Rows{"alice||", "bob||", "carol||"}));
}

TEST_F(DatabaseMigrationTest, ColumnAlreadyPresentKeepsItsValues)
{
    struct Case
    {
        const char* name;
        std::string extra;
        Rows enabled;
    };
    // The fixture has two accounts, hence two values per case. In the second case adding the
    // column blindly would fail as a duplicate, and setting it regardless would turn the zeros
    // into ones.
    const Case cases[] = {
        {"column missing: added and set", "", {"1", "1"}},
        {"column present: left alone",
         "ALTER TABLE Account ADD COLUMN enabled INT; UPDATE Account SET enabled = 0;",
         {"0", "0"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        observer_.reset();
        for (const char* suffix : {"", "-wal", "-shm"})
            std::filesystem::remove(file() + suffix);
        upgrade(26, c.extra);
        EXPECT_EQ(rows("SELECT enabled FROM Account ORDER BY id"), c.enabled);
    }
}

TEST_F(DatabaseMigrationTest, CurrentLayoutOnlyLosesItsLeftovers)
{
    upgrade(41);
    EXPECT_EQ(value("SELECT count(*) FROM sqlite_master WHERE name IN ('ActionLog', 'Following')"), "0");
    // Nothing else runs: duplicates and both unfollows stay.
    EXPECT_EQ(count("RelationshipUsers"), 2);
    // An upgrade from 31 folds such repeats and one from 40 clears a coordinate of -1.0. Finding
    // both here shows that those steps are skipped for a file of version 41.
    EXPECT_EQ(count("AffectedPhotoForAccount"), 5);
    EXPECT_EQ(count("EventLog"), 3);
    EXPECT_EQ(value("SELECT quote(locationLat) FROM SchedulingPosts"), "-1.0");
}

// A file of the current version stored before the prepared copies' facts
// were kept: its photos gain them empty (their next try checks the photo in
// full), and the next start finds nothing more to do.
TEST_F(DatabaseMigrationTest, PublicationsOfTheCurrentVersionWithoutTheCopyFactsGainThemEmpty)
{
    // The file claims version 42 yet lacks the columns, so the upgrade cannot rely on the version
    // number alone to decide whether to add them.
    upgrade(41, "UPDATE meta SET value = '42' WHERE name = 'version';");
    EXPECT_EQ(version(), "42");
    EXPECT_EQ(rows("SELECT dataPath, serialNumber, quote(preparedSize), quote(preparedSha256), "
                   "quote(preparedWidth), quote(preparedHeight) FROM SchedulingPostsPublications ORDER BY "
                   "serialNumber"),
              (Rows{"photos/26/a.jpeg|1|NULL|NULL|NULL|NULL", "photos/26/b.jpeg|2|NULL|NULL|NULL|NULL"}));
    // The dump includes the schema text, so a second start that rebuilt a table or added a column
    // again would show up even with unchanged rows.
    const std::string upgraded = normalisedDump();
    open();
    closeCore();
    EXPECT_EQ(normalisedDump(), upgraded);
}

TEST_F(DatabaseMigrationTest, FailedUpgradeChangesNothingAndFailsAgain)
{
    // A table in the way of the event log's rebuild.
    load(7, "CREATE TABLE EventLogTmp (x INT); INSERT INTO EventLogTmp VALUES (1);");
    // Taken before the first attempt and compared after both, so a partial change from either is
    // noticed.
    const std::string before = normalisedDump();

    // The second round shows that the first left nothing behind that would let a later start pass
    // or fail differently.
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        SCOPED_TRACE(attempt);
        // 1 is SQLite's general error, here for creating a table whose name is taken.
        EXPECT_EQ(failureOf([&] { open(); }), "sqlite_error 1");
        closeCore();
        // The version must stay at 7, or the next start would skip steps that were rolled back.
        EXPECT_EQ(version(), "7");
        EXPECT_EQ(normalisedDump(), before);
    }
}

} // namespace
} // namespace instagramcommunity
} // namespace velquor
