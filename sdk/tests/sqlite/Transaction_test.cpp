/*
 * Checks how nested transactions on one SQLite connection commit, roll back, fail and get
 * released. Writes go through one connection while its lock is held, and the result is read back
 * through a second connection to the same file, so a row counts only once it is committed. The
 * first transaction taken from a connection is a topmost one; one requested while that object is
 * still referenced is an inner one, built on a savepoint. Which kind comes back therefore depends
 * on how long the tests keep their pointers, not only on commit or rollback.
 */
#include <velquor/sqlite/Transaction.h>

#include <functional>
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

using test::messageOf;
typedef Connection::LockType LockType;

class TransactionTest : public test::TempDirTest
{
protected:
    void SetUp() override
    {
        test::TempDirTest::SetUp();
        file_ = path("t.db");
        connection_ = Connection::open(file_, test::kReadWriteCreate);
        connection_->execute("CREATE TABLE t(x TEXT)");
        // A second connection sees only what reached the file.
        observer_ = Connection::open(file_, test::kReadWriteCreate);
    }

    // Opens no transaction itself: the row joins whichever SQL transaction is active, and with
    // none active SQLite commits it at once.
    void insert(const LockType& lock, const std::string& value)
    {
        const StatementPtr statement = connection_->statement(lock, "INSERT INTO t VALUES(?)");
        // Parameters count from 0 here, while SQLite's own bind functions start at 1.
        statement->bind(lock, 0, value);
        statement->execute(lock);
    }

    // The rows in the file, in insertion order, joined by commas.
    std::string stored()
    {
        // Locks the observer, not the writing connection, so a test can call this while it still
        // holds the writer's lock.
        LockType lock(*observer_);
        std::string rows;
        // group_concat over no rows gives NULL, which coalesce turns into an empty string, so an
        // empty table still yields one row to read.
        observer_
            ->statement(lock,
                        "SELECT coalesce(group_concat(x, ','), '') FROM (SELECT x FROM t ORDER BY rowid)")
            ->reader(lock)
            ->get(lock, 0, rows);
        return rows;
    }

    std::string file_;
    ConnectionPtr connection_;
    ConnectionPtr observer_;
};

TEST_F(TransactionTest, NestedSavepointsDecideWithTheirTopmost)
{
    struct Case
    {
        const char* name;
        bool innerCommits;
        bool outerCommits;
        const char* stored;
    };
    const Case cases[] = {
        {"inner rolls back, outer commits", false, true, "outer,after"},
        {"inner commits, outer rolls back", true, false, ""},
        {"both commit", true, true, "outer,inner,after"},
        {"both roll back", false, false, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Runs before a transaction exists, so the delete is committed at once and each case
        // starts from an empty file.
        connection_->execute("DELETE FROM t");
        LockType lock(*connection_);
        const TransactionPtr outer = connection_->transaction(lock);
        insert(lock, "outer");
        {
            const TransactionPtr inner = connection_->transaction(lock);
            EXPECT_EQ(dynamic_cast<InnerTransaction*>(inner.get()) != nullptr, true);
            insert(lock, "inner");
            if (c.innerCommits)
                inner->commit(lock);
            else
                inner->rollback(lock);
            // Nothing reaches the file before the topmost commits.
            EXPECT_EQ(stored(), "");
        }
        // The outer transaction must still accept work after the inner one ended. With an inner
        // rollback and an outer commit the file holds "outer,after": only the savepoint's row is
        // gone.
        insert(lock, "after");
        if (c.outerCommits)
            outer->commit(lock);
        else
            outer->rollback(lock);
        EXPECT_EQ(stored(), c.stored);
    }
}

TEST_F(TransactionTest, SecondCommitAndRollbackAfterCommitDoNothing)
{
    LockType lock(*connection_);
    const TransactionPtr transaction = connection_->transaction(lock);
    EXPECT_EQ(dynamic_cast<TopmostTransaction*>(transaction.get()) != nullptr, true);
    insert(lock, "a");
    transaction->commit(lock);
    // A second COMMIT would fail: no transaction is active.
    transaction->commit(lock);
    transaction->rollback(lock);
    EXPECT_EQ(stored(), "a");
}

TEST_F(TransactionTest, ExceptionInsideTheBodyRollsBackUnderTheHeldLock)
{
    // On the throw, locals are destroyed in reverse order: inner, then transaction, then lock.
    // Both transactions are thus released while the lock is still held.
    const auto body = [&](bool nested)
    {
        LockType lock(*connection_);
        const TransactionPtr transaction = connection_->transaction(lock);
        insert(lock, "lost");
        TransactionPtr inner;
        if (nested)
        {
            inner = connection_->transaction(lock);
            insert(lock, "lost too");
        }
        throw std::runtime_error("body failed");
    };
    for (bool nested : {false, true})
    {
        SCOPED_TRACE(nested ? "with a savepoint" : "topmost only");
        EXPECT_THROW(body(nested), std::runtime_error);
        EXPECT_EQ(stored(), "");

        // The connection is free and outside any transaction.
        LockType lock(*connection_);
        const TransactionPtr next = connection_->transaction(lock);
        EXPECT_EQ(dynamic_cast<TopmostTransaction*>(next.get()) != nullptr, true);
        insert(lock, "kept");
        next->commit(lock);
        EXPECT_EQ(stored(), "kept");
        // The committed transaction is still referenced but no SQL transaction is open, so this
        // delete reaches the file at once. The second pass relies on it when it expects an empty
        // table.
        connection_->execute(lock, "DELETE FROM t");
    }
}

TEST_F(TransactionTest, ReleasedWhileActiveWithoutTheLockRollsBack)
{
    TransactionPtr transaction;
    {
        LockType lock(*connection_);
        transaction = connection_->transaction(lock);
        insert(lock, "dropped");
    }
    // Drops the last reference after the lock's scope has ended, so the release itself has to undo
    // the insert.
    transaction.reset();
    EXPECT_EQ(stored(), "");

    {
        LockType lock(*connection_);
        transaction = connection_->transaction(lock);
        insert(lock, "rolled back");
    }
    transaction->rollback();
    // The rollback has already ended the transaction, so this commit does nothing.
    transaction->commit();
    transaction.reset();
    EXPECT_EQ(stored(), "");
}

TEST_F(TransactionTest, TopmostStaysCurrentWhileReferenced)
{
    LockType lock(*connection_);
    TransactionPtr topmost = connection_->transaction(lock);
    insert(lock, "one");
    topmost->commit(lock);
    EXPECT_EQ(stored(), "one");

    // The committed topmost still exists: the next one is a savepoint that
    // starts its own SQL transaction.
    {
        const TransactionPtr inner = connection_->transaction(lock);
        EXPECT_EQ(dynamic_cast<InnerTransaction*>(inner.get()) != nullptr, true);
        insert(lock, "two");
        inner->commit(lock);
        // Unlike a savepoint under an active topmost, this commit writes to the file directly,
        // because no outer SQL transaction is left to wait for.
        EXPECT_EQ(stored(), "one,two");
    }
    {
        const TransactionPtr inner = connection_->transaction(lock);
        insert(lock, "undone");
        inner->rollback(lock);
    }
    // The rolled-back savepoint left no SQL transaction open behind it.
    insert(lock, "three");
    EXPECT_EQ(stored(), "one,two,three");

    // Only releasing the topmost object, not its earlier commit, lets the next request produce a
    // topmost transaction again.
    topmost.reset();
    const TransactionPtr fresh = connection_->transaction(lock);
    EXPECT_EQ(dynamic_cast<TopmostTransaction*>(fresh.get()) != nullptr, true);
    insert(lock, "four");
    EXPECT_EQ(stored(), "one,two,three");
    fresh->commit(lock);
    EXPECT_EQ(stored(), "one,two,three,four");
}

TEST_F(TransactionTest, FailedCommitStaysActiveAndCanBeRetriedOrRolledBack)
{
    for (bool retry : {true, false})
    {
        SCOPED_TRACE(retry ? "retried" : "rolled back");
        connection_->execute("DELETE FROM t");
        LockType lock(*connection_);
        const TransactionPtr transaction = connection_->transaction(lock);
        insert(lock, "pending");
        // A reader in a transaction of its own keeps the file from being written.
        observer_->execute("BEGIN; SELECT count(*) FROM t");
        // Code 5 is SQLITE_BUSY.
        EXPECT_EQ(messageOf([&] { transaction->commit(lock); }), "sqlite_error 5");
        // Ends the observer's read transaction, which frees the file for the retry.
        observer_->execute("COMMIT");
        // A commit on an ended transaction does nothing, so "pending" can appear after the retry
        // only if the failed commit left the transaction active.
        if (retry)
            transaction->commit(lock);
        else
            transaction->rollback(lock);
        EXPECT_EQ(stored(), retry ? "pending" : "");
    }
}

TEST_F(TransactionTest, MisuseIsRefused)
{
    const ConnectionPtr other = Connection::open(path("other.db"), test::kReadWriteCreate);
    {
        LockType wrong(*other);
        EXPECT_EQ(messageOf([&] { connection_->transaction(wrong); }), "connection: invalid lock");
    }

    TransactionPtr transaction;
    {
        LockType lock(*connection_);
        transaction = connection_->transaction(lock);
        insert(lock, "x");
        EXPECT_EQ(messageOf([&] { transaction->activate(); }), "transaction: already active");
        // A rollback with a foreign lock is swallowed and ends the transaction.
        LockType wrong(*other);
        EXPECT_EQ(messageOf([&] { transaction->commit(wrong); }), "connection: invalid lock");
        transaction->rollback(wrong);
        transaction->commit(lock);
        // The swallowed rollback ended the object but not the SQL transaction, and the commit
        // after it did nothing, so the SQL transaction is closed by hand here.
        connection_->execute(lock, "ROLLBACK");
    }

    transaction.reset();
    {
        LockType lock(*connection_);
        transaction = connection_->transaction(lock);
    }
    // The transaction does not keep its connection alive, so dropping the fixture's pointer leaves
    // it without an owner.
    connection_.reset();
    const std::function<void()> operations[] = {
        [&] { transaction->owner(); },
        [&] { transaction->commit(); },
        [&] { transaction->rollback(); },
    };
    for (const auto& operation : operations)
        EXPECT_EQ(messageOf(operation), "transaction: owner is dead");
    // Releasing a transaction whose owner is gone must not throw either.
    transaction.reset();
    EXPECT_EQ(stored(), "");
}

} // namespace
} // namespace sqlite
} // namespace velquor
