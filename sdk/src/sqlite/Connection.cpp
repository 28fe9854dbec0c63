/*
 * Runs SQL on one SQLite handle and hands out the statements, transactions and metadata that share
 * it. The connection is itself the lockable object: callers lock it and pass the lock in, and it
 * is checked against this connection before the handle is used. Overloads without a lock parameter
 * take the lock themselves and forward, so a thread already holding it needs a live Reentry to
 * call them.
 */
#include <velquor/sqlite/Connection.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include <boost/thread/lock_guard.hpp>
#include <boost/throw_exception.hpp>

#include <velquor/sqlite/DataReader.h>
#include <velquor/sqlite/Metadata.h>
#include <velquor/sqlite/Statement.h>
#include <velquor/sqlite/Transaction.h>

#include "../details/MakeSharedHelper.h"

namespace velquor
{
namespace sqlite
{

ConnectionPtr Connection::open(const std::string& path, int flags)
{
    ConnectionPtr connection = velquor::details::makeShared<Connection>();
    // On failure SQLite may still hand back a handle; the dropped connection
    // closes it.
    connection->api_.open(path, flags, connection->db_);
    return connection;
}

Connection::Connection()
    : api_(SQLiteAPI::instance()), db_(nullptr), holder_(std::thread::id()), reentryAllowed_(false),
      reentered_(0)
{
}

Connection::~Connection()
{
    boost::lock_guard<boost::mutex> guard(lockable());
    // Statements may outlive the connection; SQLite then closes the handle
    // when the last of them is finalised instead of leaking it.
    if (db_)
        api_.close_when_unused(db_);
}

// Only the holder can find its own id in holder_, so other threads never
// read the reentry fields.

void Connection::lock() const
{
    const std::thread::id self = std::this_thread::get_id();
    // Relaxed order is enough: a thread sees its own last store, and the mutex orders the rest
    // between threads. With a Reentry alive, a second lock by the holder raises reentered_ from 0
    // to 1 and leaves the mutex alone.
    if (holder_.load(std::memory_order_relaxed) == self && reentryAllowed_)
    {
        ++reentered_;
        return;
    }
    lockable().lock();
    holder_.store(self, std::memory_order_relaxed);
}

void Connection::unlock() const
{
    // The count alone decides, so a nested lock still balances after its Reentry has gone. With
    // one nested lock, the first unlock takes the count from 1 to 0 and the second frees the
    // mutex.
    if (reentered_ > 0)
    {
        --reentered_;
        return;
    }
    // Cleared before the mutex is freed, because a later store could wipe out the id of the next
    // holder.
    holder_.store(std::thread::id(), std::memory_order_relaxed);
    lockable().unlock();
}

bool Connection::try_lock() const
{
    if (!lockable().try_lock())
        return false;
    holder_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    return true;
}

bool Connection::heldByCurrentThread() const
{
    return holder_.load(std::memory_order_relaxed) == std::this_thread::get_id();
}

Connection::Reentry::Reentry(const Connection& connection) : connection_(connection)
{
    // Create a Reentry only while holding the lock, which is what guards this flag.
    connection_.reentryAllowed_ = true;
}

Connection::Reentry::~Reentry()
{
    connection_.reentryAllowed_ = false;
}

void Connection::checkLock(const LockType& lock) const
{
    if (!lock.owns_lock(this))
        BOOST_THROW_EXCEPTION(std::runtime_error("connection: invalid lock"));
}

void Connection::close(const LockType& lock)
{
    checkLock(lock);
    if (db_)
    {
        // SQLite refuses to close while statements are unfinalised; the wrapper then throws and
        // db_ keeps the handle.
        api_.close(db_);
        db_ = nullptr;
    }
}

bool Connection::is_open(const LockType& lock) const
{
    checkLock(lock);
    return db_ != nullptr;
}

bool Connection::is_readonly(const LockType& lock) const
{
    checkLock(lock);
    return api_.readonly(db_, "main");
}

std::string Connection::filename(const LockType& lock) const
{
    checkLock(lock);
    return api_.filename(db_, "main");
}

void Connection::busy_timeout(const LockType& lock, std::chrono::milliseconds wait)
{
    // A negative wait is raised to 0, so -5 ms gives 0 while 2500 ms stays 2500.
    execute(lock, "PRAGMA busy_timeout = " + std::to_string(std::max<long long>(0, wait.count())));
}

int Connection::changes(const LockType& lock) const
{
    checkLock(lock);
    return api_.changes(db_);
}

std::int64_t Connection::last_insert_rowid(const LockType& lock) const
{
    checkLock(lock);
    return api_.last_insert_rowid(db_);
}

int Connection::execute(const LockType& lock, const std::string& sql)
{
    checkLock(lock);
    api_.execute(db_, sql);
    // SQLite keeps the count of the last INSERT, UPDATE or DELETE, so after a CREATE TABLE this is
    // still the earlier count.
    return changes(lock);
}

StatementPtr Connection::statement(const LockType& lock, const std::string& sql)
{
    checkLock(lock);
    return velquor::details::makeShared<Statement>(shared_from_this(), db_, sql);
}

TransactionPtr Connection::transaction(const LockType& lock)
{
    checkLock(lock);
    // topmost_ does not keep its transaction alive. While an earlier one lives, a new request is
    // nested in it; once that has gone, lock() gives null and the next request starts a new
    // topmost one.
    if (TransactionPtr topmost = topmost_.lock())
        return velquor::details::makeShared<InnerTransaction>(shared_from_this(), lock, topmost);
    TransactionPtr topmost = velquor::details::makeShared<TopmostTransaction>(shared_from_this(), lock);
    topmost_ = topmost;
    return topmost;
}

MetadataPtr Connection::metadata(const LockType& lock)
{
    checkLock(lock);
    MetadataPtr metadata = velquor::details::makeShared<Metadata>(shared_from_this());
    if (!metadata->persistent(lock))
        metadata->make(lock);
    return metadata;
}

int Connection::countOf(const LockType& lock, const char* sql, const std::string& first,
                        const std::string* second)
{
    StatementPtr statement = this->statement(lock, sql);
    // Bound without a copy, so the caller's strings must outlive the statement.
    statement->bind(lock, 0, first);
    if (second)
        statement->bind(lock, 1, *second);
    int count = 0;
    // A count query yields exactly one row and reader() has already stepped to it, so there is no
    // end-of-data test.
    statement->reader(lock)->get(lock, 0, count);
    return count;
}

bool Connection::has_table(const LockType& lock, const std::string& table)
{
    return countOf(lock, "SELECT count(*) FROM pragma_table_info(?)", table, nullptr) > 0;
}

bool Connection::has_column(const LockType& lock, const std::string& table, const std::string& column)
{
    return countOf(lock, "SELECT count(*) FROM pragma_table_info(?) WHERE name = ?", table, &column) == 1;
}

bool Connection::has_index(const LockType& lock, const std::string& table, const std::string& index)
{
    return countOf(lock, "SELECT count(*) FROM pragma_index_list(?) WHERE name = ?", table, &index) == 1;
}

void Connection::backup(const LockType& lock, const std::string& path, bool restore)
{
    checkLock(lock);
    // No other thread can reach this local connection, so it needs no lock. It outlives the backup
    // object, which is finished before the method returns.
    const ConnectionPtr file = open(path, open_read_write | open_create);
    sqlite3* destination = restore ? db_ : file->db_;
    sqlite3* source = restore ? file->db_ : db_;

    sqlite3_backup* backup = api_.backup_init(destination, source);
    try
    {
        // Passing -1 copies all remaining pages in one call, with the caller's lock held
        // throughout.
        api_.backup_step(backup, -1);
    }
    catch (...)
    {
        // A second exception from finishing is dropped so that the caller gets the one from the
        // failed step.
        try
        {
            api_.backup_finish(backup);
        }
        catch (...)
        {
        }
        throw;
    }
    try
    {
        api_.backup_finish(backup);
    }
    catch (...)
    {
    }
}

int Connection::execute(const std::string& sql)
{
    LockType lock(*this);
    return execute(lock, sql);
}

MetadataPtr Connection::metadata()
{
    LockType lock(*this);
    return metadata(lock);
}

bool Connection::has_table(const std::string& table)
{
    LockType lock(*this);
    return has_table(lock, table);
}

bool Connection::has_column(const std::string& table, const std::string& column)
{
    LockType lock(*this);
    return has_column(lock, table, column);
}

bool Connection::has_index(const std::string& table, const std::string& index)
{
    LockType lock(*this);
    return has_index(lock, table, index);
}

} // namespace sqlite
} // namespace velquor
