#pragma once

// Transactions of a Connection. The first one asked of a connection is a real
// SQL transaction; any asked while that object still exists is a savepoint
// inside it, so code need not know whether its caller already opened one.
//
// Usage: take the lock, transaction(lock), work under the same lock,
// commit(lock). A transaction destroyed while active rolls back, whether or
// not the destroying thread holds the connection's lock.

#include <string>

#include <boost/weak_ptr.hpp>

#include <velquor/sqlite/Connection.h>

namespace velquor
{
namespace sqlite
{

class Transaction
{
public:
    typedef Connection::LockType LockType;

    virtual ~Transaction();

    // Does nothing when not active. A failure leaves the transaction active,
    // so it can still be rolled back.
    void commit(const LockType& lock);
    // Does nothing when not active; never fails, and always leaves the
    // transaction inactive.
    void rollback(const LockType& lock);
    // Take the connection's lock themselves: not for a thread that holds it.
    void commit();
    void rollback();

    ConnectionPtr owner() const;
    void activate();

protected:
    explicit Transaction(const ConnectionPtr& owner);

    virtual void do_commit(const LockType& lock) = 0;
    virtual void do_rollback(const LockType& lock) = 0;

    // For the destructors of the concrete kinds, which alone can still reach
    // their own rollback.
    void rollbackOnDestroy() noexcept;

private:
    boost::weak_ptr<Connection> owner_;
    bool active_;
};

// BEGIN / COMMIT / ROLLBACK.
class TopmostTransaction : public Transaction
{
public:
    ~TopmostTransaction() override;

protected:
    TopmostTransaction(const ConnectionPtr& owner, const LockType& lock);

    void do_commit(const LockType& lock) override;
    void do_rollback(const LockType& lock) override;
};

// SAVEPOINT / RELEASE / ROLLBACK TO inside the connection's topmost
// transaction.
class InnerTransaction : public Transaction
{
public:
    ~InnerTransaction() override;

protected:
    InnerTransaction(const ConnectionPtr& owner, const LockType& lock, const TransactionPtr& parent);

    void do_commit(const LockType& lock) override;
    void do_rollback(const LockType& lock) override;

private:
    TransactionPtr parent_;
    // Eight upper-case hexadecimal digits, unique among the savepoints alive
    // at the same time.
    std::string id_;
};

} // namespace sqlite
} // namespace velquor
