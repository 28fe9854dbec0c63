/*
 * Implements the core that accounts share: it owns the database, a global timing-event log and a
 * fallback user cache, and maps accounts to their contexts. Contexts are held weakly and looked up
 * by account address, and the map and the lazily created global log are guarded by one mutex. The
 * hash and day helpers stand apart from that state.
 */
#include <velquor/instagramcommunity/Core.h>

#include <cstring>
#include <ctime>
#include <stdexcept>

#include <openssl/evp.h>

#include <boost/make_shared.hpp>
#include <boost/throw_exception.hpp>

#include <velquor/Log.h>
#include <velquor/instagramcommunity/AccountContext.h>
#include <velquor/instagramcommunity/Database.h>
#include <velquor/instagramcommunity/LabeledTimingEvents.h>
#include <velquor/instagramcommunity/UserCache.h>

#include "details/EventTime.h"

namespace velquor
{
namespace instagramcommunity
{

namespace
{

// Reads eight bytes with the first as the least significant, whatever the host's byte order: 01 02
// followed by six zeros gives 0x0201.
std::uint64_t littleEndian(const unsigned char* bytes)
{
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | bytes[i];
    return value;
}

} // namespace

// Folds the 16-byte digest into 64 bits by XORing its two halves. Changing the byte order or the
// fold would change every value computed from the same text.
std::uint64_t string_md5(const std::string& text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &size, EVP_md5(), nullptr) != 1 || size != 16)
        BOOST_THROW_EXCEPTION(std::runtime_error("md5: digest failed"));
    return littleEndian(digest) ^ littleEndian(digest + 8);
}

// Midnight is that of the process's local time zone: under UTC, 90061 (01:01:01 on the second day)
// gives 86400.
long startOfDay(long t)
{
    const std::time_t time = t;
    std::tm local{};
    localtime_r(&time, &local);
    local.tm_hour = 0;
    local.tm_min = 0;
    local.tm_sec = 0;
    return static_cast<long>(std::mktime(&local));
}

std::chrono::nanoseconds CoreSettings::eventsControlIntervalGlobal() const
{
    // 1512 hours, or 63 days; about 5.4e15 nanoseconds, which fits the 64-bit count.
    return std::chrono::hours(24 * 63);
}

boost::shared_ptr<Core> Core::create(const boost::shared_ptr<velquor::Log>& log, const std::string& dbFile)
{
    return boost::shared_ptr<Core>(new Core(log, dbFile));
}

// The database receives a raw pointer to a Core still under construction, so its constructor
// cannot obtain a shared_ptr from it.
Core::Core(const boost::shared_ptr<velquor::Log>& log, const std::string& dbFile)
    : log_(log), database_(new Database(dbFile, this)), userCache_(boost::make_shared<UserCache>())
{
}

Core::~Core() = default;

boost::shared_ptr<velquor::Log> Core::log() const
{
    return log_ ? log_ : velquor::Log::createEmpty();
}

Database& Core::database()
{
    return *database_;
}

const Database& Core::database() const
{
    return *database_;
}

const CoreSettings& Core::settings() const
{
    return settings_;
}

// Created on first use, since shared_from_this needs an owner that the constructor lacks. Creation
// runs with mutex_ held, so it must not call back into a method here that locks it, such as
// accountContext.
boost::shared_ptr<LabeledTimingEvents> Core::globalTimingEvents()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!globalTimingEvents_)
    {
        const long now = static_cast<long>(std::time(nullptr));
        globalTimingEvents_ = LabeledTimingEventsGlobal::create(
            shared_from_this(), details::secondsBefore(now, settings_.eventsControlIntervalGlobal()), now);
    }
    return globalTimingEvents_;
}

LabeledTimingEvents& Core::events(const boost::shared_ptr<Account>& account)
{
    // Throws when the account was not registered or its context has since been released.
    const boost::shared_ptr<AccountContext> context = accountContext(account).lock();
    if (!context || !context->timingEvents())
        BOOST_THROW_EXCEPTION(std::runtime_error("Core: broken account context"));
    // The context owns its log; callers use it while the account is live.
    return *context->timingEvents();
}

boost::weak_ptr<AccountContext> Core::accountContext(const boost::shared_ptr<Account>& account) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = contexts_.find(account.get());
    return found == contexts_.end() ? boost::weak_ptr<AccountContext>() : found->second;
}

void Core::registerAccountContext(const boost::shared_ptr<Account>& account,
                                  const boost::weak_ptr<AccountContext>& context)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Drops entries whose contexts are gone, so the map does not grow with dead accounts. erase
    // already yields the next iterator, hence no increment in the loop header.
    for (auto it = contexts_.begin(); it != contexts_.end();)
        it = it->second.expired() ? contexts_.erase(it) : std::next(it);
    // The key is a bare address that keeps no account alive; registering the same account again
    // replaces its context.
    contexts_[account.get()] = context;
}

// Falls back to the core's own cache for a null account or one without a live context.
// accountContext takes mutex_ itself, so it must not be held here.
boost::shared_ptr<UserCache> Core::userCache(const boost::shared_ptr<Account>& account) const
{
    if (account)
    {
        if (const boost::shared_ptr<AccountContext> context = accountContext(account).lock())
            return context->userCache();
    }
    return userCache_;
}

} // namespace instagramcommunity
} // namespace velquor
