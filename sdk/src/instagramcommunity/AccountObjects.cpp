#include <velquor/instagramcommunity/Account.h>
#include <velquor/instagramcommunity/AccountContext.h>
#include <velquor/instagramcommunity/Core.h>
#include <velquor/instagramcommunity/LabeledTimingEvents.h>
#include <velquor/instagramcommunity/Photo.h>
#include <velquor/instagramcommunity/User.h>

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

Account::Account(const boost::optional<boost::uuids::uuid>& identifier) : identifier_(identifier) {}

Account::~Account() = default;

boost::optional<boost::uuids::uuid> Account::identifier() const
{
    return identifier_;
}

boost::shared_ptr<AccountContext> AccountContext::create(const boost::shared_ptr<Core>& core,
                                                         const boost::shared_ptr<Account>& account)
{
    const boost::shared_ptr<AccountContext> context = boost::make_shared<AccountContext>(core, account);
    core->registerAccountContext(account, context);
    return context;
}

AccountContext::AccountContext(const boost::shared_ptr<Core>& core, const boost::shared_ptr<Account>& account)
    : core_(core), account_(account)
{
    const boost::shared_ptr<LabeledTimingEvents> parent = core->globalTimingEvents();
    const long now = static_cast<long>(std::time(nullptr));
    timingEvents_ = LabeledTimingEventsImpl::create(
        core, account, parent, details::secondsBefore(now, core->settings()->eventsControlIntervalGlobal()),
        now);
}

AccountContext::~AccountContext() = default;

void AccountContext::pollActivityFeed(boost::function<void()> callback)
{
    if (callback)
        callback();
}

const boost::shared_ptr<LabeledTimingEventsImpl>& AccountContext::timingEvents() const
{
    return timingEvents_;
}

boost::shared_ptr<User> User::create(const boost::shared_ptr<Core>&, const boost::shared_ptr<Account>&,
                                     const std::string& userName, const std::string& userId)
{
    return boost::make_shared<User>(userName, userId);
}

User::User(const std::string& userName, const std::string& userId) : userName_(userName), userId_(userId) {}

User::~User() = default;

std::string User::userId() const
{
    return userId_;
}

std::string User::userName() const
{
    return userName_;
}

boost::shared_ptr<Photo> Photo::create(const boost::shared_ptr<Core>& core,
                                       const boost::shared_ptr<Account>& account, const std::string& code)
{
    return create(core, account, code, std::string());
}

boost::shared_ptr<Photo> Photo::create(const boost::shared_ptr<Core>&, const boost::shared_ptr<Account>&,
                                       const std::string& code, const std::string& id)
{
    return boost::make_shared<Photo>(code, id);
}

Photo::Photo(const std::string& code, const std::string& id) : code_(code), id_(id) {}

Photo::~Photo() = default;

std::string Photo::id() const
{
    return id_;
}

std::string Photo::code() const
{
    return code_;
}

} // namespace instagramcommunity
} // namespace velquor
