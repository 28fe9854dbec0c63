/*
 * Keeps named settings in the meta table of a connection's database. Each call first obtains the
 * owning connection, which fails if that has gone, and then runs its SQL under the caller's lock.
 * The table must exist before values are read or written; Connection::metadata sees to that.
 */
#include <velquor/sqlite/Metadata.h>

#include <stdexcept>

#include <boost/optional/optional.hpp>
#include <boost/throw_exception.hpp>

#include <velquor/sqlite/DataReader.h>
#include <velquor/sqlite/Statement.h>

#include "details/Owner.h"

namespace velquor
{
namespace sqlite
{

Metadata::Metadata(const ConnectionPtr& owner) : owner_(owner) {}

Metadata::~Metadata() = default;

ConnectionPtr Metadata::owner() const
{
    return details::lockOwner(owner_, "sqlite metadata: owner is dead");
}

bool Metadata::persistent(const LockType& lock)
{
    return owner()->has_table(lock, "meta");
}

bool Metadata::persistent()
{
    // Declared before the lock so that it is destroyed after it: the connection must still exist
    // when it is unlocked.
    const ConnectionPtr owner = this->owner();
    LockType lock(*owner);
    return persistent(lock);
}

void Metadata::make(const LockType& lock)
{
    // Fails if the table already exists, so test persistent() first.
    owner()->execute(lock, "CREATE TABLE meta (name TEXT PRIMARY KEY, value TEXT) WITHOUT ROWID");
}

void Metadata::make()
{
    const ConnectionPtr owner = this->owner();
    LockType lock(*owner);
    make(lock);
}

template <class T> T Metadata::read(const LockType& lock, const std::string& name, const T& value_default)
{
    const StatementPtr statement = owner()->statement(lock, "SELECT value FROM meta WHERE name = ?");
    statement->bind(lock, 0, name);
    const DataReaderPtr reader = statement->reader(lock);
    // The default covers two cases: no row with this name, and a row whose value is NULL.
    if (reader->eof())
        return value_default;
    boost::optional<T> value;
    reader->get(lock, 0, value);
    return value ? *value : value_default;
}

template <class T> void Metadata::write(const LockType& lock, const std::string& name, const T& value)
{
    const ConnectionPtr owner = this->owner();
    int count = 0;
    {
        const StatementPtr statement = owner->statement(lock, "SELECT count(*) FROM meta WHERE name = ?");
        statement->bind(lock, 0, name);
        // The reader and statement are released with this block, before the write begins.
        statement->reader(lock)->get(lock, 0, count);
    }
    StatementPtr statement;
    // The name is the primary key, so the count is 0 or 1. The two statements take their
    // parameters in opposite order. As value is a TEXT column, the integer 42 is stored as the
    // text 42.
    if (count == 1)
    {
        statement = owner->statement(lock, "UPDATE meta SET value = ? WHERE name = ?");
        statement->bind(lock, 0, value);
        statement->bind(lock, 1, name);
    }
    else
    {
        statement = owner->statement(lock, "INSERT INTO meta(name, value) VALUES(?, ?)");
        statement->bind(lock, 0, name);
        statement->bind(lock, 1, value);
    }
    statement->execute(lock);
}

int Metadata::get(const LockType& lock, const std::string& name, int value_default)
{
    return read(lock, name, value_default);
}

std::string Metadata::get(const LockType& lock, const std::string& name, const std::string& value_default)
{
    return read(lock, name, value_default);
}

void Metadata::set(const LockType& lock, const std::string& name, const std::string& value)
{
    write(lock, name, value);
}

void Metadata::set(const LockType& lock, const std::string& name, int value)
{
    write(lock, name, value);
}

void Metadata::set(const LockType& lock, const std::string& name, std::int64_t value)
{
    write(lock, name, value);
}

} // namespace sqlite
} // namespace velquor
