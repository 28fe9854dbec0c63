#include "accounts/details/AccountImpl.h"
#include <velquor/http/HttpCookies.h>
#include <velquor/http/HttpRequestPerform.h>
#include <velquor/instagramcommunity/accounts/Account.h>
#include <velquor/instagramcommunity/accounts/AccountDisposal.h>
#include <velquor/instagramcommunity/accounts/AccountLoginError.h>
#include <velquor/instagramcommunity/accounts/AccountPosition.h>
#include <velquor/instagramcommunity/records/User.h>

#include <sstream>

#include <boost/make_shared.hpp>

namespace velquor
{
namespace instagramcommunity
{

std::string accountInternalId(const boost::shared_ptr<Account>& account)
{
    const boost::shared_ptr<AccountImpl> impl = boost::dynamic_pointer_cast<AccountImpl>(account);
    std::ostringstream text;
    if (impl)
        text << impl->internalId();
    else if (account)
        text << account->userName();
    return text.str();
}

boost::shared_ptr<Account> Account::create(const boost::shared_ptr<EngineServices>& core,
                                           const std::string& userName)
{
    return AccountImpl::create(core, userName);
}

boost::shared_ptr<Account> Account::create(const boost::shared_ptr<EngineServices>& core,
                                           const DatabaseAccountEntry& row)
{
    return AccountImpl::create(core, row);
}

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

boost::shared_ptr<User> Account::user() const
{
    return boost::shared_ptr<User>();
}

boost::shared_ptr<http::HttpRequestPerform> Account::httpRequest()
{
    return boost::shared_ptr<http::HttpRequestPerform>();
}

boost::shared_ptr<http::HttpConnectionSettings> Account::connectionSettings()
{
    return boost::shared_ptr<http::HttpConnectionSettings>();
}

Account::~Account() = default;

boost::optional<boost::uuids::uuid> Account::identifier() const
{
    return identifier_;
}

bool Account::authorized() const
{
    return false;
}

namespace
{

void noLogin(const Account::Callback& callback)
{
    if (callback)
        callback(boost::shared_ptr<Account>());
}

} // namespace

void Account::auth(const std::string&, const Callback& callback)
{
    noLogin(callback);
}

void Account::auth(const std::string&, const std::string&, const Callback& callback)
{
    noLogin(callback);
}

void Account::checkAuth(const Callback& callback)
{
    noLogin(callback);
}

void Account::logout(const Callback& callback)
{
    noLogin(callback);
}

void Account::resetAuth() {}

GeoPosition accountLocation(const boost::shared_ptr<Account>& account)
{
    const auto own = boost::dynamic_pointer_cast<AccountImpl>(account);
    return own ? own->location() : GeoPosition();
}

void setAccountLocation(const boost::shared_ptr<Account>& account, const GeoPosition& position)
{
    if (const auto own = boost::dynamic_pointer_cast<AccountImpl>(account))
        own->location(position);
}

void resetAccountLocation(const boost::shared_ptr<Account>& account)
{
    if (const auto own = boost::dynamic_pointer_cast<AccountImpl>(account))
        own->resetLocation();
}

void Account::onReloginRequired(const Callback&) {}

bool Account::invalidUserName() const
{
    return false;
}

bool Account::isAuthTwoFactor() const
{
    return false;
}

std::string Account::authTwoFactorPhone() const
{
    return std::string();
}

std::string Account::authTwoFactorMessage() const
{
    return std::string();
}

void Account::authTwoFactor(const std::string&, const Callback& callback)
{
    noLogin(callback);
}

void Account::authTwoFactorResend(const Callback& callback)
{
    noLogin(callback);
}

bool Account::isCheckpointRequired() const
{
    return false;
}

std::vector<std::string> Account::checkpointData() const
{
    return std::vector<std::string>();
}

void Account::checkpointSelect(int, const Callback& callback)
{
    noLogin(callback);
}

void Account::checkpointConfirm(const std::string&, const Callback& callback)
{
    noLogin(callback);
}

std::string Account::sessionId() const
{
    return std::string();
}

boost::system::error_code lastLoginError(const boost::shared_ptr<Account>& account)
{
    const boost::shared_ptr<AccountImpl> impl = boost::dynamic_pointer_cast<AccountImpl>(account);
    return impl ? impl->loginError() : boost::system::error_code();
}

void setLoginRetryPause(const boost::shared_ptr<Account>& account, std::chrono::nanoseconds pause)
{
    if (const boost::shared_ptr<AccountImpl> impl = boost::dynamic_pointer_cast<AccountImpl>(account))
        impl->loginRetryPause(pause);
}

void disposeAccount(const boost::shared_ptr<Account>& account)
{
    if (const boost::shared_ptr<AccountImpl> impl = boost::dynamic_pointer_cast<AccountImpl>(account))
        impl->dispose();
}

} // namespace instagramcommunity
} // namespace velquor
