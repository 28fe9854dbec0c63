#include <velquor/sqlite/Transaction.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <stdexcept>

#include <boost/format.hpp>
#include <boost/throw_exception.hpp>

#include "details/Owner.h"

namespace velquor
{
namespace sqlite
{

namespace
{

// Savepoint names must differ among the inner transactions alive at one
// time; a process-wide counter guarantees that where a 64-bit address cut
// to 32 bits would not.
std::string nextSavepointId()
{
    static std::atomic<std::uint32_t> counter{0};
    char id[9];
    std::snprintf(id, sizeof id, "%08X", static_cast<unsigned>(++counter));
    return id;
}

} // namespace

Transaction::Transaction(const ConnectionPtr& owner) : owner_(owner), active_(false) {}

Transaction::~Transaction() = default;

ConnectionPtr Transaction::owner() const
{
    return details::lockOwner(owner_, "transaction: owner is dead");
}

void Transaction::activate()
{
    if (active_)
        BOOST_THROW_EXCEPTION(std::runtime_error("transaction: already active"));
    active_ = true;
}

void Transaction::commit(const LockType& lock)
{
    if (!active_)
        return;
    do_commit(lock);
    active_ = false;
}

void Transaction::rollback(const LockType& lock)
{
    if (!active_)
        return;
    active_ = false;
    do_rollback(lock);
}

void Transaction::commit()
{
    const ConnectionPtr owner = this->owner();
    LockType lock(*owner);
    commit(lock);
}

void Transaction::rollback()
{
    const ConnectionPtr owner = this->owner();
    LockType lock(*owner);
    rollback(lock);
}

void Transaction::rollbackOnDestroy() noexcept
{
    if (!active_)
        return;
    const ConnectionPtr owner = owner_.lock();
    if (!owner)
        return;
    try
    {
        // Destroyed while unwinding out of the caller's locked unit of work:
        // the lock is this thread's already and must not be waited for.
        if (owner->heldByCurrentThread())
        {
            Connection::Reentry reentry(*owner);
            LockType lock(*owner);
            rollback(lock);
        }
        else
        {
            LockType lock(*owner);
            rollback(lock);
        }
    }
    catch (...)
    {
    }
}

TopmostTransaction::TopmostTransaction(const ConnectionPtr& owner, const LockType& lock) : Transaction(owner)
{
    // A writer takes the file's write lock at the start, where a busy file
    // is waited for; a deferred one that read first would get busy at its
    // first write without any wait.
    this->owner()->execute(lock, this->owner()->is_readonly(lock) ? "BEGIN TRANSACTION"
                                                                  : "BEGIN IMMEDIATE TRANSACTION");
    activate();
}

TopmostTransaction::~TopmostTransaction()
{
    rollbackOnDestroy();
}

void TopmostTransaction::do_commit(const LockType& lock)
{
    owner()->execute(lock, "COMMIT TRANSACTION");
}

void TopmostTransaction::do_rollback(const LockType& lock)
{
    try
    {
        owner()->execute(lock, "ROLLBACK TRANSACTION");
    }
    catch (...)
    {
    }
}

InnerTransaction::InnerTransaction(const ConnectionPtr& owner, const LockType& lock,
                                   const TransactionPtr& parent)
    : Transaction(owner), parent_(parent), id_(nextSavepointId())
{
    this->owner()->execute(lock, boost::str(boost::format("SAVEPOINT sp%1%") % id_));
    activate();
}

InnerTransaction::~InnerTransaction()
{
    rollbackOnDestroy();
}

void InnerTransaction::do_commit(const LockType& lock)
{
    owner()->execute(lock, boost::str(boost::format("RELEASE SAVEPOINT sp%1%") % id_));
}

void InnerTransaction::do_rollback(const LockType& lock)
{
    try
    {
        const ConnectionPtr owner = this->owner();
        owner->execute(lock, boost::str(boost::format("ROLLBACK TRANSACTION TO SAVEPOINT sp%1%") % id_));
        // ROLLBACK TO keeps the savepoint open. When the topmost object had
        // already ended, this savepoint is the whole SQL transaction and would
        // stay open for good; releasing the now empty savepoint ends it, and
        // inside a live transaction it changes nothing.
        owner->execute(lock, boost::str(boost::format("RELEASE SAVEPOINT sp%1%") % id_));
    }
    catch (...)
    {
    }
}

} // namespace sqlite
} // namespace velquor
