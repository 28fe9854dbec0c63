#pragma once

// The engine hub: owns the engine log and the engine database.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <boost/enable_shared_from_this.hpp>
#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

namespace velquor
{
class Log;

namespace instagramcommunity
{

class Account;
class AccountContext;
class Database;
class LabeledTimingEvents;
class LabeledTimingEventsGlobal;
class UserCache;

// The MD5 digest of text folded to 64 bits (first eight bytes xor last
// eight, both little-endian): the key of an event label.
std::uint64_t string_md5(const std::string& text);

// The UTC second of the local midnight that begins the local day of t.
long startOfDay(long t);

// The engine's tuning values.
class CoreSettings
{
public:
    // The window of past events the labelled events load.
    std::chrono::nanoseconds eventsControlIntervalGlobal() const;
};

class Core : public boost::enable_shared_from_this<Core>, private boost::noncopyable
{
public:
    // Opens (creating or upgrading) the database file dbFile.
    static boost::shared_ptr<Core> create(const boost::shared_ptr<velquor::Log>& log,
                                          const std::string& dbFile);

    virtual ~Core();

    // The engine log; the process-wide log without a file when none was given.
    boost::shared_ptr<velquor::Log> log() const;

    Database& database();
    const Database& database() const;

    const CoreSettings& settings() const;

    // The engine-wide events, made on first use from the window before now.
    boost::shared_ptr<LabeledTimingEvents> globalTimingEvents();
    // The events of the account's live context; throws
    // "Core: broken account context" when it has none.
    LabeledTimingEvents& events(const boost::shared_ptr<Account>& account);
    boost::weak_ptr<AccountContext> accountContext(const boost::shared_ptr<Account>& account) const;
    void registerAccountContext(const boost::shared_ptr<Account>& account,
                                const boost::weak_ptr<AccountContext>& context);
    // The cache of the account's live context, else the engine's own.
    boost::shared_ptr<UserCache> userCache(const boost::shared_ptr<Account>& account) const;

private:
    Core(const boost::shared_ptr<velquor::Log>& log, const std::string& dbFile);

    boost::shared_ptr<velquor::Log> log_;
    std::unique_ptr<Database> database_;
    CoreSettings settings_;
    mutable std::mutex mutex_;
    boost::shared_ptr<LabeledTimingEventsGlobal> globalTimingEvents_;
    std::map<const Account*, boost::weak_ptr<AccountContext>> contexts_;
    boost::shared_ptr<UserCache> userCache_;
};

} // namespace instagramcommunity
} // namespace velquor
