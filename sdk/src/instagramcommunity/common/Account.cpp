/*
 * Implements an account that knows its identifier and user name but has no login. Its state
 * queries answer false or empty, and every login, logout, two-factor or checkpoint call that takes
 * a callback goes through noLogin(), which reports an empty account. No request is made and no
 * state changes on these paths, so the order of calls does not matter.
 */
#include <velquor/instagramcommunity/common/Account.h>

#include <velquor/http/HttpCookies.h>

#include <boost/make_shared.hpp>

namespace velquor
{
namespace instagramcommunity
{

std::string accountInternalId(const boost::shared_ptr<Account>& account)
{
    // A null account gives an empty string, so callers need not check the pointer first.
    return account ? account->logName() : std::string();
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

std::string Account::logName() const
{
    return userName();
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
    // The pointer is empty, so a caller has to test it before sending anything through it.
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
    // Calling an empty boost::function throws, hence the test. The callback runs before the login
    // call returns, so a caller must not hold a non-recursive lock that its callback also takes.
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
    // Reports the same empty account as a login attempt does, so a callback shared by both cannot
    // tell them apart by its argument.
    noLogin(callback);
}

void Account::resetAuth() {}

// The callback is dropped here: it is neither kept nor run, unlike those given to the login calls.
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
    // The choice is ignored, in line with checkpointData() offering none to pick from.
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

} // namespace instagramcommunity
} // namespace velquor
