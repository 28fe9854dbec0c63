/*
 * Runs the emoji and location storages against a real SQLite file in a temporary directory and
 * checks what ends up in it. A test opens the database at one fixed path, writes through a
 * storage, then reads or deliberately damages the rows by running SQL on the same path, so both
 * the API's answer and the file's content are compared. The captured log is the third witness:
 * failures the storages absorb show up there as messages, and successful runs must leave it empty.
 * The last tests add competing connections to see how locked and read-only files are handled.
 */
#include "TandrelBase/Model/ApplicationDatabase.h"
#include "TandrelBase/Model/EmojiStorage.h"
#include "TandrelBase/Model/LocationStorage.h"
#include "TandrelBase/Model/Place.h"

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>

#include <QTemporaryDir>

#include <velquor/sqlite/Connection.h>
#include <velquor/testkit/SqliteWaits.h>

#include <boost/optional/optional_io.hpp>

#include <gtest/gtest.h>

#include "KitTestSupport.h"
#include "TestSupport.h"

namespace TandrelBase
{
namespace Model
{
namespace
{

using TandrelBase::test::sqlite;
using Location = LocationStorage::Location;
using Places = std::vector<boost::shared_ptr<velquor::instagramcommunity::Place>>;

// What an application derives: both storages on the one connection.
class TestDatabase : public ApplicationDatabase
{
public:
    // With withStorages false the file is only opened, no tables are created, and both storage
    // getters return null.
    explicit TestDatabase(const std::string& path, bool withStorages = true) : ApplicationDatabase(path)
    {
        addStorages(withStorages);
    }
    // The bounded form: busyWait limits how long a statement waits for another connection's lock.
    // The lock test passes 200 ms to keep the refusal quick.
    TestDatabase(const std::string& path, std::chrono::milliseconds busyWait)
        : ApplicationDatabase(path, busyWait)
    {
        addStorages(true);
    }
    // Creating a storage also creates its tables, and SQLite lists a schema in creation order.
    // Swapping the two calls would move Emoji behind the location tables and break the exact
    // comparison in the schema test.
    void addStorages(bool withStorages)
    {
        if (!withStorages)
            return;
        emoji_ = EmojiStorage::create(connection);
        locations_ = LocationStorage::create(connection);
    }
    boost::shared_ptr<EmojiStorage> emojiStorage() const override { return emoji_; }
    boost::shared_ptr<LocationStorage> locationStorage() const override { return locations_; }
    boost::shared_ptr<velquor::sqlite::Connection> sqlConnection() const { return connection; }

private:
    boost::shared_ptr<EmojiStorage> emoji_;
    boost::shared_ptr<LocationStorage> locations_;
};

// GoogleTest builds a new fixture for each test, so each starts with an empty directory and its
// own log capture. Locals of a test body are destroyed before the fixture, which closes the
// connections held there before the directory is removed.
class StorageTest : public ::testing::Test
{
protected:
    QString path() const { return dir_.filePath("app.db"); }
    // Each call makes another connection to the same file. Tests that write open()->emojiStorage()
    // let the database object go at the end of that statement and keep only the storage, so they
    // rely on a storage staying usable by itself.
    std::unique_ptr<TestDatabase> open(bool withStorages = true)
    {
        return std::make_unique<TestDatabase>(path().toStdString(), withStorages);
    }
    std::vector<std::string> errors() const { return log_.messages("app_Tandrel", 4); }

    QTemporaryDir dir_;
    Gui::test::LogCapture log_;
};

// Sets the shape alone and leaves places unset, so the result is a location of the circle kind.
Location circle(const std::string& title, std::int64_t timestamp, int radius, double lat, double lng)
{
    Location location;
    location.title = title;
    location.timestamp = timestamp;
    location.shape = LocationStorage::Circle{radius, lat, lng};
    return location;
}

// Sets places alone. With count 3 the ids are 101 to 103, the latitudes 41 to 43 and the
// longitudes -3.5, -7 and -10.5. These are exact in binary, which lets the round trip be compared
// with plain equality.
Location places(const std::string& title, std::int64_t timestamp, int count)
{
    Location location;
    location.title = title;
    location.timestamp = timestamp;
    Places list;
    for (int i = 1; i <= count; ++i)
        list.push_back(Place::create(std::to_string(100 + i), "Place " + std::to_string(i),
                                     "Street " + std::to_string(i), 40.0 + i, -3.5 * i));
    location.places = list;
    return location;
}

std::vector<std::string> titles(const std::vector<Location>& locations)
{
    std::vector<std::string> result;
    for (const Location& location : locations)
        result.push_back(location.title);
    return result;
}

TEST_F(StorageTest, FreshFileGetsExactlyTheFamilysSchemaInWalMode)
{
    // The temporary database is closed again at the end of this statement. WAL mode is recorded in
    // the file itself, so it can still be seen afterwards from a different connection.
    open(false);
    EXPECT_EQ(sqlite(path(), ".schema"), QStringList());
    EXPECT_EQ(sqlite(path(), "PRAGMA journal_mode"), QStringList{"wal"});

    // Twice: the second open re-runs the pragmas and statements and changes nothing.
    for (int run = 0; run < 2; ++run)
    {
        SCOPED_TRACE(run);
        const auto database = open();
        database->emojiStorage()->addEmoji({"😀", 5});
        // SQLite keeps the text of each CREATE statement, so this also pins spelling and column
        // order. The sqlite_sequence table is SQLite's own, added for the first AUTOINCREMENT
        // table, hence its place right after Place.
        EXPECT_EQ(
            sqlite(path(), ".schema"),
            (QStringList{
                "CREATE TABLE Emoji (code TEXT PRIMARY KEY, timestamp INT, attributes TEXT) WITHOUT ROWID;",
                "CREATE TABLE RecentLocation (id BLOB PRIMARY KEY, title TEXT UNIQUE, timestamp INT) WITHOUT "
                "ROWID;",
                "CREATE TABLE Place (id INTEGER PRIMARY KEY AUTOINCREMENT, reference BLOB, query TEXT, "
                "location TEXT, description TEXT, latitude REAL, longitude REAL, FOREIGN KEY(reference) "
                "REFERENCES RecentLocation(id));",
                "CREATE TABLE sqlite_sequence(name,seq);",
                "CREATE TABLE LocationShape (id INTEGER PRIMARY KEY AUTOINCREMENT, reference BLOB, shape "
                "TEXT, FOREIGN KEY(reference) REFERENCES RecentLocation(id));",
                "CREATE TRIGGER AutoDeleter AFTER DELETE ON RecentLocation BEGIN DELETE FROM Place WHERE "
                "reference = OLD.id; DELETE FROM LocationShape WHERE reference = OLD.id; END;"}));
        // The second run adds the same code again and must still leave a single row. The trailing
        // bar is the attributes column, which prints as nothing.
        EXPECT_EQ(sqlite(path(), "SELECT code, timestamp, attributes FROM Emoji"), QStringList{"😀|5|"});
    }
    EXPECT_TRUE(errors().empty());
}

TEST_F(StorageTest, AFileThatCannotBeOpenedThrows)
{
    // SQLite can create a missing file but not a missing directory, so opening has to fail here.
    EXPECT_ANY_THROW(TestDatabase(dir_.filePath("missing/app.db").toStdString()));
}

TEST_F(StorageTest, EmojiKeepsTheNewestAndOneRowPerCode)
{
    const auto storage = open()->emojiStorage();
    EXPECT_EQ(storage->maxEmojiCount(), 16);
    // 64-bit times: past 2038 as well.
    const std::int64_t base = 4102444800;
    // At the last step, i = 19, the trim leaves e3 to e18, which is sixteen rows, and the insert
    // of e19 makes seventeen. The smallest time is then base + 3.
    for (int i = 0; i < 20; ++i)
        storage->addEmoji({"e" + std::to_string(i), base + i});
    // The trim runs before the insert: sixteen kept plus the new one.
    EXPECT_EQ(sqlite(path(), "SELECT count(*), min(timestamp) FROM Emoji"),
              QStringList{QString("17|%1").arg(base + 3)});

    // A stored code: the trim drops the oldest, the row of the code is replaced.
    storage->addEmoji({"e5", base + 100});
    // Before this pick the table held e3 to e19. The trim removes e3, and e5 is replaced rather
    // than added, so sixteen rows remain with e4 as the oldest.
    const auto stored = storage->emojiArray();
    ASSERT_EQ(stored.size(), 16u);
    EXPECT_EQ(stored.front(), (EmojiStorage::Emoji{"e5", base + 100}));
    EXPECT_EQ(stored.back(), (EmojiStorage::Emoji{"e4", base + 4}));
    for (std::size_t i = 1; i < stored.size(); ++i)
        EXPECT_GT(stored[i - 1].timestamp, stored[i].timestamp);
    EXPECT_EQ(sqlite(path(), "SELECT count(*) FROM Emoji WHERE code = 'e5'"), QStringList{"1"});

    // Removing an unknown code must be harmless: the row count below drops only by the one for e5,
    // and the log must be empty at the end.
    storage->removeEmoji("not stored");
    storage->removeEmoji("e5");
    EXPECT_EQ(storage->emojiArray().size(), 15u);
    // The fifteen old rows must go and only these two stay. They are handed over oldest first and
    // read back newest first, so the order comes from the timestamps, not from the argument.
    storage->replaceEmoji({{"a", 1}, {"b", 2}});
    EXPECT_EQ(storage->emojiArray(), (std::vector<EmojiStorage::Emoji>{{"b", 2}, {"a", 1}}));
    storage->clearEmoji();
    EXPECT_TRUE(storage->emojiArray().empty());
    storage->migrate(-1, 7);
    EXPECT_TRUE(errors().empty());
}

TEST_F(StorageTest, LocationsRoundTripByTitle)
{
    const auto storage = open()->locationStorage();
    storage->addLocation(circle("Paris", 10, 1000, 48.5, 2.25));
    EXPECT_EQ(sqlite(path(), "SELECT shape FROM LocationShape"),
              QStringList{R"({"latitude":48.5,"longitude":2.25,"radius":1000,"shape":1})"});

    storage->addLocation(places("b", 20, 3));
    storage->addLocation(places("a", 30, 1));
    storage->addLocation(circle("C", 40, 5, 1, 2));
    const auto all = storage->locations();
    // The order is by title, with capitals before small letters as in byte order. Timestamps would
    // have given C, a, b, Paris.
    EXPECT_EQ(titles(all), (std::vector<std::string>{"C", "Paris", "a", "b"}));

    const Location& paris = all[1];
    EXPECT_FALSE(paris.places);
    ASSERT_TRUE(paris.shape);
    EXPECT_EQ(paris.shape->radius, 1000);
    EXPECT_EQ(paris.shape->latitude, 48.5);
    EXPECT_EQ(paris.shape->longitude, 2.25);
    EXPECT_EQ(paris.timestamp, 10);

    const Location& b = all[3];
    EXPECT_FALSE(b.shape);
    ASSERT_TRUE(b.places);
    ASSERT_EQ(b.places->size(), 3u);
    for (int i = 0; i < 3; ++i)
    {
        const auto& place = (*b.places)[i];
        EXPECT_EQ(place->id(), std::to_string(101 + i));
        EXPECT_EQ(place->name(), "Place " + std::to_string(i + 1));
        EXPECT_EQ(place->address(), "Street " + std::to_string(i + 1));
        EXPECT_EQ(place->lat(), 41.0 + i);
        EXPECT_EQ(place->lng(), -3.5 * (i + 1));
    }

    // The same title replaces the location, rows and id included.
    const QStringList oldId = sqlite(path(), "SELECT hex(id) FROM RecentLocation WHERE title = 'b'");
    storage->addLocation(circle("b", 50, 7, 3, 4));
    // A new id shows that the old row was removed and another inserted, not updated in place.
    EXPECT_NE(sqlite(path(), "SELECT hex(id) FROM RecentLocation WHERE title = 'b'"), oldId);
    // The one place left belongs to "a". The three of the former "b" must vanish with it, or they
    // would stay behind with a reference to no location.
    EXPECT_EQ(sqlite(path(), "SELECT count(*) FROM Place"), QStringList{"1"});

    // This time is above 2147483647, so it would not survive a 32-bit column or parameter.
    storage->updateLocationTimestamp("a", 4102444800);
    storage->updateLocationTimestamp("nobody", 1);
    EXPECT_EQ(sqlite(path(), "SELECT timestamp FROM RecentLocation WHERE title = 'a'"),
              QStringList{"4102444800"});

    // Neither places nor a shape: refused, nothing written.
    Location empty;
    empty.title = "empty";
    storage->addLocation(empty);
    // The optional is now set but holds an empty list, which counts as having no places just like
    // an unset one.
    empty.places = Places();
    storage->addLocation(empty);
    // The four are Paris, a, b and C. Updating the unknown title "nobody" has not created a row
    // either.
    EXPECT_EQ(sqlite(path(), "SELECT count(*) FROM RecentLocation"), QStringList{"4"});

    storage->clearRecentLocations();
    // The three counts are joined as text, so "000" means that all three tables are empty.
    EXPECT_EQ(sqlite(path(),
                     "SELECT (SELECT count(*) FROM RecentLocation) || (SELECT count(*) FROM Place) || "
                     "(SELECT count(*) FROM LocationShape)"),
              QStringList{"000"});
    EXPECT_TRUE(errors().empty());
}

TEST_F(StorageTest, MigrationRewritesOlderShapeTexts)
{
    const auto storage = open()->locationStorage();
    storage->addLocation(circle("old", 1, 1, 0, 0));
    const QString older = R"({"radius":"500","latitude":"10.5","longitude":"20.25","shape":"1"})";
    sqlite(path(), "UPDATE LocationShape SET shape = '" + older + "'");
    const struct
    {
        int from;
        int to;
        QString expected;
    } cases[] = {
        {0, 0, older},
        {4, 5, older},
        {-1, 0, R"({"latitude":10.5,"longitude":20.25,"radius":500,"shape":1})"},
    };
    // The cases share one row, so their order matters: the two steps that must leave the text
    // alone come first, and the one that turns the strings into numbers comes last.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.from);
        storage->migrate(c.from, c.to);
        EXPECT_EQ(sqlite(path(), "SELECT shape FROM LocationShape"), QStringList{c.expected});
    }

    // A text that cannot be read rolls the whole step back.
    storage->addLocation(circle("good", 2, 3, 4, 5));
    sqlite(path(), "UPDATE LocationShape SET shape = '{\"radius\":\"9\"}' WHERE reference = (SELECT id FROM "
                   "RecentLocation WHERE title = 'old')");
    storage->migrate(3, 4);
    EXPECT_EQ(errors().size(), 1u);
    // Ids grow with each insert, so "old" comes first. Its text lacks a latitude and longitude and
    // must be exactly as it was before the failed step.
    EXPECT_EQ(sqlite(path(), "SELECT shape FROM LocationShape ORDER BY id"),
              (QStringList{R"({"radius":"9"})", R"({"latitude":4.0,"longitude":5.0,"radius":3,"shape":1})"}));
}

TEST_F(StorageTest, AnUndecodableLocationIsLeftOutAndDeletedAlone)
{
    const auto storage = open()->locationStorage();
    storage->addLocation(circle("broken", 1, 1, 1, 1));
    storage->addLocation(circle("typed", 1, 1, 1, 1));
    storage->addLocation(places("kept", 2, 2));
    sqlite(path(),
           "UPDATE LocationShape SET shape = 'not json' WHERE reference = (SELECT id FROM RecentLocation "
           "WHERE title = 'broken')");
    sqlite(path(),
           "UPDATE LocationShape SET shape = '{\"radius\":\"x\",\"latitude\":1,\"longitude\":2}' WHERE "
           "reference = (SELECT id FROM RecentLocation WHERE title = 'typed')");

    // A row with neither places nor a shape is skipped, not deleted.
    sqlite(path(), "INSERT INTO RecentLocation (id, title, timestamp) VALUES (x'00', 'bare', 3)");

    // This call both reads and cleans up: locations whose shape cannot be decoded are deleted
    // along the way. The checks below therefore have to come after it.
    EXPECT_EQ(titles(storage->locations()), std::vector<std::string>{"kept"});
    // One message for "broken", which is not JSON, and one for "typed", which is JSON with an
    // unreadable radius. The row "bare" causes none.
    EXPECT_EQ(errors().size(), 2u);
    EXPECT_EQ(sqlite(path(), "SELECT title FROM RecentLocation ORDER BY title"),
              (QStringList{"bare", "kept"}));
    EXPECT_EQ(sqlite(path(), "SELECT count(*) FROM LocationShape"), QStringList{"0"});
    EXPECT_EQ(sqlite(path(), "SELECT count(*) FROM Place"), QStringList{"2"});
}

TEST_F(StorageTest, StoredRadiusReadsBackWithinRange)
{
    // The radius is a 32-bit number, the file's text any number: one out of
    // range reads back clamped (converting it as it is would be undefined),
    // a fraction cut toward zero; the older string form, which the migration
    // rewrites, the same way.
    const struct
    {
        // Goes into the JSON text as it stands, so an entry with its own quotes becomes a JSON
        // string and the others become numbers.
        const char* stored;
        std::int32_t radius;
    } cases[] = {
        {"1000", 1000},
        {"1e10", 2147483647},
        {"-1e10", -2147483647 - 1},
        {"2147483647", 2147483647},
        {"2147483648", 2147483647},
        {"-2147483649", -2147483647 - 1},
        {"18446744073709551615", 2147483647},
        {"-9223372036854775808", -2147483647 - 1},
        {"2.9", 2},
        {"-2.9", -2},
        {"\"1e10\"", 2147483647},
        {"\"-1e10\"", -2147483647 - 1},
        {"\"250\"", 250},
    };
    const auto storage = open()->locationStorage();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.stored);
        storage->clearRecentLocations();
        storage->addLocation(circle("far", 1, 1, 10.5, 20.25));
        const QString text = QStringLiteral(R"({"radius":%1,"latitude":10.5,"longitude":20.25,"shape":1})")
                                 .arg(QString::fromLatin1(c.stored));
        sqlite(path(), "UPDATE LocationShape SET shape = '" + text + "'");
        // The string form is the older one: the migration reads it first.
        if (c.stored[0] == '"')
            storage->migrate(3, 4);
        const std::vector<Location> read = storage->locations();
        // Has to stop the test on a mismatch, since the lines below index the first element.
        ASSERT_EQ(read.size(), 1u);
        ASSERT_TRUE(read[0].shape);
        EXPECT_EQ(read[0].shape->radius, c.radius);
        EXPECT_EQ(read[0].shape->latitude, 10.5);
    }
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(errors().empty()) << errors().front();

    // Beyond any double the JSON reader refuses the text: left out like any
    // location that cannot be decoded.
    sqlite(path(), R"(UPDATE LocationShape SET shape = '{"radius":1e400,"latitude":1,"longitude":2}')");
    EXPECT_TRUE(storage->locations().empty());
    EXPECT_EQ(errors().size(), 1u);
}

TEST_F(StorageTest, ReadsThatFailDeleteNothing)
{
    {
        const auto database = open();
        database->emojiStorage()->addEmoji({"😀", 5});
        database->locationStorage()->addLocation(circle("broken", 1, 1, 1, 1));
        database->locationStorage()->addLocation(circle("fine", 1, 1, 1, 1));
    }
    sqlite(path(),
           "UPDATE LocationShape SET shape = 'not json' WHERE reference = (SELECT id FROM RecentLocation "
           "WHERE title = 'broken')");
    // The counts are joined as text: one emoji, two locations and two shapes give "122".
    const QString counts = "SELECT (SELECT count(*) FROM Emoji) || (SELECT count(*) FROM RecentLocation) || "
                           "(SELECT count(*) FROM LocationShape)";

    // Another connection holds the file exclusively: every read is busy.
    {
        const auto other =
            velquor::sqlite::Connection::open(path().toStdString(), velquor::sqlite::open_read_write);
        // In WAL mode BEGIN EXCLUSIVE alone still lets other connections read. Exclusive locking
        // mode is what shuts readers out as well, and it has to be set before the transaction
        // touches the file.
        other->execute("PRAGMA locking_mode = EXCLUSIVE");
        other->execute("BEGIN EXCLUSIVE");
        other->execute("UPDATE Emoji SET timestamp = timestamp");
        const auto connection =
            velquor::sqlite::Connection::open(path().toStdString(), velquor::sqlite::open_read_write);
        const auto emoji = EmojiStorage::create(connection);
        // A failed read comes back as an empty list, not as an exception. It must not be mistaken
        // for undecodable data, which would get rows deleted.
        EXPECT_TRUE(emoji->emojiArray().empty());
        EXPECT_TRUE(LocationStorage::create(connection)->locations().empty());
        // The picker's rewrite is one transaction: refused whole, the old picks stay.
        emoji->replaceEmoji({{"a", 1}, {"b", 2}});
        // In exclusive locking mode the lock outlives the transaction and goes only when the
        // connection closes at the end of this block, so the counts are taken after it.
        other->execute("ROLLBACK");
    }
    EXPECT_EQ(sqlite(path(), counts), QStringList{"122"});

    // A read-only connection reads what it can and cannot delete the broken one.
    {
        const auto connection =
            velquor::sqlite::Connection::open(path().toStdString(), velquor::sqlite::open_read_only);
        EXPECT_EQ(EmojiStorage::create(connection)->emojiArray().size(), 1u);
        // The broken location is left out of the result even though its row cannot be deleted. The
        // counts below show it is still in the file.
        EXPECT_EQ(titles(LocationStorage::create(connection)->locations()), std::vector<std::string>{"fine"});
    }
    EXPECT_EQ(sqlite(path(), counts), QStringList{"122"});
    EXPECT_FALSE(errors().empty());
}

// Another process's write lock on app.db (here another connection's, which
// SQLite locks alike), held until the pick made meanwhile has waited two
// seconds, the fault's own length, by SQLite's own count: the pick waits and
// is stored. Held past the bound (200 ms here), the pick is refused once it
// has waited the whole bound, and the stored ones stay.
TEST_F(StorageTest, BusyFileIsWaitedForWithinItsBound)
{
    const velquor::testkit::SqliteWaits waits;
    open()->emojiStorage()->addEmoji({"a", 1});
    const auto other =
        velquor::sqlite::Connection::open(path().toStdString(), velquor::sqlite::open_read_write);
    // The inner query sorts the codes first, so the joined text does not depend on how rows happen
    // to be stored.
    const QString count = "SELECT group_concat(code) FROM (SELECT code FROM Emoji ORDER BY code)";
    {
        // Opened before the lock is taken, so that only the pick meets the lock and not the
        // creation of the tables.
        const auto database = open();
        other->execute("BEGIN IMMEDIATE");
        std::atomic<bool> picked{false};
        // The release needs its own thread because addEmoji blocks this one until the lock is
        // gone. The picked flag ends the wait early if the pick returns without waiting, so the
        // test fails instead of hanging.
        std::future<bool> released =
            std::async(std::launch::async,
                       [&]
                       {
                           const bool waited =
                               waits.waitFor(std::chrono::seconds(2), [&] { return picked.load(); });
                           other->execute("ROLLBACK");
                           return waited;
                       });
        database->emojiStorage()->addEmoji({"b", 2});
        picked = true;
        // get() also joins the two threads: after it the helper no longer uses the other
        // connection, and this thread may use it again.
        EXPECT_TRUE(released.get()) << "the pick did not wait";
        EXPECT_TRUE(errors().empty());
    }
    EXPECT_EQ(sqlite(path(), count), QStringList{"a,b"});
    {
        const TestDatabase database(path().toStdString(), std::chrono::milliseconds(200));
        other->execute("BEGIN IMMEDIATE");
        // The count also includes the two seconds waited above, so only the difference belongs to
        // this pick.
        const auto before = waits.slept();
        database.emojiStorage()->addEmoji({"c", 3});
        EXPECT_GE(waits.slept() - before, std::chrono::milliseconds(200));
        other->execute("ROLLBACK");
        EXPECT_FALSE(errors().empty());
    }
    // The code "c" is missing because its pick was refused. That refusal reaches the log, not the
    // caller as an exception.
    EXPECT_EQ(sqlite(path(), count), QStringList{"a,b"});
}

} // namespace
} // namespace Model
} // namespace TandrelBase
