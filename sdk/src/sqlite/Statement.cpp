#include <velquor/sqlite/Statement.h>

#include <stdexcept>

#include <boost/throw_exception.hpp>

#include "../details/MakeSharedHelper.h"
#include "details/Owner.h"

namespace velquor
{
namespace sqlite
{

namespace
{
const unsigned char utf8 = 1;
const char* const deadOwner = "sqlite statement: owner is dead";
} // namespace

Statement::Statement(const ConnectionPtr& owner, sqlite3* db, const std::string& sql)
    : api_(SQLiteAPI::instance()), owner_(owner), stmt_(nullptr), connection_(owner.get())
{
    api_.prepare(db, sql, stmt_);
}

Statement::~Statement()
{
    api_.finalize(stmt_);
    stmt_ = nullptr;
}

std::string Statement::text() const
{
    const char* sql = api_.sql(stmt_);
    return sql ? std::string(sql) : std::string();
}

int Statement::count() const
{
    return api_.parameter_count(stmt_);
}

ConnectionPtr Statement::owner() const
{
    return details::lockOwner(owner_, deadOwner);
}

// The checks of owner() and checkLock(lock, owner) without taking a reference
// to the connection for every value bound. The address is compared only
// while the owner is known to be alive, and a lock on it keeps it so.
void Statement::checkLock(const LockType& lock) const
{
    if (owner_.expired())
        details::ownerIsDead(deadOwner);
    if (!lock.owns_lock(connection_))
        BOOST_THROW_EXCEPTION(std::runtime_error("sqlite statement: wrong lock"));
}

void Statement::checkLock(const LockType& lock, const ConnectionPtr& owner)
{
    if (!lock.owns_lock(owner.get()))
        BOOST_THROW_EXCEPTION(std::runtime_error("sqlite statement: wrong lock"));
}

void Statement::checkParameters(int needed) const
{
    if (count() < needed)
        BOOST_THROW_EXCEPTION(std::runtime_error("sqlite: too many parameters"));
}

// The 64-bit text form so a length beyond int never turns into "up to the
// first NUL".

void Statement::bind(const LockType& lock, int index, const std::string& value)
{
    checkLock(lock);
    api_.bind(stmt_, index, value.data(), static_cast<std::uint64_t>(value.size()), utf8, false);
}

void Statement::bind(const LockType& lock, int index, std::string&& value)
{
    checkLock(lock);
    api_.bind(stmt_, index, value.data(), static_cast<std::uint64_t>(value.size()), utf8, true);
}

void Statement::bind(const LockType& lock, int index, const char* value)
{
    checkLock(lock);
    api_.bind(stmt_, index, value, -1, false);
}

void Statement::bind(const LockType& lock, int index)
{
    checkLock(lock);
    api_.bind(stmt_, index);
}

void Statement::reset(const LockType& lock)
{
    checkLock(lock);
    api_.reset(stmt_);
}

std::string Statement::expanded_text(const LockType& lock)
{
    checkLock(lock);
    std::string text;
    api_.expanded_sql(stmt_, text);
    return text;
}

int Statement::execute(const LockType& lock)
{
    if (owner_.expired())
        details::ownerIsDead(deadOwner);
    if (!lock.owns_lock(connection_))
        BOOST_THROW_EXCEPTION(std::runtime_error("connection: invalid lock"));
    if (api_.step(stmt_))
        BOOST_THROW_EXCEPTION(std::runtime_error("statement: use data reader interface"));
    return connection_->changes(lock);
}

DataReaderPtr Statement::reader(const LockType& lock)
{
    checkLock(lock);
    const ConnectionPtr owner = this->owner();
    DataReaderPtr reader = velquor::details::makeShared<DataReader>(shared_from_this(), stmt_, owner);
    reader->next(lock);
    return reader;
}

} // namespace sqlite
} // namespace velquor
