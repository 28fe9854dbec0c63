/*
 * Checks the name and value store that a connection keeps in its meta table, on database files
 * made in a temporary directory. Values go in through set() and come back through get(), whose
 * default argument also picks the type of the result. Reopening the file, or reading the table
 * with plain SQL, shows what was really stored. Metadata does not keep its connection alive, so
 * the connection has to outlast the calls made on it.
 */
#include <velquor/sqlite/Metadata.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include <velquor/sqlite/DataReader.h>
#include <velquor/sqlite/Statement.h>

#include "TestSupport.h"

namespace velquor
{
namespace sqlite
{
namespace
{

typedef Connection::LockType LockType;

class MetadataTest : public test::TempDirTest
{
protected:
    // name=value pairs with the stored type, in name order.
    static std::string rows(const ConnectionPtr& connection)
    {
        LockType lock(*connection);
        std::string text;
        // group_concat() yields NULL for no rows, so the outer coalesce turns an empty table into
        // ''. The inner one is needed because || with NULL gives NULL, and group_concat() would
        // then skip that pair silently.
        connection
            ->statement(lock, "SELECT coalesce(group_concat(name || '=' || coalesce(value, 'NULL') || ':' || "
                              "typeof(value), ' '), '') FROM (SELECT * FROM meta ORDER BY name)")
            ->reader(lock)
            ->get(lock, 0, text);
        return text;
    }
};

TEST_F(MetadataTest, TableIsMadeOnceAndValuesRoundTrip)
{
    const std::string file = path("m.db");
    {
        const ConnectionPtr connection = Connection::open(file, test::kReadWriteCreate);
        EXPECT_FALSE(connection->has_table("meta"));
        const MetadataPtr metadata = connection->metadata();
        EXPECT_TRUE(metadata->persistent());
        // metadata() has already created the table, so a second make() fails in SQLite.
        EXPECT_THROW(metadata->make(), sqlite_error);

        LockType lock(*connection);
        EXPECT_EQ(metadata->get(lock, "version", 0), 0);
        EXPECT_EQ(metadata->get(lock, "connection", std::string("{}")), "{}");

        metadata->set(lock, "version", 42);
        metadata->set(lock, "connection", std::string("{\"proxy\":null}"));
        metadata->set(lock, "lastCleanup", std::numeric_limits<std::int64_t>::max());
        // Setting a name again replaces its value, so the reopened file holds one version row with
        // 43.
        metadata->set(lock, "version", 43);
    }

    const ConnectionPtr connection = Connection::open(file, test::kReadWriteCreate);
    // Numbers are stored as text too, which is why typeof() reports text for 43.
    EXPECT_EQ(rows(connection), "connection={\"proxy\":null}:text lastCleanup=9223372036854775807:text "
                                "version=43:text");
    LockType lock(*connection);
    // An existing table is kept as it is.
    const MetadataPtr metadata = connection->metadata(lock);
    EXPECT_EQ(metadata->get(lock, "version", 0), 43);
    EXPECT_EQ(metadata->get(lock, "version", std::string()), "43");
    EXPECT_EQ(metadata->get(lock, "lastCleanup", std::string()), "9223372036854775807");
    EXPECT_EQ(metadata->get(lock, "connection", std::string()), "{\"proxy\":null}");
    // Names are case sensitive: "Version" finds no row and gives the default.
    EXPECT_EQ(metadata->get(lock, "Version", -1), -1);
}

TEST_F(MetadataTest, NullAndNonNumbersReadAsSQLiteConvertsThem)
{
    const ConnectionPtr connection = Connection::open(path("n.db"), test::kReadWriteCreate);
    LockType lock(*connection);
    const MetadataPtr metadata = connection->metadata(lock);
    connection->execute(lock, "INSERT INTO meta VALUES('empty', NULL), ('word', 'abc'), ('lead', '12abc')");
    struct Case
    {
        const char* name;
        int number;
        const char* text;
    };
    // A NULL value gives the default just as a missing row does. Text read as int keeps its
    // leading digits, so '12abc' gives 12 and 'abc' gives 0, not the default of -1.
    const Case cases[] = {
        {"empty", -1, "default"},
        {"word", 0, "abc"},
        {"lead", 12, "12abc"},
        {"missing", -1, "default"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(metadata->get(lock, c.name, -1), c.number);
        EXPECT_EQ(metadata->get(lock, c.name, std::string("default")), c.text);
    }
    metadata->set(lock, "empty", 5);
    EXPECT_EQ(metadata->get(lock, "empty", -1), 5);
}

TEST_F(MetadataTest, DeadOwnerIsReported)
{
    ConnectionPtr connection = Connection::open(path("d.db"), test::kReadWriteCreate);
    const MetadataPtr metadata = connection->metadata();
    // This drops the test's only pointer to the connection; metadata still exists but can no
    // longer reach its owner.
    connection.reset();
    const std::function<void()> operations[] = {
        [&] { metadata->owner(); },
        [&] { metadata->persistent(); },
        [&] { metadata->make(); },
    };
    for (const auto& operation : operations)
        EXPECT_EQ(test::messageOf(operation), "sqlite metadata: owner is dead");
}

} // namespace
} // namespace sqlite
} // namespace velquor
