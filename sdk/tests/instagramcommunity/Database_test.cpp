/*
 * Checks what opening a Database does to the file it finds, how the warm-up reads that file, and
 * how stored objects carry their ids. Most tests prepare a file by hand on a plain connection,
 * open it through the engine and then compare schema, version and rows through the fixture's
 * separate observer connection. The expected schema is spelled out here as text and compared with
 * what SQLite has stored, order included, so a changed statement in the engine needs the same
 * change here. The identity tests need no file, except the one that shows how an id decides
 * between insert and update.
 */
#include <velquor/instagramcommunity/db/Database.h>

#include <csignal>
#include <fstream>
#include <set>

#include <sys/resource.h>

#include <boost/exception/errinfo_file_name.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <velquor/instagramcommunity/db/DatabaseStorable.h>
#include <velquor/sqlite/Metadata.h>

#include <velquor/testkit/TestUtils.h>

#include "DatabaseTestSupport.h"
#include "db/details/RandomUuid.h"

namespace velquor
{
namespace instagramcommunity
{
namespace
{

using test::failureOf;

// The statements the schema is made of, as the engine has always written them.
const char* const tableStatements[] = {
    "CREATE TABLE IF NOT EXISTS UserPostsForAccount (id INTEGER PRIMARY KEY AUTOINCREMENT, postsId BLOB, "
    "accountId BLOB, FOREIGN KEY(postsId) REFERENCES UserPosts(id), FOREIGN KEY(accountId) REFERENCES "
    "Account(id) )",
    "CREATE TABLE IF NOT EXISTS UserPosts (id BLOB PRIMARY KEY, accountId BLOB, userId BLOB, FOREIGN "
    "KEY(accountId) REFERENCES Account(id), FOREIGN KEY(userId) REFERENCES User(id)) WITHOUT ROWID",
    "CREATE TABLE IF NOT EXISTS UserPost (id INTEGER PRIMARY KEY AUTOINCREMENT, postsId BLOB, photoId BLOB, "
    "FOREIGN KEY(postsId) REFERENCES UserPosts(id), FOREIGN KEY(photoId) REFERENCES Photo(id))",
    "CREATE TABLE IF NOT EXISTS Account (id BLOB PRIMARY KEY, user TEXT, password TEXT, comment TEXT, "
    "session TEXT, additional TEXT, location TEXT, connection_settings TEXT, enabled INT ) WITHOUT ROWID",
    "CREATE TABLE IF NOT EXISTS ActionTask (id BLOB PRIMARY KEY, type INT, state INT, accountId BLOB, "
    "totalActionsCount INT, completedActionsCount INT, failedActionsCount INT, skippedActionsCount INT, "
    "settings TEXT, timestamp INT, attributes INT, FOREIGN KEY(accountId) REFERENCES Account(id)) WITHOUT "
    "ROWID",
    "CREATE TABLE IF NOT EXISTS Action (id BLOB PRIMARY KEY, json TEXT, status INT, timestamp INT, "
    "actionTaskId BLOB, userId BLOB, photoId BLOB, FOREIGN KEY(actionTaskId) REFERENCES ActionTask(id), "
    "FOREIGN KEY(userId) REFERENCES User(id), FOREIGN KEY(photoId) REFERENCES Photo(id)) WITHOUT ROWID",
    "CREATE TABLE IF NOT EXISTS Search (id BLOB PRIMARY KEY, type INT, title TEXT, description TEXT, json "
    "TEXT, state TEXT, accountId BLOB, timestamp INT, flag INT, additionalParams TEXT, maxResultsCount INT, "
    "FOREIGN KEY(accountId) REFERENCES Account(id)) WITHOUT ROWID",
    "CREATE TABLE IF NOT EXISTS DownloadedMedia (id BLOB PRIMARY KEY, path TEXT) WITHOUT ROWID",
    "CREATE TABLE IF NOT EXISTS Photo (id BLOB PRIMARY KEY, instagramId TEXT, instagramCode TEXT, "
    "thumbnailUrl TEXT, mediaUrl TEXT, isVideo INT, title TEXT, userName TEXT, locationId TEXT, locationName "
    "TEXT, timestamp INT, likesCount INT, likedByMe INT, commentsCount INT, commentedByMe INT, "
    "downloadedThumbnailId BLOB, downloadedMediaId BLOB, additionalParams TEXT, userId TEXT, FOREIGN "
    "KEY(downloadedThumbnailId) REFERENCES DownloadedMedia(id), FOREIGN KEY(downloadedMediaId) REFERENCES "
    "DownloadedMedia(id)) WITHOUT ROWID",
    "CREATE TABLE IF NOT EXISTS AffectedPhotoForAccount (id INTEGER PRIMARY KEY AUTOINCREMENT, accountId "
    "BLOB, photoId BLOB, FOREIGN KEY(accountId) REFERENCES Account(id), FOREIGN KEY(photoId) REFERENCES "
    "Photo(id) )",
    "CREATE TABLE IF NOT EXISTS User (id BLOB PRIMARY KEY, name TEXT, instagramId TEXT, followersCount INT, "
    "followsCount INT, followedByMe INT, requestedByMe INT, followsMe INT, isPrivate INT, "
    "downloadedThumbnailId BLOB, likedByMe INT, commentedByMe INT, followedThroughTandrel INT, "
    "additionalParams TEXT, bio TEXT, fullName TEXT, FOREIGN KEY(downloadedThumbnailId) REFERENCES "
    "DownloadedMedia(id)) WITHOUT ROWID",
    "CREATE TABLE IF NOT EXISTS SearchResult (id INTEGER PRIMARY KEY AUTOINCREMENT, searchId BLOB, userId "
    "BLOB, photoId BLOB, additionalParams TEXT, FOREIGN KEY(searchId) REFERENCES Search(id), FOREIGN "
    "KEY(userId) REFERENCES User(id), FOREIGN KEY(photoId) REFERENCES Photo(id))",
    "CREATE TABLE IF NOT EXISTS RelationshipUsers (id INTEGER PRIMARY KEY AUTOINCREMENT, accountId BLOB, "
    "timestamp INT, username TEXT, instagramId TEXT, userId BLOB, relationshipType INT, FOREIGN "
    "KEY(accountId) REFERENCES Account(id), FOREIGN KEY(userId) REFERENCES User(id))",
    "CREATE TABLE IF NOT EXISTS EventLog (id INTEGER PRIMARY KEY AUTOINCREMENT, label INT, timestamp INT, "
    "accountId BLOB, partyId TEXT, partyName TEXT, mediaId TEXT, mediaCode TEXT, FOREIGN KEY(accountId) "
    "REFERENCES Account(id))",
    "CREATE TABLE IF NOT EXISTS PostSchedulers (accountId BLOB, state INT, postingPriority INT, "
    "behaviorAfterError INT, FOREIGN KEY(accountId) REFERENCES Account(id))",
    "CREATE TABLE IF NOT EXISTS SchedulingPosts (id BLOB PRIMARY KEY, accountId BLOB, type INT, postingTime "
    "INT, tryPostingTill INT, tryCommentingDuration INT, caption TEXT, linkInBio TEXT, locationName TEXT, "
    "facebookPlaceId TEXT, locationLat REAL, locationLng REAL, status INT, errorCategoryName TEXT, "
    "postingErrorVal INT, instagramLink TEXT, FOREIGN KEY(accountId) REFERENCES Account(id)) WITHOUT ROWID;",
    "CREATE TABLE IF NOT EXISTS SchedulingPostsPublications (postId BLOB, dataPath TEXT, serialNumber INT, "
    "status INT, preparedSize INT, preparedSha256 BLOB, preparedWidth INT, preparedHeight INT, FOREIGN "
    "KEY(postId) REFERENCES SchedulingPosts(id))",
    "CREATE TABLE IF NOT EXISTS SchedulingPostsComments (postId BLOB, text TEXT, serialNumber INT, FOREIGN "
    "KEY(postId) REFERENCES SchedulingPosts(id))",
    "CREATE TABLE IF NOT EXISTS SchedulingPostsTagUsers (postId BLOB, publicationSerialNumber INT, "
    "serialNumber INT, xCoordinate INT, yCoordinate INT, userId BLOB, FOREIGN KEY(postId) REFERENCES "
    "SchedulingPosts(id), FOREIGN KEY(userId) REFERENCES User(id))",
    "CREATE TABLE IF NOT EXISTS AdditionalFiles (filename TEXT, path TEXT, version INT )",
    "CREATE TABLE IF NOT EXISTS RelationshipAttributes (id INTEGER PRIMARY KEY AUTOINCREMENT, type INT, "
    "additionalParams TEXT, accountId BLOB, FOREIGN KEY(accountId) REFERENCES Account(id))",
};

// An expected index over a single column; expectedSchema() turns it into the CREATE INDEX text.
struct IndexRow
{
    const char* name;
    const char* table;
    const char* column;
};
// The order counts, as schema() lists by rowid. Action_actionTaskId has to stay last: the test
// that drops it gets it back with the highest rowid, and any other place in this list would make
// that comparison fail.
const IndexRow indexRows[] = {
    {"EventLog_label", "EventLog", "label"},
    {"EventLog_timestamp", "EventLog", "timestamp"},
    {"EventLog_accountId", "EventLog", "accountId"},
    {"RelationshipUsers_accountId", "RelationshipUsers", "accountId"},
    {"RelationshipUsers_username", "RelationshipUsers", "username"},
    {"RelationshipUsers_instagramId", "RelationshipUsers", "instagramId"},
    {"RelationshipUsers_relationshipType", "RelationshipUsers", "relationshipType"},
    {"RelationshipUsers_userId", "RelationshipUsers", "userId"},
    {"SearchResult_searchId", "SearchResult", "searchId"},
    {"SearchResult_photoId", "SearchResult", "photoId"},
    {"SearchResult_userId", "SearchResult", "userId"},
    {"AffectedPhotoForAccount_accountId", "AffectedPhotoForAccount", "accountId"},
    {"AffectedPhotoForAccount_photoId", "AffectedPhotoForAccount", "photoId"},
    {"UserPost_photoId", "UserPost", "photoId"},
    {"UserPosts_userId", "UserPosts", "userId"},
    {"Action_userId", "Action", "userId"},
    {"Action_photoId", "Action", "photoId"},
    {"PostSchedulers_accountId", "PostSchedulers", "accountId"},
    {"SchedulingPosts_accountId", "SchedulingPosts", "accountId"},
    {"SchedulingPostsPublications_postId", "SchedulingPostsPublications", "postId"},
    {"SchedulingPostsComments_postId", "SchedulingPostsComments", "postId"},
    {"SchedulingPostsTagUsers_postId", "SchedulingPostsTagUsers", "postId"},
    {"Action_actionTaskId", "Action", "actionTaskId"},
};

// What SQLite keeps in sqlite_master for a statement: no "IF NOT EXISTS", no
// final semicolon.
std::string stored(std::string sql)
{
    // The guard has to be in the statement: without it find gives npos and erase throws
    // std::out_of_range. "CREATE TABLE IF NOT EXISTS User (" becomes "CREATE TABLE User (".
    const std::string guard = "IF NOT EXISTS ";
    sql.erase(sql.find(guard), guard.size());
    // Of the statements above only the one for SchedulingPosts ends in a semicolon.
    if (!sql.empty() && sql.back() == ';')
        sql.pop_back();
    return sql;
}

// All 21 tables first, then the 23 indexes, each as the exact text SQLite keeps, such as "CREATE
// INDEX EventLog_label ON EventLog(label)". A different space or letter case is already a
// mismatch.
std::vector<std::string> expectedSchema()
{
    std::vector<std::string> rows;
    for (const char* sql : tableStatements)
        rows.push_back(stored(sql));
    for (const IndexRow& index : indexRows)
        rows.push_back(std::string("CREATE INDEX ") + index.name + " ON " + index.table + "(" + index.column +
                       ")");
    return rows;
}

// Adds to the database fixture the means to make a file by hand, to read its schema and version
// back, and to start again with no file within one test.
class DatabaseOpenTest : public test::DatabaseTest
{
protected:
    // Tables and indexes in the order they were made, meta and SQLite's own
    // left out.
    std::vector<std::string> schema()
    {
        // Indexes that SQLite makes by itself for a primary key have a NULL sql and drop out here;
        // the name filter takes out sqlite_sequence, which comes with the AUTOINCREMENT tables.
        return rows("SELECT sql FROM sqlite_master WHERE type IN ('table', 'index') AND sql IS NOT NULL AND "
                    "name NOT IN ('meta') AND name NOT LIKE 'sqlite_%' ORDER BY rowid");
    }

    std::string version() { return value("SELECT value FROM meta WHERE name = 'version'"); }

    // A file made by hand on a plain connection, closed before the engine
    // opens the file.
    void prepareFile(const std::string& sql)
    {
        // The local pointer closes the connection on return, so nothing of it is open when the
        // engine comes to the file.
        sqlite::ConnectionPtr connection =
            sqlite::Connection::open(file(), sqlite::open_read_write | sqlite::open_create);
        connection->execute(sql);
    }

    void removeFiles()
    {
        // Both connections go before the files do: an observer left open would go on reading the
        // deleted file, while one that was reset is made anew on its next use. The Core may own an
        // open Database on the same file.
        observer_.reset();
        closeCore();
        // The logs go too, or the next case would start with those of the previous one. Removing a
        // file that is not there is no error.
        for (const char* suffix : {"", "-wal", "-shm", "-journal"})
            std::filesystem::remove(file() + suffix);
    }
};

TEST_F(DatabaseOpenTest, NewFileGetsEveryTableAndIndexInOrder)
{
    ASSERT_FALSE(std::filesystem::exists(file()));
    Database& database = open();

    EXPECT_EQ(schema(), expectedSchema());
    EXPECT_EQ(version(), "42");
    // The observer can see this because write-ahead logging is recorded in the file itself, unlike
    // the foreign key setting, which belongs to a connection.
    EXPECT_EQ(value("PRAGMA journal_mode"), "wal");
    // Foreign keys are on for the engine's connection: a result of a search
    // that does not exist is refused.
    DatabaseSearchResultEntry orphan;
    orphan.searchId = details::genRandomUuid();
    // 19 is SQLITE_CONSTRAINT. The write has to go through the engine's connection, as the
    // observer has foreign keys off and would accept the row.
    EXPECT_EQ(failureOf([&] { database.updateSearchResult(orphan); }), "sqlite_error 19");
    EXPECT_EQ(count("SearchResult"), 0);
    EXPECT_EQ(value("PRAGMA main.integrity_check"), "ok");
}

TEST_F(DatabaseOpenTest, ReopeningChangesNothing)
{
    open();
    addAccount("kept");
    // The state to compare with is read after the engine has closed, so it includes whatever
    // closing wrote.
    closeCore();
    const std::vector<std::string> before = schema();
    const std::string rowsBefore = dump();

    open();
    EXPECT_EQ(schema(), before);
    EXPECT_EQ(dump(), rowsBefore);
    EXPECT_EQ(version(), "42");
}

TEST_F(DatabaseOpenTest, AFileWithoutAnIndexGetsItOverItsRowsAndTheNextOpenWritesNothing)
{
    open();
    const boost::uuids::uuid task = addTask(addAccount("owner"));
    // Three rows made before the index is dropped; the indexed count further down has to find all
    // three.
    for (int n = 0; n < 3; ++n)
    {
        DatabaseActionEntry action;
        action.json = "{}";
        action.actionTaskId = task;
        database().updateAction(action);
    }
    closeCore();
    // The file as builds before the index left it.
    exec("DROP INDEX Action_actionTaskId");
    const std::string rowsBefore = dump();
    // Another connection's commit changes the data version this one reads.
    const std::string dropped = value("PRAGMA data_version");

    {
        // A Database without a Core, closed at the end of the block, so the checks see a finished
        // open and close.
        Database upgraded(file());
    }
    EXPECT_EQ(schema(), expectedSchema());
    EXPECT_EQ(dump(), rowsBefore);
    EXPECT_EQ(value("PRAGMA integrity_check"), "ok");
    // INDEXED BY makes the query fail if the index cannot be used, so a count of 3 proves that the
    // new index covers the rows that were there before it.
    EXPECT_EQ(value("SELECT count(*) FROM Action INDEXED BY Action_actionTaskId WHERE actionTaskId = x'" +
                    test::hex(task) + "'"),
              "3");
    const std::string indexed = value("PRAGMA data_version");
    EXPECT_NE(indexed, dropped);

    {
        Database again(file());
    }
    // No change this time: with the index in place, an open commits nothing.
    EXPECT_EQ(value("PRAGMA data_version"), indexed);
}

TEST_F(DatabaseOpenTest, OldVersionsAreRebuiltWithTheirLogs)
{
    struct Case
    {
        const char* version;
        bool staleLog;
    };
    // Both versions count as old and are rebuilt; only the file of version 1 also gets leftover
    // logs.
    const Case cases[] = {{"2", false}, {"1", true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.version);
        removeFiles();
        prepareFile(std::string("CREATE TABLE meta (name TEXT PRIMARY KEY, value TEXT) WITHOUT ROWID;"
                                "CREATE TABLE Account (id BLOB PRIMARY KEY, user TEXT);"
                                "INSERT INTO Account VALUES (x'00', 'old');"
                                "INSERT INTO meta VALUES ('version', '") +
                    c.version + "');");
        if (c.staleLog)
        {
            // A log left by a crash, holding a change the file never got.
            sqlite::ConnectionPtr writer = sqlite::Connection::open(file(), sqlite::open_read_write);
            // Without automatic checkpoints the new table stays in the -wal file, so the copy
            // taken next contains it.
            writer->execute("PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;"
                            "CREATE TABLE Stale (x); INSERT INTO Stale VALUES (1);");
            std::filesystem::copy_file(file() + "-wal", path("saved-wal"),
                                       std::filesystem::copy_options::overwrite_existing);
            // The last connection to close deletes the -wal file, which is why it was copied aside
            // first and is put back afterwards.
            writer.reset();
            std::filesystem::copy_file(path("saved-wal"), file() + "-wal",
                                       std::filesystem::copy_options::overwrite_existing);
            // A rollback journal next to the file as well, so the rebuild has both kinds of log to
            // clear away.
            std::ofstream(file() + "-journal") << "left behind";
        }

        open();
        // Neither the old two-column Account nor the Stale table from the log may show up, so an
        // exact match proves that the log was not replayed into the new file.
        EXPECT_EQ(schema(), expectedSchema());
        EXPECT_EQ(count("Account"), 0);
        EXPECT_EQ(version(), "42");
        EXPECT_FALSE(std::filesystem::exists(file() + "-journal"));
    }
}

TEST_F(DatabaseOpenTest, UnparsableVersionIsRefusedAndTheFileKept)
{
    // A version that is not a positive whole number is a file we cannot read,
    // not an old one: opening refuses it and leaves every byte where it was.
    // Only the first builds' 1 and 2 are rebuilt.
    for (const char* stamp :
         {"abc", "", "42x", " 42", "4.2", "99999999999999999999", "0", "-1", "-2", "-2147483648"})
    {
        SCOPED_TRACE(stamp);
        removeFiles();
        prepareFile(std::string("CREATE TABLE meta (name TEXT PRIMARY KEY, value TEXT) WITHOUT ROWID;"
                                "CREATE TABLE Account (id BLOB PRIMARY KEY, user TEXT);"
                                "INSERT INTO Account VALUES (x'00', 'kept');"
                                "INSERT INTO meta VALUES ('version', '") +
                    stamp + "');");
        // The whole file is read before the engine touches it. The connection that prepared it is
        // closed, and it never switched to write-ahead logging, so the main file holds everything.
        std::ifstream before(file(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(before)), std::istreambuf_iterator<char>());
        before.close();

        std::string fileNamed;
        // Caught by hand rather than with failureOf, because the file name attached to the
        // exception is needed and not just its code.
        try
        {
            open();
            ADD_FAILURE() << "opened";
        }
        catch (const sqlite::sqlite_error& e)
        {
            const std::string* name = boost::get_error_info<boost::errinfo_file_name>(e);
            fileNamed = name ? *name : std::string();
        }
        // The name stays empty when nothing was thrown or the exception carries no file name, so
        // this check fails in both cases.
        EXPECT_EQ(fileNamed, file());

        std::ifstream after(file(), std::ios::binary);
        // Compared before the observer opens the file for the two checks below, so any changed
        // byte comes from the refused open.
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(after)), std::istreambuf_iterator<char>()),
                  bytes);
        EXPECT_EQ(value("SELECT user FROM Account"), "kept");
        EXPECT_EQ(version(), stamp);
    }
}

TEST_F(DatabaseOpenTest, FileWithoutVersionCountsAsCurrent)
{
    // An older Account without most of its columns: as the file claims no
    // older version, the table is left as it is and only missing ones are made.
    prepareFile("CREATE TABLE Account (id BLOB PRIMARY KEY, user TEXT) WITHOUT ROWID;"
                "INSERT INTO Account VALUES (x'00112233445566778899AABBCCDDEEFF', 'old');");
    open();

    EXPECT_EQ(value("SELECT sql FROM sqlite_master WHERE name = 'Account'"),
              "CREATE TABLE Account (id BLOB PRIMARY KEY, user TEXT) WITHOUT ROWID");
    EXPECT_EQ(value("SELECT user FROM Account"), "old");
    // The 21 tables of tableStatements, the old Account included: 20 were made and one was found.
    EXPECT_EQ(count("sqlite_master WHERE type = 'table' AND name NOT IN ('meta', 'sqlite_sequence')"), 21);
    EXPECT_EQ(version(), "42");
}

TEST_F(DatabaseOpenTest, LeftoverActionLogIsDropped)
{
    // Once without a version row and once already at 42. Neither file is old enough to be rebuilt,
    // so the table has to be dropped by a step of its own.
    for (const char* stamp : {"", "INSERT INTO meta VALUES ('version', '42');"})
    {
        SCOPED_TRACE(stamp);
        removeFiles();
        prepareFile(std::string("CREATE TABLE meta (name TEXT PRIMARY KEY, value TEXT) WITHOUT ROWID;"
                                "CREATE TABLE ActionLog (id INTEGER PRIMARY KEY, text TEXT);") +
                    stamp);
        open();
        EXPECT_EQ(count("sqlite_master WHERE name = 'ActionLog'"), 0);
        EXPECT_EQ(schema(), expectedSchema());
    }
}

TEST_F(DatabaseOpenTest, NewerVersionIsKeptAndLogged)
{
    prepareFile("CREATE TABLE meta (name TEXT PRIMARY KEY, value TEXT) WITHOUT ROWID;"
                "INSERT INTO meta VALUES ('version', '57');");
    open();
    // The stamp is not lowered to 42, yet the file is otherwise treated as current and gets the
    // tables and indexes it lacks.
    EXPECT_EQ(version(), "57");
    EXPECT_EQ(schema(), expectedSchema());
    EXPECT_EQ(logLines(3, "Database"), std::vector<std::string>{"Schema version 57 is newer than 42; kept"});
}

TEST_F(DatabaseOpenTest, FailingStepRollsEverythingBack)
{
    // The first index name is already taken by an index of another table.
    prepareFile("CREATE TABLE Other (label INT); CREATE INDEX EventLog_label ON Other(label);"
                "INSERT INTO Other VALUES (7);");
    // The second attempt must fail just like the first, which shows that a failed open leaves
    // nothing behind that changes the next one.
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        SCOPED_TRACE(attempt);
        // 1 is SQLITE_ERROR, here for an index name that is already in use.
        EXPECT_EQ(failureOf([&] { open(); }), "sqlite_error 1");
        // None of the 21 tables may remain, although they come before the indexes. The meta table
        // outlasts the rollback, but without a version row. The extra parentheses keep the commas
        // of the list from splitting the macro's arguments.
        EXPECT_EQ(rows("SELECT name FROM sqlite_master ORDER BY name"),
                  (std::vector<std::string>{"EventLog_label", "Other", "meta"}));
        EXPECT_EQ(count("meta"), 0);
        EXPECT_EQ(value("SELECT label FROM Other"), "7");
    }
}

TEST_F(DatabaseOpenTest, OpensInUtf8Folder)
{
    std::filesystem::create_directory(path("данные"));
    // Both open() and the observer take their path from file_, so it has to change before either
    // is used.
    file_ = path("данные/context.db");
    open();
    EXPECT_EQ(schema(), expectedSchema());
}

// --- warm-up ---------------------------------------------------------------------------

TEST_F(DatabaseOpenTest, WarmUpSumsTheBytesItRead)
{
    // 3 MiB and 5 bytes of a known pattern.
    const std::size_t size = 3 * (1 << 20) + 5;
    {
        // The block closes the stream, so all bytes are in the file before the warm-up reads it.
        std::ofstream out(path("data.bin"), std::ios::binary);
        for (std::size_t i = 0; i < size; ++i)
            out.put(static_cast<char>(i * 7 % 256));
    }
    // Adds up the same pattern without the file. As 7 is odd, every 256 bytes hold each value from
    // 0 to 255 once and sum to 32640, so 1 MiB gives 4096 * 32640 = 133693440. The whole file
    // gives three times that plus 0 + 7 + 14 + 21 + 28, which is 401080390. Bytes above 127 have
    // to count as unsigned to match.
    auto sumOf = [](std::size_t bytes)
    {
        std::int64_t sum = 0;
        for (std::size_t i = 0; i < bytes; ++i)
            sum += i * 7 % 256;
        return sum;
    };
    std::filesystem::create_directory(path("folder"));

    struct Case
    {
        const char* name;
        std::string path;
        std::chrono::nanoseconds limit;
        std::int64_t sum;
    };
    // A path that cannot be read as a file gives 0 and does not throw. A limit of zero still reads
    // one block of 1 MiB, so the time can only stop the reading after the first block.
    const Case cases[] = {
        {"missing", path("missing.bin"), std::chrono::seconds(5), 0},
        {"directory", path("folder"), std::chrono::seconds(5), 0},
        {"whole file", path("data.bin"), std::chrono::seconds(60), sumOf(size)},
        {"no time: one block", path("data.bin"), std::chrono::nanoseconds(0), sumOf(1 << 20)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Database::warmUp(c.path, c.limit), c.sum);
    }
}

// The warm-up of a loading run reads the open file. Closing a descriptor of
// it would drop the locks SQLite holds for the whole process: another
// program opening and closing the file then took the write-ahead log away,
// and later writes were seen by nobody else.
TEST_F(DatabaseOpenTest, AWarmUpLeavesTheConnectionItsLocks)
{
    Database& engine = open();
    engine.warmUpForLoading();
    // It has to be another process: file locks of this kind belong to the process as a whole, so a
    // second connection in this one could not notice that they are gone. The test needs the
    // sqlite3 shell to be installed.
    const auto other = [this](const std::string& sql) {
        return velquor::testkit::runCommand({"sqlite3", "-batch", file(), sql});
    };
    ASSERT_EQ(other("SELECT count(*) FROM Account").exitCode, 0);
    // A connection that believes it is the last one deletes the log when it closes. The log is
    // still there, so the shell saw the engine's locks.
    EXPECT_TRUE(std::filesystem::exists(file() + "-wal"));

    DatabaseAccountEntry row;
    row.user = "zoe";
    engine.updateAccount(row);
    const auto seen = other("SELECT user FROM Account");
    // The row is written after the other program has come and gone, so seeing it proves that both
    // sides still share one log.
    EXPECT_EQ(seen.out, "zoe\n") << seen.err;
}

// Writes to any file of the process past `bytes` fail while it lives, as on
// a full disk (EFBIG instead of the signal that would end the process).
class FileSizeLimit
{
public:
    // The signal is ignored before the limit drops, or a write in between could end the process.
    // Both settings hold for the whole process, so two of these objects must not overlap unless
    // the later one ends first.
    explicit FileSizeLimit(rlim_t bytes) : signal_(std::signal(SIGXFSZ, SIG_IGN))
    {
        ::getrlimit(RLIMIT_FSIZE, &before_);
        rlimit limited = before_;
        // Only the soft limit is lowered; the hard one stays, and so the destructor may raise it
        // again without special rights.
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    // The reverse order of the constructor: the signal gets its handler back only when the limit
    // can no longer set it off.
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &before_);
        std::signal(SIGXFSZ, signal_);
    }
    // A copy would restore the settings a second time, possibly while another object still relies
    // on them.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit before_{};
    void (*signal_)(int);
};

// A new file is made beside its place and renamed into it: a folder that
// fills while the schema is written leaves no file in its place, nor
// anything beside it, also where an earlier start left an empty one; the
// next open makes it whole.
TEST_F(DatabaseOpenTest, AFileThatCannotBeMadeWholeLeavesNothingInItsPlace)
{
    for (const bool emptyBefore : {false, true})
    {
        SCOPED_TRACE(emptyBefore ? "in place of an empty file" : "no file before");
        removeFiles();
        if (emptyBefore)
            std::ofstream(file()).close();
        {
            // Too small for the schema at any page size: each table and index needs a page of its
            // own, and even with SQLite's smallest, 512 bytes, that is 44 * 512 = 22528 bytes
            // against 16384. The limit ends with this block, so the open further down can write.
            const FileSizeLimit full(16 * 1024);
            EXPECT_NE(failureOf([&] { Database failing(file()); }), "no failure");
        }
        // A missing file stays missing and an empty one stays in place, still empty.
        EXPECT_EQ(std::filesystem::exists(file()), emptyBefore);
        if (emptyBefore)
        {
            EXPECT_EQ(std::filesystem::file_size(file()), 0u);
        }
        // The half-made file under its temporary name and its journal have to be gone, as do logs
        // under the final name.
        for (const char* left : {"-wal", "-journal", ".new", ".new-journal"})
            EXPECT_FALSE(std::filesystem::exists(file() + left)) << left;

        {
            const Database made(file());
            // An empty file counts as no file: here too the database is reported as newly made.
            EXPECT_TRUE(made.madeAtOpen());
        }
        EXPECT_EQ(schema(), expectedSchema());
        EXPECT_EQ(value("PRAGMA journal_mode"), "wal");
    }
}

// --- identity ------------------------------------------------------------------------

TEST(DatabaseIdentityTest, StorableIdChangesThroughItsOperations)
{
    const boost::uuids::uuid first = details::genRandomUuid();
    const boost::uuids::uuid second = details::genRandomUuid();

    // Starting from an empty optional is the same as having no id.
    DatabaseStorable none{boost::optional<boost::uuids::uuid>()};
    EXPECT_FALSE(none.hasDatabaseId());
    EXPECT_FALSE(none.databaseId());

    DatabaseStorable storable(first);
    ASSERT_TRUE(storable.hasDatabaseId());
    EXPECT_EQ(*storable.databaseId(), first);
    storable.databaseId(second);
    EXPECT_EQ(*storable.databaseId(), second);
    storable.resetDatabaseId();
    EXPECT_FALSE(storable.hasDatabaseId());
    // The setter also takes an optional, so an id that may be absent can be passed on without a
    // check.
    storable.databaseId(boost::optional<boost::uuids::uuid>(first));
    EXPECT_EQ(*storable.databaseId(), first);
}

// A wrapper keeping its id in the object it wraps, as stored wrappers do.
class ForwardingStorable : public DatabaseStorable
{
public:
    // Only a reference is kept, so the wrapped object has to outlive this one.
    explicit ForwardingStorable(DatabaseStorable& wrapped) : wrapped_(wrapped) {}

protected:
    // Gives out a reference into the wrapped object, so the wrapper has no copy that could go
    // stale.
    const boost::optional<boost::uuids::uuid>& databaseIdImpl() const override
    {
        return wrapped_.databaseId();
    }
    void databaseIdImpl(const boost::optional<boost::uuids::uuid>& id) override { wrapped_.databaseId(id); }

private:
    DatabaseStorable& wrapped_;
};

// The public calls of the base class must all pass through the two virtual methods. An id set
// through the wrapper appears in the wrapped object, and one set there appears in the wrapper.
TEST(DatabaseIdentityTest, OverrideSeesEveryReadAndChange)
{
    DatabaseStorable wrapped;
    ForwardingStorable wrapper(wrapped);
    const boost::uuids::uuid id = details::genRandomUuid();
    wrapper.databaseId(id);
    EXPECT_EQ(wrapped.databaseId(), boost::optional<boost::uuids::uuid>(id));
    wrapper.resetDatabaseId();
    EXPECT_FALSE(wrapped.hasDatabaseId());
    wrapped.databaseId(id);
    EXPECT_TRUE(wrapper.hasDatabaseId());
}

TEST(DatabaseIdentityTest, NewIdsAreDistinctVersionFourRfcVariant)
{
    std::set<boost::uuids::uuid> seen;
    for (int i = 0; i < 10000; ++i)
    {
        const boost::uuids::uuid id = details::genRandomUuid();
        // The upper half of byte 6 is the version, and the top two bits of byte 8 must be 10: 0xA3
        // & 0xC0 is 0x80, for example, while 0xC3 would give 0xC0 and fail.
        ASSERT_EQ(id.data[6] >> 4, 4) << id;
        ASSERT_EQ(id.data[8] & 0xC0, 0x80) << id;
        // insert reports false for an id that is already in the set.
        ASSERT_TRUE(seen.insert(id).second) << id;
    }
}

TEST_F(DatabaseOpenTest, ResetIdMakesTheNextWriteInsert)
{
    Database& database = open();
    DatabaseStorable account;
    DatabaseAccountEntry entry;
    entry.user = "first";
    // The entry has no id yet, so the write inserts a row and returns the id made for it.
    account.databaseId(database.updateAccount(entry));
    const boost::uuids::uuid first = *account.databaseId();

    entry.id = account.databaseId();
    entry.user = "renamed";
    // With an id the same call changes the row in place and returns that id again, so the count
    // stays at 1.
    EXPECT_EQ(database.updateAccount(entry), first);
    EXPECT_EQ(count("Account"), 1);

    account.resetDatabaseId();
    // The entry holds its own copy of the id, so the reset reaches the next write only through
    // this assignment.
    entry.id = account.databaseId();
    account.databaseId(database.updateAccount(entry));
    EXPECT_NE(*account.databaseId(), first);
    EXPECT_EQ(count("Account"), 2);
}

TEST_F(DatabaseOpenTest, EmptyUuidIsTheFixedOne)
{
    // Spelled out in full, so that a change of this id in the engine fails here.
    EXPECT_EQ(test::hex(open().emptyUuid()), "0B437644BCCC447FA378FC2BEFCF52D7");
}

} // namespace
} // namespace instagramcommunity
} // namespace velquor
