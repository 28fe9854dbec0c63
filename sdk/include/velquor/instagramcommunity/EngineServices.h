#pragma once

// What the engine's lower areas (database, events, records) need of the
// engine: its log, its database, an account's event log and word of an
// account's new activity. The Core provides it; those areas hold this and
// never the Core, so they build and are read without it.

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

namespace velquor
{
class Log;

namespace instagramcommunity
{

class Account;
class Database;
class LabeledTimingEvents;

class EngineServices
{
public:
    // The engine log; never null.
    virtual boost::shared_ptr<velquor::Log> log() const = 0;
    virtual Database& database() = 0;
    virtual const Database& database() const = 0;
    // The account's persisted event log.
    virtual LabeledTimingEvents& events(const boost::shared_ptr<Account>& account) = 0;
    // Calls onUpdated on the engine main thread whenever the account's activity
    // feed brings something new; nothing for an account without a context.
    virtual void watchActivity(const boost::shared_ptr<Account>& account,
                               const boost::function<void()>& onUpdated) = 0;

protected:
    // Never deleted through this interface: its owner keeps it alive.
    ~EngineServices() = default;
};

} // namespace instagramcommunity
} // namespace velquor
