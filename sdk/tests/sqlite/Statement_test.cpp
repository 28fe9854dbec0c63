/*
 * Exercises prepared statements and their readers against real database files, together with the
 * uuid helpers they rely on. A value is bound to a zero-based parameter, the statement is executed
 * or opened as a reader, and the reader hands columns back while it steps from row to row.
 * Statement and reader calls that touch the database take a lock on the owning connection, and a
 * lock on another connection is refused. A statement run once has to be reset before new values
 * are bound. The tests also pin down exact failure messages, so rewording one in the library
 * breaks them.
 */
#include <velquor/sqlite/Statement.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include <boost/exception/errinfo_api_function.hpp>
#include <boost/fusion/include/adapt_struct.hpp>
#include <boost/fusion/include/make_vector.hpp>
#include <boost/fusion/include/vector_tie.hpp>
#include <boost/optional/optional_io.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <velquor/sqlite/DataReader.h>
#include <velquor/sqlite/Uuid.h>

#include "TestSupport.h"

namespace velquor
{
namespace sqlite
{
namespace test_records
{
// A record with one field per column of the people table, in the same order, so that SELECT * can
// fill it directly. The score is optional because that column may hold NULL.
struct Person
{
    std::int64_t id = 0;
    std::string name;
    boost::optional<double> score;
    boost::uuids::uuid key{};
};
} // namespace test_records
} // namespace sqlite
} // namespace velquor

// The macro specialises Fusion templates and so has to stand at global scope. The order given here
// sets the indices used by fields<...>: id is 0, name 1, score 2 and key 3.
BOOST_FUSION_ADAPT_STRUCT(velquor::sqlite::test_records::Person, id, name, score, key)

namespace velquor
{
namespace sqlite
{
namespace
{

using test::codeOf;
using test::messageOf;
using test::sqlOf;
using test_records::Person;
typedef Connection::LockType LockType;

// The two values differ, so a read that starts from red and ends at blue proves that the column
// was written to the target.
enum class Colour : int
{
    red = 1,
    blue = 7,
};

// Gives the bytes 0 to 15 in order. No two are alike, so a swapped, shifted or missing byte shows
// up in a comparison.
boost::uuids::uuid counting()
{
    boost::uuids::uuid uuid{};
    for (int i = 0; i < 16; ++i)
        uuid.data[i] = static_cast<std::uint8_t>(i);
    return uuid;
}

class StatementTest : public test::TempDirTest
{
protected:
    // Column x of table v has no declared type, so SQLite applies no affinity and typeof(x)
    // reports the type that was bound. With a TEXT column, a bound 42 would come back as text.
    void SetUp() override
    {
        test::TempDirTest::SetUp();
        connection_ = Connection::open(path("s.db"), test::kReadWriteCreate);
        connection_->execute("CREATE TABLE v(x);"
                             "CREATE TABLE people(id INTEGER PRIMARY KEY, name TEXT, score REAL, key BLOB)");
    }

    // Normally lives for the whole test; the dead owner test resets it early to leave a statement
    // behind.
    ConnectionPtr connection_;
};

TEST_F(StatementTest, TypedValuesRoundTrip)
{
    // Values bound in place must outlive the insert.
    const std::string withNul("a\0b", 3);
    const std::string empty;
    const boost::uuids::uuid uuid = counting();
    // Starts and ends with zero bytes, so a length taken from the first NUL, or trimmed at the
    // end, would not give 6.
    const std::array<std::uint8_t, 6> zeros = {{0, 0, 7, 0, 0, 0}};
    const boost::optional<int> noInt;
    const boost::optional<boost::uuids::uuid> noUuid;
    const boost::optional<std::string> someText = std::string("opt");

    // One value on its way through the database: bind sets parameter 0 of the insert, type is what
    // SQLite says it stored, and check reads column 0 back.
    struct Case
    {
        const char* name;
        std::function<void(Statement&, const LockType&)> bind;
        const char* type; // typeof() of what was stored
        std::function<void(DataReader&, const LockType&)> check;
    };
    const Case cases[] = {
        {"int", [](Statement& s, const LockType& l) { s.bind(l, 0, 42); }, "integer",
         [](DataReader& r, const LockType& l)
         {
             int v = 0;
             r.get(l, 0, v);
             EXPECT_EQ(v, 42);
         }},
        {"negative int", [](Statement& s, const LockType& l) { s.bind(l, 0, -5); }, "integer",
         [](DataReader& r, const LockType& l)
         {
             // Bound as int but read as a 64-bit integer, so the sign has to survive the widening.
             std::int64_t v = 0;
             r.get(l, 0, v);
             EXPECT_EQ(v, -5);
         }},
        {"largest int64",
         [](Statement& s, const LockType& l) { s.bind(l, 0, std::numeric_limits<std::int64_t>::max()); },
         "integer",
         [](DataReader& r, const LockType& l)
         {
             std::int64_t v = 0;
             r.get(l, 0, v);
             EXPECT_EQ(v, std::numeric_limits<std::int64_t>::max());
         }},
        {"smallest int64",
         [](Statement& s, const LockType& l) { s.bind(l, 0, std::numeric_limits<std::int64_t>::min()); },
         "integer",
         [](DataReader& r, const LockType& l)
         {
             std::int64_t v = 0;
             r.get(l, 0, v);
             EXPECT_EQ(v, std::numeric_limits<std::int64_t>::min());
         }},
        {"uint64 keeps its bits",
         [](Statement& s, const LockType& l) { s.bind(l, 0, std::uint64_t(0xFEDCBA9876543210)); }, "integer",
         [](DataReader& r, const LockType& l)
         {
             // The top bit is set, so SQLite, whose integers are signed 64-bit, holds this as a
             // negative number. Converting it back to unsigned restores the same bits.
             std::uint64_t v = 0;
             r.get(l, 0, v);
             EXPECT_EQ(v, 0xFEDCBA9876543210u);
         }},
        {"uint32 keeps its bits",
         [](Statement& s, const LockType& l) { s.bind(l, 0, std::uint32_t(4000000000u)); }, "integer",
         [](DataReader& r, const LockType& l)
         {
             // 4000000000 is above 2147483647, the largest signed 32-bit value, so clamping to the
             // int range would be noticed here.
             std::uint32_t v = 0;
             r.get(l, 0, v);
             EXPECT_EQ(v, 4000000000u);
         }},
        {"enumeration", [](Statement& s, const LockType& l) { s.bind(l, 0, Colour::blue); }, "integer",
         [](DataReader& r, const LockType& l)
         {
             Colour v = Colour::red;
             r.get(l, 0, v);
             EXPECT_EQ(v, Colour::blue);
         }},
        {"double", [](Statement& s, const LockType& l) { s.bind(l, 0, 2.5); }, "real",
         [](DataReader& r, const LockType& l)
         {
             double v = 0;
             r.get(l, 0, v);
             EXPECT_EQ(v, 2.5);
         }},
        {"text with a NUL byte", [&](Statement& s, const LockType& l) { s.bind(l, 0, withNul); }, "text",
         [&](DataReader& r, const LockType& l)
         {
             // The text is three bytes long; a length found with strlen() would cut it to "a".
             std::string v;
             r.get(l, 0, v);
             EXPECT_EQ(v, withNul);
         }},
        {"empty text is not NULL", [&](Statement& s, const LockType& l) { s.bind(l, 0, empty); }, "text",
         [](DataReader& r, const LockType& l)
         {
             // Reading into an optional tells empty text from NULL: the result must hold a value,
             // and that value is "".
             boost::optional<std::string> v;
             r.get(l, 0, v);
             EXPECT_EQ(v, std::string());
         }},
        {"copied text", [](Statement& s, const LockType& l) { s.bind(l, 0, std::string("temporary")); },
         "text",
         [](DataReader& r, const LockType& l)
         {
             // The temporary string is gone once bind() returns, before the insert is executed, so
             // this works only if bind() took a copy.
             std::string v;
             r.get(l, 0, v);
             EXPECT_EQ(v, "temporary");
         }},
        {"C text", [](Statement& s, const LockType& l) { s.bind(l, 0, "literal"); }, "text",
         [](DataReader& r, const LockType& l)
         {
             std::string v;
             r.get(l, 0, v);
             EXPECT_EQ(v, "literal");
         }},
        {"number as text reads as number", [](Statement& s, const LockType& l) { s.bind(l, 0, "123"); },
         "text",
         [](DataReader& r, const LockType& l)
         {
             // The stored type stays text; the conversion to 123 happens when the column is read
             // as an int.
             int v = 0;
             r.get(l, 0, v);
             EXPECT_EQ(v, 123);
         }},
        {"NULL", [](Statement& s, const LockType& l) { s.bind(l, 0); }, "null",
         [](DataReader& r, const LockType& l)
         {
             // The targets start as 9 and "x" to show that NULL overwrites them with 0 and "" and
             // does not leave them alone.
             int v = 9;
             r.get(l, 0, v);
             EXPECT_EQ(v, 0);
             std::string text = "x";
             r.get(l, 0, text);
             EXPECT_EQ(text, "");
         }},
        {"empty optional", [&](Statement& s, const LockType& l) { s.bind(l, 0, noInt); }, "null",
         [](DataReader& r, const LockType& l)
         {
             // Starts with a value, so the read has to clear it.
             boost::optional<int> v = 3;
             r.get(l, 0, v);
             EXPECT_EQ(v, boost::none);
         }},
        {"none", [](Statement& s, const LockType& l) { s.bind(l, 0, boost::none); }, "null",
         [](DataReader& r, const LockType& l)
         {
             boost::optional<std::int64_t> v = 3;
             r.get(l, 0, v);
             EXPECT_EQ(v, boost::none);
         }},
        {"optional with a value",
         [](Statement& s, const LockType& l) { s.bind(l, 0, boost::optional<int>(7)); }, "integer",
         [](DataReader& r, const LockType& l)
         {
             boost::optional<int> v;
             r.get(l, 0, v);
             EXPECT_EQ(v, 7);
         }},
        {"optional text", [&](Statement& s, const LockType& l) { s.bind(l, 0, someText); }, "text",
         [](DataReader& r, const LockType& l)
         {
             boost::optional<std::string> v;
             r.get(l, 0, v);
             EXPECT_EQ(v, std::string("opt"));
         }},
        {"uuid", [&](Statement& s, const LockType& l) { s.bind(l, 0, uuid); }, "blob",
         [&](DataReader& r, const LockType& l)
         {
             boost::uuids::uuid v{};
             r.get(l, 0, v);
             EXPECT_EQ(v, uuid);
             // Reading the same column again as a string gives the raw 16 bytes in storage order,
             // not a printed form.
             std::string bytes;
             r.get(l, 0, bytes);
             EXPECT_EQ(bytes, std::string(reinterpret_cast<const char*>(uuid.data), 16));
         }},
        {"empty optional uuid", [&](Statement& s, const LockType& l) { s.bind(l, 0, noUuid); }, "null",
         [](DataReader& r, const LockType& l)
         {
             boost::optional<boost::uuids::uuid> v = counting();
             r.get(l, 0, v);
             EXPECT_EQ(v, boost::none);
         }},
        {"blob of NUL bytes", [&](Statement& s, const LockType& l) { s.bind(l, 0, zeros); }, "blob",
         [&](DataReader& r, const LockType& l)
         {
             std::array<std::uint8_t, 6> v{};
             r.get(l, 0, v);
             EXPECT_EQ(v, zeros);
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LockType lock(*connection_);
        // Leaves the table with just this case's row, which the single next() below relies on to
        // reach the end.
        connection_->execute(lock, "DELETE FROM v");
        const StatementPtr insert = connection_->statement(lock, "INSERT INTO v VALUES(?)");
        c.bind(*insert, lock);
        EXPECT_EQ(insert->execute(lock), 1);

        const StatementPtr select = connection_->statement(lock, "SELECT x, typeof(x) FROM v");
        const DataReaderPtr reader = select->reader(lock);
        // A new reader already stands on its first row, so no next() comes before the first get().
        // ASSERT ends the test here if there is no row to read.
        ASSERT_FALSE(reader->eof());
        std::string type;
        reader->get(lock, 1, type);
        EXPECT_EQ(type, c.type);
        c.check(*reader, lock);
        reader->next(lock);
        EXPECT_TRUE(reader->eof());
    }
}

TEST_F(StatementTest, WholeRecordsBindAndReadInOrder)
{
    LockType lock(*connection_);
    Person alice;
    alice.id = 1;
    alice.name = "Alice";
    alice.score = 9.5;
    alice.key = counting();
    const StatementPtr insert = connection_->statement(lock, "INSERT INTO people VALUES(?, ?, ?, ?)");
    // Without a start index or field list, the four fields go to parameters 0 to 3 in the adapted
    // order.
    insert->bind(lock, alice);
    insert->execute(lock);

    // SQLite refuses to bind to a statement that has been stepped since its last reset, so this
    // has to come before Bob's values.
    insert->reset(lock);
    const std::int64_t bobId = 2;
    const std::string bobName = "Bob";
    const boost::uuids::uuid bobKey = generateUuid();
    // The locals are handed over by reference and stay alive until the execute below. boost::none
    // in third place stores NULL as the score.
    insert->bind(lock, boost::fusion::make_vector(std::cref(bobId), std::cref(bobName), boost::none,
                                                  std::cref(bobKey)));
    insert->execute(lock);

    // Key moved to the last parameter, as an UPDATE wants it.
    Person changed = alice;
    changed.name = "Alicia";
    changed.score = boost::none;
    const StatementPtr update =
        connection_->statement(lock, "UPDATE people SET name = ?, score = ?, key = ? WHERE id = ?");
    // Parameter 0 gets field 1 (name), parameter 1 field 2 (score), parameter 2 field 3 (key) and
    // parameter 3 field 0 (id), matching the order of the question marks.
    update->bind(lock, 0, changed, fields<1, 2, 3, 0>());
    EXPECT_EQ(update->execute(lock), 1);

    const StatementPtr select = connection_->statement(lock, "SELECT * FROM people ORDER BY id");
    DataReaderPtr reader = select->reader(lock);
    Person read;
    reader->get(lock, read);
    EXPECT_EQ(read.id, 1);
    EXPECT_EQ(read.name, "Alicia");
    EXPECT_EQ(read.score, boost::none);
    EXPECT_EQ(read.key, alice.key);

    reader->next(lock);
    std::int64_t id = 0;
    std::string name;
    // Begins at 1.0 so that Bob's NULL score must visibly reset it.
    boost::optional<double> score = 1.0;
    boost::uuids::uuid key{};
    // std::tie makes a tuple of references, so the columns land directly in the four locals.
    reader->get(lock, std::tie(id, name, score, key));
    EXPECT_EQ(id, 2);
    EXPECT_EQ(name, "Bob");
    EXPECT_EQ(score, boost::none);
    EXPECT_EQ(key, bobKey);
    reader->next(lock);
    EXPECT_TRUE(reader->eof());

    // Columns from index 1 on, into fields listed out of order.
    reader =
        connection_->statement(lock, "SELECT 'skipped', name, id FROM people WHERE id = 2")->reader(lock);
    Person partial;
    // Reading starts at column 1: field 1 (name) takes column 1 and field 0 (id) takes column 2.
    // Column 0 is passed over.
    reader->get(lock, 1, partial, fields<1, 0>());
    EXPECT_EQ(partial.name, "Bob");
    EXPECT_EQ(partial.id, 2);

    reader = connection_->statement(lock, "SELECT id, name FROM people WHERE id = 1")->reader(lock);
    reader->get(lock, boost::fusion::vector_tie(id, name));
    EXPECT_EQ(id, 1);
    EXPECT_EQ(name, "Alicia");
}

TEST_F(StatementTest, RecordAndObjectMismatchesFailWithTheirMessage)
{
    LockType lock(*connection_);
    const StatementPtr insert = connection_->statement(lock, "INSERT INTO v VALUES(?)");
    insert->bind(lock, 0, 5);
    Person person;
    const StatementPtr three = connection_->statement(lock, "SELECT ?, ?, ?");
    // The people table is empty in this test, so the too many fields failures below come from
    // comparing with the three columns and need no row.
    const StatementPtr select = connection_->statement(lock, "SELECT id, name, score FROM people");
    // The rows hold 15 bytes, 17 bytes and NULL: one byte short of a uuid, one byte over, and
    // nothing at all.
    connection_->execute(lock, "INSERT INTO v VALUES(x'000102030405060708090A0B0C0D0E'),"
                               "(x'000102030405060708090A0B0C0D0E0F10'), (NULL)");
    const StatementPtr blobs = connection_->statement(lock, "SELECT x FROM v ORDER BY rowid");
    // The cases below share this reader and move it forward, so their order matters. It starts on
    // the 15-byte row, and two cases step it to the 17-byte and NULL rows, where it stays.
    const DataReaderPtr blobReader = blobs->reader(lock);
    boost::uuids::uuid uuid{};

    struct Case
    {
        const char* name;
        std::function<void()> run;
        // A case that should succeed expects "no failure", which is what messageOf gives when
        // nothing is thrown.
        const char* message;
    };
    // The start index plus the number of fields may not exceed what is available. With three
    // parameters, 1 + 3 is refused and 1 + 2 fits; with three columns, 2 + 2 is refused. The
    // insert has one parameter, so index 0 is its only valid one and count() is the first past the
    // end.
    const Case cases[] = {
        {"record larger than the parameters", [&] { three->bind(lock, person); },
         "sqlite: too many parameters"},
        {"listed fields past the last parameter", [&] { three->bind(lock, 1, person, fields<1, 2, 3>()); },
         "sqlite: too many parameters"},
        {"listed fields that fit", [&] { three->bind(lock, 1, person, fields<1, 2>()); }, "no failure"},
        {"record larger than the columns", [&] { select->reader(lock)->get(lock, person); },
         "sqlite: too many fields expected"},
        {"listed fields past the last column",
         [&] { select->reader(lock)->get(lock, 2, person, fields<2, 1>()); },
         "sqlite: too many fields expected"},
        {"15-byte blob as uuid", [&] { blobReader->get(lock, 0, uuid); }, "sqlite: invalid object size"},
        {"17-byte blob as uuid",
         [&]
         {
             blobReader->next(lock);
             blobReader->get(lock, 0, uuid);
         },
         "sqlite: invalid object size"},
        {"NULL as uuid",
         [&]
         {
             // A NULL has no bytes, so it fails the size check for a plain uuid; only an optional
             // can take it.
             blobReader->next(lock);
             blobReader->get(lock, 0, uuid);
         },
         "sqlite: invalid object size"},
        {"wrong column as uuid", [&] { blobReader->get(lock, 5, uuid); }, "sqlite: invalid object size"},
        {"negative column as uuid", [&] { blobReader->get(lock, -1, uuid); }, "sqlite: invalid object size"},
        {"parameter index count()", [&] { insert->bind(lock, insert->count(), 1); }, "sqlite_error 25"},
        {"negative parameter index", [&] { insert->bind(lock, -1, 1); }, "sqlite_error 25"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(messageOf(c.run), c.message);
    }
    // A refused record bound nothing.
    three->bind(lock, 0, 1);
    three->bind(lock, 1, 2);
    three->bind(lock, 2, 3);
    // Had the refused record been bound up to the point where it ran out of parameters, its id of
    // 0 would replace the 1 in the text below.
    EXPECT_EQ(messageOf([&] { three->bind(lock, person); }), "sqlite: too many parameters");
    EXPECT_EQ(three->expanded_text(lock), "SELECT 1, 2, 3");

    // A wrong column index reads as NULL.
    int number = 4;
    std::string text = "x";
    boost::optional<int> optional = 1;
    // Numbers, text and optionals fall back to 0, "" and none for a column that does not exist,
    // whereas a uuid read from column 5 above throws because it needs an exact size.
    blobReader->get(lock, 7, number);
    blobReader->get(lock, 7, text);
    blobReader->get(lock, -3, optional);
    EXPECT_EQ(number, 0);
    EXPECT_EQ(text, "");
    EXPECT_EQ(optional, boost::none);
}

TEST_F(StatementTest, FailuresCarryTheStatementTextNotTheBoundValues)
{
    LockType lock(*connection_);
    connection_->execute(lock, "CREATE TABLE secrets(name TEXT UNIQUE, password TEXT NOT NULL)");
    const std::string sql = "INSERT INTO secrets VALUES(?, ?)";
    const StatementPtr insert = connection_->statement(lock, sql);
    insert->bind(lock, 0, "alice");
    insert->bind(lock, 1, "hunter2-secret");
    insert->execute(lock);
    // expanded_text() does contain the bound values, unlike the errors checked below, so its
    // result should be treated like the data itself.
    EXPECT_EQ(insert->expanded_text(lock), "INSERT INTO secrets VALUES('alice', 'hunter2-secret')");

    insert->reset(lock);
    const std::string badSql = "INSERT INTO nowhere VALUES('x')";
    struct Case
    {
        const char* name;
        std::function<void()> run;
        int code;
        // For a bind this is the source text of the SQLite call, so renaming its arguments in the
        // library changes the expected string. The index + 1 turns the zero-based index into
        // SQLite's one-based one.
        const char* call;
        std::string sql;
    };
    // The insert has two parameters, so index 9 is out of range. The step fails whether or not
    // reset() keeps the old values: a second 'alice' breaks UNIQUE, and a NULL password breaks NOT
    // NULL.
    const Case cases[] = {
        {"bind", [&] { insert->bind(lock, 9, 1); }, 25, "::sqlite3_bind_int(stmt, index + 1, value)", sql},
        {"step", [&] { insert->execute(lock); }, 19, "sqlite3_step", sql},
        {"prepare", [&] { connection_->statement(lock, badSql); }, 1, "sqlite3_prepare_v2", badSql},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        try
        {
            c.run();
            ADD_FAILURE() << "no failure";
        }
        catch (const sqlite_error& e)
        {
            EXPECT_EQ(codeOf(e), c.code);
            EXPECT_STREQ(*boost::get_error_info<boost::errinfo_api_function>(e), c.call);
            EXPECT_EQ(sqlOf(e), c.sql);
            // what() stays generic; the code, the call and the SQL text travel as information
            // attached to the exception.
            EXPECT_EQ(std::string(e.what()), "sqlite error");
        }
    }
}

TEST_F(StatementTest, ExecuteIsForCommandsAndReaderForQueries)
{
    LockType lock(*connection_);
    connection_->execute(lock, "INSERT INTO v VALUES(1),(2),(3),(4)");
    const StatementPtr update = connection_->statement(lock, "UPDATE v SET x = x * 10 WHERE x <= ?");
    update->bind(lock, 0, 3);
    // execute() returns the number of changed rows: 1, 2 and 3 match and become 10, 20 and 30,
    // while 4 is left alone.
    EXPECT_EQ(update->execute(lock), 3);

    // A statement that returns rows is refused by execute(), so a query's result cannot be dropped
    // unnoticed.
    EXPECT_EQ(messageOf([&] { connection_->statement(lock, "SELECT x FROM v")->execute(lock); }),
              "statement: use data reader interface");
    EXPECT_TRUE(connection_->statement(lock, "SELECT x FROM v WHERE x < 0")->reader(lock)->eof());

    // The reader keeps its statement alive.
    DataReaderPtr reader = connection_->statement(lock, "SELECT x FROM v ORDER BY x")->reader(lock);
    std::vector<int> values;
    // The reader begins on the first row, so each row is read before next() moves on, and eof() is
    // tested first to cover an empty result.
    for (; !reader->eof(); reader->next(lock))
    {
        int x = 0;
        reader->get(lock, 0, x);
        values.push_back(x);
    }
    EXPECT_EQ(values, (std::vector<int>{4, 10, 20, 30}));
    // count() is the number of columns, not rows, and still answers after the last row.
    EXPECT_EQ(reader->count(), 1);
}

TEST_F(StatementTest, WrongLockAndDeadOwnerAreRefused)
{
    const ConnectionPtr other = Connection::open(path("other.db"), test::kReadWriteCreate);
    // Declared outside the blocks so that it outlives both the lock it was made under and, later,
    // its connection.
    StatementPtr statement;
    {
        LockType lock(*connection_);
        statement = connection_->statement(lock, "INSERT INTO v VALUES(?)");
    }
    {
        // A valid lock, but on a different connection. Holding some lock is not enough; it has to
        // belong to the statement's owner.
        LockType wrong(*other);
        const std::function<void()> operations[] = {
            [&] { statement->bind(wrong, 0, 1); },    [&] { statement->bind(wrong, 0, std::string("x")); },
            [&] { statement->bind(wrong, 0); },       [&] { statement->reset(wrong); },
            [&] { statement->expanded_text(wrong); }, [&] { statement->reader(wrong); },
        };
        for (const auto& operation : operations)
            EXPECT_EQ(messageOf(operation), "sqlite statement: wrong lock");
        // execute() reports this with the connection's message and not the statement's, so it is
        // checked apart from the list.
        EXPECT_EQ(messageOf([&] { statement->execute(wrong); }), "connection: invalid lock");
    }
    {
        LockType lock(*connection_);
        // Starts at -1 so that the 0 must come from the query, which shows that the refused calls
        // inserted nothing.
        int rows = -1;
        connection_->statement(lock, "SELECT count(*) FROM v")->reader(lock)->get(lock, 0, rows);
        EXPECT_EQ(rows, 0);
    }

    // The connection goes while the statement lives on.
    connection_.reset();
    // This lock is also the wrong one, yet the calls below report the dead owner, so that check
    // has to come before the lock comparison.
    LockType lock(*other);
    const std::function<void()> operations[] = {
        [&] { statement->owner(); },
        [&] { statement->bind(lock, 0, 1); },
        [&] { statement->bind(lock, 0, "x"); },
        [&] { statement->reset(lock); },
        [&] { statement->expanded_text(lock); },
        [&] { statement->execute(lock); },
        [&] { statement->reader(lock); },
    };
    for (const auto& operation : operations)
        EXPECT_EQ(messageOf(operation), "sqlite statement: owner is dead");
    // The SQL text and the parameter count remain available without the connection.
    EXPECT_EQ(statement->text(), "INSERT INTO v VALUES(?)");
    EXPECT_EQ(statement->count(), 1);
}

TEST(UuidTest, PrintingAndHex)
{
    const boost::uuids::uuid uuid = counting();
    EXPECT_EQ(uuidToString(uuid), "000102030405060708090A0B0C0D0E0F");
    // This form is a SQLite blob literal that can stand in an SQL statement, and an empty optional
    // becomes null for the same reason.
    EXPECT_EQ(uuidToStringEx(uuid), "X'000102030405060708090A0B0C0D0E0F'");
    EXPECT_EQ(uuidToStringEx(boost::optional<boost::uuids::uuid>(uuid)),
              "X'000102030405060708090A0B0C0D0E0F'");
    EXPECT_EQ(uuidToStringEx(boost::optional<boost::uuids::uuid>()), "null");
    EXPECT_EQ(uuidToString(generateNullUuid()), std::string(32, '0'));

    const std::uint8_t bytes[] = {0xAB, 0x01, 0xF0, 0x9C};
    struct Case
    {
        std::size_t room;
        const char* written;
        std::size_t converted;
    };
    // Each byte needs two characters, so the number converted is the smaller of 4 and room / 2.
    // Room for 5 gives two bytes, "AB01", and leaves the fifth character unused; room for 1 gives
    // none.
    const Case cases[] = {{0, "", 0}, {1, "", 0}, {5, "AB01", 2}, {8, "AB01F09C", 4}, {20, "AB01F09C", 4}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.room);
        // One more than the largest room, 20, so there is a character to inspect after the output
        // in every case.
        char out[21];
        std::fill(std::begin(out), std::end(out), '#');
        const std::uint8_t* next = tohex(bytes, sizeof bytes, out, c.room);
        // The returned pointer is the first byte not converted, which lets a caller go on from
        // there with a fresh buffer.
        EXPECT_EQ(next, bytes + c.converted);
        const std::size_t length = std::strlen(c.written);
        EXPECT_EQ(std::string(out, length), c.written);
        // The filler is still there after the last digit, so tohex() adds no terminating NUL even
        // when there is room, and callers must work out the length themselves.
        EXPECT_EQ(out[length], '#');
    }

    const boost::uuids::uuid a = generateUuid();
    const boost::uuids::uuid b = generateUuid();
    EXPECT_NE(a, b);
    // The version and variant bits mark the uuid as randomly generated, so it carries no time or
    // machine address.
    EXPECT_EQ(a.version(), boost::uuids::uuid::version_random_number_based);
    EXPECT_EQ(a.variant(), boost::uuids::uuid::variant_rfc_4122);
}

} // namespace
} // namespace sqlite
} // namespace velquor
