#pragma once

// One open SQLite database. The connection is lockable; every operation
// taking a LockType relies on the caller holding the connection's lock for
// the whole unit of work, which is what serialises threads sharing it.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/lockable_adapter.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/strict_lock.hpp>
#include <boost/weak_ptr.hpp>

#include <velquor/sqlite/SQLiteAPI.h>

namespace velquor
{
namespace sqlite
{

class Connection;
class Statement;
class DataReader;
class Transaction;
class Metadata;

typedef boost::shared_ptr<Connection> ConnectionPtr;

// How long the application's databases wait for a lock that another
// process holds before they give their error.
constexpr std::chrono::milliseconds kBusyWait(5000);
typedef boost::shared_ptr<Statement> StatementPtr;
typedef boost::shared_ptr<DataReader> DataReaderPtr;
typedef boost::shared_ptr<Transaction> TransactionPtr;
typedef boost::shared_ptr<Metadata> MetadataPtr;

class Connection : public boost::enable_shared_from_this<Connection>,
                   public boost::lockable_adapter<boost::mutex>
{
public:
    typedef boost::strict_lock<Connection> LockType;

    // Opens (with open_create, creates) the database file. flags is a set of
    // OpenFlags.
    static ConnectionPtr open(const std::string& path, int flags);

    virtual ~Connection();

    // The lock. Not recursive: a thread holding it uses only the operations
    // that take a LockType.
    void lock() const;
    void unlock() const;
    bool try_lock() const;

    // Fails with busy while statements of this connection still exist; the
    // handle is then kept and the close can be tried again.
    void close(const LockType& lock);
    bool is_open(const LockType& lock) const;
    bool is_readonly(const LockType& lock) const;
    std::string filename(const LockType& lock) const;
    int changes(const LockType& lock) const;
    std::int64_t last_insert_rowid(const LockType& lock) const;

    // Waits up to wait for a lock another connection or process holds, then
    // fails busy; 0 fails at once (SQLite's default).
    void busy_timeout(const LockType& lock, std::chrono::milliseconds wait);

    // Runs the whole text; returns changes().
    int execute(const LockType& lock, const std::string& sql);
    // Compiles the first statement of the text.
    StatementPtr statement(const LockType& lock, const std::string& sql);
    // A transaction, or a savepoint while the current transaction object
    // still exists.
    TransactionPtr transaction(const LockType& lock);
    // The "meta" table accessor; creates the table when missing.
    MetadataPtr metadata(const LockType& lock);

    bool has_table(const LockType& lock, const std::string& table);
    bool has_column(const LockType& lock, const std::string& table, const std::string& column);
    bool has_index(const LockType& lock, const std::string& table, const std::string& index);

    // Copies this database to the file at path, or with restore the file
    // into this database.
    void backup(const LockType& lock, const std::string& path, bool restore);

    // The same under a lock taken for the length of the call.
    int execute(const std::string& sql);
    MetadataPtr metadata();
    bool has_table(const std::string& table);
    bool has_column(const std::string& table, const std::string& column);
    bool has_index(const std::string& table, const std::string& index);

protected:
    Connection();

private:
    friend class Transaction;

    void checkLock(const LockType& lock) const;
    int countOf(const LockType& lock, const char* sql, const std::string& first, const std::string* second);

    // True when the calling thread holds the lock.
    bool heldByCurrentThread() const;

    // Lets the thread that holds the lock build one more LockType on it
    // without waiting on itself; used to roll back a transaction destroyed
    // under the lock.
    class Reentry
    {
    public:
        explicit Reentry(const Connection& connection);
        ~Reentry();
        Reentry(const Reentry&) = delete;
        Reentry& operator=(const Reentry&) = delete;

    private:
        const Connection& connection_;
    };

    SQLiteAPI& api_;
    sqlite3* db_;
    boost::weak_ptr<Transaction> topmost_;

    mutable std::atomic<std::thread::id> holder_;
    // Touched only by the thread holding the lock.
    mutable bool reentryAllowed_;
    mutable int reentered_;
};

} // namespace sqlite
} // namespace velquor
