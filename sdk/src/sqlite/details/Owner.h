#pragma once

// Statements, transactions and metadata accessors hold their connection
// weakly; each names its own failure when the connection has gone.

#include <stdexcept>

#include <boost/throw_exception.hpp>
#include <boost/weak_ptr.hpp>

#include <velquor/sqlite/Connection.h>

namespace velquor
{
namespace sqlite
{
namespace details
{

[[noreturn]] inline void ownerIsDead(const char* message)
{
    BOOST_THROW_EXCEPTION(std::runtime_error(message));
}

inline ConnectionPtr lockOwner(const boost::weak_ptr<Connection>& owner, const char* deadMessage)
{
    ConnectionPtr connection = owner.lock();
    if (!connection)
        ownerIsDead(deadMessage);
    return connection;
}

} // namespace details
} // namespace sqlite
} // namespace velquor
