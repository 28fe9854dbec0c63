/*
 * Runs the SQLite wrapper against real files in a temporary directory, and the lower SQLiteAPI
 * layer against in-memory databases. Calls on a Connection take a lock made from that same
 * connection; the overloads without a lock are used here where the test does not hold it.
 * Statements, readers and transactions come from the connection and must be gone before it can
 * close. Failures are compared as text or number: a usage error by its message, a failure inside
 * SQLite by its result code, such as 5 for busy or 21 for misuse.
 */
#include <velquor/sqlite/Connection.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <boost/exception/errinfo_api_function.hpp>
#include <boost/exception/errinfo_file_name.hpp>
#include <boost/exception/get_error_info.hpp>

#include <velquor/sqlite/DataReader.h>
#include <velquor/sqlite/Statement.h>
#include <velquor/sqlite/Transaction.h>

#include "TestSupport.h"

namespace velquor
{
namespace sqlite
{
namespace
{

using test::codeOf;
using test::messageOf;
using test::sqlOf;

// Adds two one-value queries to the temporary directory fixture. Both take the connection's lock
// themselves and give it back on return, so callers use them outside their own lock scopes.
class ConnectionTest : public test::TempDirTest
{
protected:
    int countRows(const ConnectionPtr& connection, const std::string& sql)
    {
        Connection::LockType lock(*connection);
        // Starts at -1 so that a value never written cannot pass for a count of 0.
        int count = -1;
        // The reader already stands on the first row when it is returned, so column 0 can be read
        // without a step. Statement and reader are temporaries and end with this line, before the
        // lock does.
        connection->statement(lock, sql)->reader(lock)->get(lock, 0, count);
        return count;
    }

    std::string firstText(const ConnectionPtr& connection, const std::string& sql)
    {
        Connection::LockType lock(*connection);
        std::string text;
        connection->statement(lock, sql)->reader(lock)->get(lock, 0, text);
        return text;
    }
};

TEST_F(ConnectionTest, OpenFlagsAndTheirRefusals)
{
    // A case expects success, a usage message from the wrapper, or a code from SQLite; message and
    // code are not both set.
    struct Case
    {
        const char* name;
        int flags;
        bool existing;       // open a file made beforehand
        const char* message; // nullptr: no usage error
        int code;            // SQLite's result code, 0 for success
    };
    // SQLite accepts read-only, read-write, or read-write with create. Create alone or with
    // read-only therefore passes the wrapper's own check and comes back as 21 (misuse), while a
    // missing file without create gives 14 (cannot open).
    const Case cases[] = {
        {"read-write and create makes the file", open_read_write | open_create, false, nullptr, 0},
        {"with no mutex", open_read_write | open_create | open_no_mutex, false, nullptr, 0},
        {"with shared cache", open_read_write | open_create | open_shared_cache, false, nullptr, 0},
        {"with private cache", open_read_write | open_create | open_private_cache, false, nullptr, 0},
        {"read-only on an existing file", open_read_only, true, nullptr, 0},
        {"read-only and read-write", open_read_only | open_read_write, true,
         "sqlite: contradictory open mode specified", 0},
        {"shared and private cache", open_read_write | open_create | open_shared_cache | open_private_cache,
         false, "sqlite: contradictory open mode specified", 0},
        {"undefined bit 0x02", 0x02, true, "sqlite: unhandled opening flag", 0},
        {"undefined bit 0x80", open_read_write | open_create | 0x80, false, "sqlite: unhandled opening flag",
         0},
        {"create alone reaches SQLite", open_create, false, nullptr, 21},
        {"read-only with create", open_read_only | open_create, false, nullptr, 21},
        {"read-write on a missing file", open_read_write, false, nullptr, 14},
        {"read-only on a missing file", open_read_only, false, nullptr, 14},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case gets a file of its own, open0.db, open1.db and so on, so a file made by one
        // case cannot turn up in a case that needs it missing.
        const std::string file = path("open" + std::to_string(n++) + ".db");
        if (c.existing)
            Connection::open(file, open_read_write | open_create)->execute("CREATE TABLE t(x)");

        if (!c.message && c.code == 0)
        {
            const ConnectionPtr connection = Connection::open(file, c.flags);
            Connection::LockType lock(*connection);
            EXPECT_TRUE(connection->is_open(lock));
            EXPECT_EQ(connection->filename(lock), file);
            // The read-only case is the one expected to answer true; the read-write cases must
            // answer false.
            EXPECT_EQ(connection->is_readonly(lock), (c.flags & open_read_only) != 0);
            EXPECT_TRUE(std::filesystem::exists(file));
            continue;
        }
        try
        {
            Connection::open(file, c.flags);
            // Records the failure without leaving the test, so the remaining cases still run.
            ADD_FAILURE() << "opened";
        }
        catch (const std::exception& e)
        {
            // The file name travels as Boost error info for both kinds of refusal. The cast is to
            // a reference, so an exception without a boost::exception part throws std::bad_cast
            // and fails the test.
            const auto* named =
                boost::get_error_info<boost::errinfo_file_name>(dynamic_cast<const boost::exception&>(e));
            ASSERT_NE(named, nullptr);
            EXPECT_EQ(*named, file);
            if (c.message)
            {
                EXPECT_EQ(std::string(e.what()), c.message);
                // A usage error must not be a sqlite_error, which would mean that SQLite had
                // reported it.
                EXPECT_EQ(dynamic_cast<const sqlite_error*>(&e), nullptr);
            }
            else
            {
                ASSERT_NE(dynamic_cast<const sqlite_error*>(&e), nullptr) << e.what();
                EXPECT_EQ(codeOf(dynamic_cast<const boost::exception&>(e)), c.code);
            }
        }
        // A refused open must not leave a new file behind. Files made beforehand are there anyway,
        // so they are left out.
        if (!c.existing)
        {
            EXPECT_FALSE(std::filesystem::exists(file));
        }
    }
}

TEST_F(ConnectionTest, ReadOnlyConnectionRefusesWrites)
{
    const std::string file = path("ro.db");
    // A read-only connection cannot create the file or the table, so a writing one does it first.
    Connection::open(file, open_read_write | open_create)->execute("CREATE TABLE t(x)");
    const ConnectionPtr connection = Connection::open(file, open_read_only);
    try
    {
        connection->execute("INSERT INTO t VALUES(1)");
        FAIL() << "wrote";
    }
    catch (const sqlite_error& e)
    {
        // Opening succeeds and the write is what fails, with 8 (read-only) and the text of the
        // refused statement.
        EXPECT_EQ(codeOf(e), 8);
        EXPECT_EQ(sqlOf(e), "INSERT INTO t VALUES(1)");
    }
}

TEST_F(ConnectionTest, ExecuteRunsAllStatementsAndPrepareOnlyTheFirst)
{
    const ConnectionPtr connection = Connection::open(path("x.db"), test::kReadWriteCreate);
    Connection::LockType lock(*connection);
    // The result is the row count of the last statement that changed rows, not a sum. The UPDATE
    // touches the values 2 and 3, which gives 2; the three inserted rows are not added, and the
    // CREATE TABLE after it does not reset the count.
    EXPECT_EQ(connection->execute(lock, "CREATE TABLE t(x); INSERT INTO t VALUES(1),(2),(3);"
                                        "UPDATE t SET x = x + 1 WHERE x > 1; CREATE TABLE u(y)"),
              2);
    // Table u comes from the last of the four statements, so the whole text was run.
    EXPECT_TRUE(connection->has_table(lock, "u"));
    // Three rows were inserted, and the UPDATE does not move the last inserted rowid.
    EXPECT_EQ(connection->last_insert_rowid(lock), 3);

    const StatementPtr statement =
        connection->statement(lock, "INSERT INTO t VALUES(10); INSERT INTO t VALUES(11)");
    // The kept text ends with the first semicolon; the second INSERT is dropped without an error.
    EXPECT_EQ(statement->text(), "INSERT INTO t VALUES(10);");
    EXPECT_EQ(statement->execute(lock), 1);
    int count = 0;
    connection->statement(lock, "SELECT count(*) FROM t")->reader(lock)->get(lock, 0, count);
    // Three rows from before plus the 10; had the 11 been inserted too, this would be 5.
    EXPECT_EQ(count, 4);
}

TEST_F(ConnectionTest, SchemaQuestions)
{
    const ConnectionPtr connection = Connection::open(path("schema.db"), test::kReadWriteCreate);
    connection->execute("CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT); CREATE INDEX idx_name ON t(name);"
                        "CREATE VIEW v AS SELECT name FROM t");
    struct Case
    {
        const char* name;
        std::function<bool()> ask;
        bool expected;
    };
    // Table names match in any case and a view counts as a table, while column and index names
    // must match exactly. An index is found only under its own table. Missing things answer false
    // and do not throw. The name with a quote would find t if it were pasted into the query as it
    // is, so false shows that it is compared whole.
    const Case cases[] = {
        {"table", [&] { return connection->has_table("t"); }, true},
        {"table in other case", [&] { return connection->has_table("T"); }, true},
        {"view", [&] { return connection->has_table("v"); }, true},
        {"missing table", [&] { return connection->has_table("missing"); }, false},
        {"column", [&] { return connection->has_column("t", "id"); }, true},
        {"column in other case", [&] { return connection->has_column("t", "Id"); }, false},
        {"missing column", [&] { return connection->has_column("t", "other"); }, false},
        {"column of missing table", [&] { return connection->has_column("missing", "id"); }, false},
        {"index", [&] { return connection->has_index("t", "idx_name"); }, true},
        {"index in other case", [&] { return connection->has_index("t", "IDX_NAME"); }, false},
        {"index of other table", [&] { return connection->has_index("v", "idx_name"); }, false},
        {"quote in the name stays a name", [&] { return connection->has_table("t') --"); }, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.ask(), c.expected);
    }
}

TEST_F(ConnectionTest, LockOnAnotherConnectionIsRefusedAndDoesNothing)
{
    const ConnectionPtr connection = Connection::open(path("a.db"), test::kReadWriteCreate);
    const ConnectionPtr other = Connection::open(path("b.db"), test::kReadWriteCreate);
    // A valid, held lock, but on the other connection: what is tested is whose lock it is, not
    // whether there is one.
    Connection::LockType wrong(*other);
    // Includes plain questions such as changes, filename and is_open, which need the right lock as
    // much as the writes do.
    const std::function<void()> operations[] = {
        [&] { connection->execute(wrong, "CREATE TABLE t(x)"); },
        [&] { connection->statement(wrong, "CREATE TABLE t(x)"); },
        [&] { connection->transaction(wrong); },
        [&] { connection->metadata(wrong); },
        [&] { connection->has_table(wrong, "t"); },
        [&] { connection->has_column(wrong, "t", "x"); },
        [&] { connection->has_index(wrong, "t", "i"); },
        [&] { connection->backup(wrong, path("copy.db"), false); },
        [&] { connection->changes(wrong); },
        [&] { connection->last_insert_rowid(wrong); },
        [&] { connection->filename(wrong); },
        [&] { connection->is_readonly(wrong); },
        [&] { connection->is_open(wrong); },
        [&] { connection->close(wrong); },
    };
    int n = 0;
    for (const auto& operation : operations)
    {
        SCOPED_TRACE(n++);
        // The same message for each call means the lock is checked before any work starts.
        EXPECT_EQ(messageOf(operation), "connection: invalid lock");
    }
    // With the right lock, the effects are looked for: the refused close left the connection open,
    // and neither a table nor a backup file was made.
    Connection::LockType lock(*connection);
    EXPECT_TRUE(connection->is_open(lock));
    EXPECT_FALSE(connection->has_table(lock, "t"));
    EXPECT_FALSE(connection->has_table(lock, "meta"));
    EXPECT_FALSE(std::filesystem::exists(path("copy.db")));
}

TEST_F(ConnectionTest, CloseIsRefusedWhileStatementsLiveAndClosedConnectionRefusesWork)
{
    const ConnectionPtr connection = Connection::open(path("c.db"), test::kReadWriteCreate);
    Connection::LockType lock(*connection);
    StatementPtr statement = connection->statement(lock, "SELECT 1");
    // SQLite refuses with 5 (busy) to close a connection that still has an unfinalized statement.
    EXPECT_EQ(messageOf([&] { connection->close(lock); }), "sqlite_error 5");
    // A refused close changes nothing: the connection stays open and the statement made before it
    // still delivers its row.
    EXPECT_TRUE(connection->is_open(lock));
    EXPECT_FALSE(statement->reader(lock)->eof());

    // Drops the last reference to the statement, which is what lets the next close succeed.
    statement.reset();
    connection->close(lock);
    EXPECT_FALSE(connection->is_open(lock));
    // Closing a second time does nothing and does not throw.
    connection->close(lock);

    // These two questions have an answer on a closed connection, 0 and an empty name, where the
    // work below fails.
    EXPECT_EQ(connection->changes(lock), 0);
    EXPECT_EQ(connection->filename(lock), "");
    const std::function<void()> work[] = {
        [&] { connection->execute(lock, "CREATE TABLE t(x)"); },
        [&] { connection->statement(lock, "SELECT 1"); },
        [&] { connection->transaction(lock); },
        [&] { connection->has_table(lock, "t"); },
        [&] { connection->backup(lock, path("copy.db"), false); },
    };
    int n = 0;
    for (const auto& operation : work)
    {
        SCOPED_TRACE(n++);
        // The code is 21 and not the invalid lock message, so the lock still counts as this
        // connection's after the close.
        EXPECT_EQ(messageOf(operation), "sqlite_error 21");
    }
}

TEST_F(ConnectionTest, ExclusiveLockOfAnotherConnectionReportsBusyAtOnce)
{
    const std::string file = path("busy.db");
    const ConnectionPtr connection = Connection::open(file, test::kReadWriteCreate);
    connection->execute("CREATE TABLE t(x); INSERT INTO t VALUES(1)");
    const ConnectionPtr holder = Connection::open(file, test::kReadWriteCreate);
    // An exclusive transaction keeps other connections from reading as well as writing, which the
    // read case depends on.
    holder->execute("BEGIN EXCLUSIVE");

    struct Case
    {
        const char* name;
        std::function<void(const Connection::LockType&)> run;
    };
    // The read fails although no value is fetched, because making the reader already runs the
    // first step. In the transaction case the error leaves before the commit, so the transaction
    // object is destroyed uncommitted.
    const Case cases[] = {
        {"write",
         [&](const Connection::LockType& lock) { connection->execute(lock, "INSERT INTO t VALUES(2)"); }},
        {"read", [&](const Connection::LockType& lock)
         { connection->statement(lock, "SELECT x FROM t")->reader(lock); }},
        {"write inside a transaction",
         [&](const Connection::LockType& lock)
         {
             TransactionPtr transaction = connection->transaction(lock);
             connection->execute(lock, "INSERT INTO t VALUES(3)");
             transaction->commit(lock);
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Connection::LockType lock(*connection);
        // The holder commits on this same thread after the loop, so waiting for the lock could
        // never help; the code has to come back as it is.
        EXPECT_EQ(messageOf([&] { c.run(lock); }), "sqlite_error 5");
    }

    holder->execute("COMMIT");
    EXPECT_EQ(connection->execute("INSERT INTO t VALUES(4)"), 1);
    // The rows are 1 and 4. The refused values 2 and 3 left nothing behind, and the connection
    // that was refused works again without being reopened.
    EXPECT_EQ(countRows(connection, "SELECT count(*) FROM t"), 2);
}

TEST_F(ConnectionTest, BackupGivesAnIdenticalCheckedCopyAndRestoreReadsItBack)
{
    const ConnectionPtr connection = Connection::open(path("source.db"), test::kReadWriteCreate);
    // Makes 2000 rows with random blobs of up to 299 bytes, enough to spread over many pages, so a
    // copy that stops early would show. The length starts over at each multiple of 300.
    connection->execute("CREATE TABLE t(id INTEGER PRIMARY KEY, v BLOB); CREATE INDEX iv ON t(v);"
                        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
                        "INSERT INTO t SELECT i, randomblob(i % 300) FROM n");
    // Turns the whole table into one text: hex makes the blobs comparable, and the inner ORDER BY
    // feeds the rows in by id so that two files give the same order.
    const std::string dump =
        "SELECT group_concat(id || ':' || hex(v), ',') FROM (SELECT * FROM t ORDER BY id)";
    // The blobs are random, so the expected text has to be taken from the source itself.
    const std::string original = firstText(connection, dump);

    const std::string copyFile = path("copy.db");
    {
        Connection::LockType lock(*connection);
        // With false the connection is written to the file; with true, as further down, the file
        // is read into the connection.
        connection->backup(lock, copyFile, false);
    }
    const ConnectionPtr copy = Connection::open(copyFile, open_read_only);
    EXPECT_EQ(firstText(copy, "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(firstText(copy, dump), original);
    EXPECT_TRUE(copy->has_index("t", "iv"));

    const ConnectionPtr restored = Connection::open(path("restored.db"), test::kReadWriteCreate);
    // This table is there to be lost: a restore replaces the whole content and does not merge into
    // it.
    restored->execute("CREATE TABLE other(x)");
    {
        Connection::LockType lock(*restored);
        restored->backup(lock, copyFile, true);
    }
    EXPECT_FALSE(restored->has_table("other"));
    EXPECT_EQ(firstText(restored, "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(firstText(restored, dump), original);
}

TEST_F(ConnectionTest, BackupIntoABusyFileFailsWithItsCode)
{
    const ConnectionPtr connection = Connection::open(path("s.db"), test::kReadWriteCreate);
    connection->execute("CREATE TABLE t(x); INSERT INTO t VALUES(1)");
    const std::string target = path("target.db");
    const ConnectionPtr holder = Connection::open(target, test::kReadWriteCreate);
    // The table is committed on its own before BEGIN, so it does not depend on the exclusive
    // transaction that blocks the backup.
    holder->execute("CREATE TABLE keep(x); BEGIN EXCLUSIVE");
    Connection::LockType lock(*connection);
    EXPECT_EQ(messageOf([&] { connection->backup(lock, target, false); }), "sqlite_error 5");
    holder->execute("COMMIT");
    // The failed backup must leave the target's own content in place.
    EXPECT_TRUE(holder->has_table("keep"));
}

TEST_F(ConnectionTest, ThreadsSharingAConnectionAreSerialisedByItsLock)
{
    const ConnectionPtr connection = Connection::open(path("threads.db"), test::kReadWriteCreate);
    connection->execute("CREATE TABLE t(thread INTEGER, n INTEGER)");
    const int threads = 4;
    const int rounds = 25;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
    {
        // The loop variable is copied because it moves on while the thread runs; the connection
        // and the round count are shared by reference.
        workers.emplace_back(
            [&, t]
            {
                for (int n = 0; n < rounds; ++n)
                {
                    // Held for the whole round, because a transaction belongs to the connection
                    // and not to the thread: inserts of another thread would otherwise fall into
                    // it. Locals are destroyed in reverse order, so the statement and then the
                    // transaction end while the lock is still held.
                    Connection::LockType lock(*connection);
                    TransactionPtr transaction = connection->transaction(lock);
                    StatementPtr insert = connection->statement(lock, "INSERT INTO t VALUES(?, ?)");
                    // Parameters are counted from 0 here, although SQLite itself counts them from
                    // 1.
                    insert->bind(lock, 0, t);
                    insert->bind(lock, 1, n);
                    insert->execute(lock);
                    // Every other round is abandoned under the lock and must roll back.
                    if (n % 2 == 0)
                        transaction->commit(lock);
                }
            });
    }
    // The threads must be finished before the count, and destroying a joinable std::thread would
    // end the program.
    for (auto& worker : workers)
        worker.join();
    // Rounds run from 0 to 24, of which 13 are even, (25 + 1) / 2; four threads therefore leave 52
    // rows.
    EXPECT_EQ(countRows(connection, "SELECT count(*) FROM t"), threads * ((rounds + 1) / 2));
    // Odd rounds were never committed, so a single such row would mean a missing rollback or a
    // commit by another thread.
    EXPECT_EQ(countRows(connection, "SELECT count(*) FROM t WHERE n % 2 = 1"), 0);
}

TEST(SQLiteAPITest, ColumnsByNameIgnoreCaseAndAMissingNameReadsAsNull)
{
    SQLiteAPI& api = SQLiteAPI::instance();
    sqlite3* db = nullptr;
    // Works on raw handles, so the test itself has to finalize the statement and close the
    // database.
    api.open(":memory:", test::kReadWriteCreate, db);
    sqlite3_stmt* stmt = nullptr;
    // The first and third column names differ only in case. A lookup takes the first match, so the
    // value is 7 and not 8.
    api.prepare(db, std::string("SELECT 7 AS Alpha, 'text' AS beta, 8 AS ALPHA"), stmt);
    ASSERT_TRUE(api.step(stmt));

    EXPECT_EQ(api.column_index(stmt, "alpha"), 0);
    EXPECT_EQ(api.column_index(stmt, std::string("BETA")), 1);
    EXPECT_EQ(api.column_index(stmt, "gamma"), -1);

    int number = -1;
    api.get(stmt, "ALPHA", number);
    EXPECT_EQ(number, 7);
    const char* text = nullptr;
    int size = 0;
    api.get(stmt, std::string("Beta"), text, &size);
    EXPECT_EQ(std::string(text, size), "text");

    // Both variables still hold values from the reads above, so the 0 and the null pointer show
    // that a missing name overwrites them and does not leave them alone.
    api.get(stmt, "gamma", number);
    EXPECT_EQ(number, 0);
    api.get(stmt, "gamma", text, &size);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(size, 0);
    EXPECT_TRUE(api.is_null(stmt, "gamma"));
    EXPECT_EQ(api.size(stmt, "gamma"), 0);

    EXPECT_FALSE(api.step(stmt));
    // Must come before the close, which SQLite refuses while a statement is left.
    EXPECT_EQ(api.finalize(stmt), 0);
    api.close(db);
}

TEST(SQLiteAPITest, ExecuteHandsBackTheMessageAndAcceptsAStoppingCallback)
{
    SQLiteAPI& api = SQLiteAPI::instance();
    sqlite3* db = nullptr;
    api.open(":memory:", test::kReadWriteCreate, db);

    int rows = 0;
    // Captures nothing so that it converts to the plain function pointer SQLite takes; the row
    // counter comes in through the context pointer.
    const auto stopAtOnce = [](void* context, int, char**, char**)
    {
        ++*static_cast<int*>(context);
        return 1;
    };
    // A nonzero return from the callback stops the query after the first of two rows. The
    // resulting 4 (abort) is handed back as a result and not thrown, since the caller asked for
    // the stop.
    EXPECT_EQ(api.execute(db, "SELECT 1 UNION ALL SELECT 2", stopAtOnce, &rows), 4);
    EXPECT_EQ(rows, 1);

    std::string message;
    try
    {
        // An error in the SQL does throw, and SQLite's message still reaches the caller's string,
        // which is checked after the catch.
        api.execute(db, "SELECT * FROM missing", nullptr, nullptr, &message);
        ADD_FAILURE() << "ran";
    }
    catch (const sqlite_error& e)
    {
        EXPECT_EQ(codeOf(e), 1);
        EXPECT_EQ(sqlOf(e), "SELECT * FROM missing");
        EXPECT_STREQ(*boost::get_error_info<boost::errinfo_api_function>(e), "sqlite3_exec");
    }
    EXPECT_EQ(message, "no such table: missing");
    api.close(db);
}

} // namespace
} // namespace sqlite
} // namespace velquor
