/*
 * Implements an account, which holds an optional UUID and a user name, and the context that ties
 * it to a Core. Building a context gives it a user cache of its own and a timing-event log created
 * with the core's global log as parent. The context is then registered with the core, which looks
 * it up by account afterwards.
 */
#include <velquor/http/HttpCookies.h>
#include <velquor/http/HttpRequestPerform.h>
#include <velquor/instagramcommunity/Account.h>
#include <velquor/instagramcommunity/AccountContext.h>
#include <velquor/instagramcommunity/Core.h>
#include <velquor/instagramcommunity/LabeledTimingEvents.h>
#include <velquor/instagramcommunity/User.h>
#include <velquor/instagramcommunity/UserCache.h>

#include <ctime>

#include <boost/make_shared.hpp>

#include "details/EventTime.h"

namespace velquor
{
namespace instagramcommunity
{

boost::shared_ptr<Account> Account::create(const boost::optional<boost::uuids::uuid>& identifier)
{
    return boost::make_shared<Account>(identifier);
}

boost::shared_ptr<Account> Account::create(const boost::optional<boost::uuids::uuid>& identifier,
                                           const std::string& userName)
{
    return boost::make_shared<Account>(identifier, userName);
}

Account::Account(const boost::optional<boost::uuids::uuid>& identifier, const std::string& userName)
    : identifier_(identifier), userName_(userName)
{
}

std::string Account::userName() const
{
    return userName_;
}

http::HttpCookies Account::cookies() const
{
    return http::HttpCookies();
}

// The pointer returned here is null, as is the one from httpRequest, so a caller must test it
// before use.
boost::shared_ptr<User> Account::user() const
{
    return boost::shared_ptr<User>();
}

boost::shared_ptr<http::HttpRequestPerform> Account::httpRequest()
{
    return boost::shared_ptr<http::HttpRequestPerform>();
}

Account::~Account() = default;

boost::optional<boost::uuids::uuid> Account::identifier() const
{
    return identifier_;
}

boost::shared_ptr<AccountContext> AccountContext::create(const boost::shared_ptr<Core>& core,
                                                         const boost::shared_ptr<Account>& account)
{
    const boost::shared_ptr<AccountContext> context = boost::make_shared<AccountContext>(core, account);
    // Registration waits until make_shared has returned, because the constructor has no owning
    // pointer to hand out yet. The core takes a weak pointer, so the caller must keep the returned
    // context: once it is released, Core::events throws for this account.
    core->registerAccountContext(account, context);
    return context;
}

AccountContext::AccountContext(const boost::shared_ptr<Core>& core, const boost::shared_ptr<Account>& account)
    : core_(core), account_(account), userCache_(boost::make_shared<UserCache>())
{
    // Dereferences core, so it must not be null. The first such call also creates the global log.
    const boost::shared_ptr<LabeledTimingEvents> parent = core->globalTimingEvents();
    const long now = static_cast<long>(std::time(nullptr));
    timingEvents_ = LabeledTimingEventsImpl::create(
        core, account, parent, details::secondsBefore(now, core->settings()->eventsControlIntervalGlobal()),
        now);
}

AccountContext::~AccountContext() = default;

// Runs the callback before returning, on the caller's thread. An empty one is skipped, since
// invoking an empty boost::function throws.
void AccountContext::pollActivityFeed(boost::function<void()> callback)
{
    if (callback)
        callback();
}

const boost::shared_ptr<UserCache>& AccountContext::userCache() const
{
    return userCache_;
}

const boost::shared_ptr<LabeledTimingEventsImpl>& AccountContext::timingEvents() const
{
    return timingEvents_;
}

} // namespace instagramcommunity
} // namespace velquor
