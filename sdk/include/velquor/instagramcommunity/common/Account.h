#pragma once

// One managed Instagram account.

#include <string>
#include <vector>

#include <boost/function.hpp>
#include <boost/optional/optional.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/uuid/uuid.hpp>

namespace velquor
{
namespace http
{
class HttpConnectionSettings;
class HttpCookies;
class HttpRequestPerform;
} // namespace http

namespace instagramcommunity
{

class User;

class Account
{
public:
    // Called once per login step with the account, also when the step failed;
    // the outcome is read through the getters below.
    typedef boost::function<void(const boost::shared_ptr<Account>&)> Callback;

    // A bare account with no login of its own, for the engine's own records.
    static boost::shared_ptr<Account> create(const boost::optional<boost::uuids::uuid>& identifier);
    static boost::shared_ptr<Account> create(const boost::optional<boost::uuids::uuid>& identifier,
                                             const std::string& userName);

    explicit Account(const boost::optional<boost::uuids::uuid>& identifier,
                     const std::string& userName = std::string());
    virtual ~Account();

    // The database identity; absent while the account has not been stored.
    virtual boost::optional<boost::uuids::uuid> identifier() const;

    // The Instagram user name the account logs in with.
    virtual std::string userName() const;
    // The account's name in log lines: the user name, or for an account
    // that logs in its internal id.
    virtual std::string logName() const;
    // The session's cookies; empty before a login.
    virtual http::HttpCookies cookies() const;
    // The account's own user record; empty before a login.
    virtual boost::shared_ptr<User> user() const;
    // The performer for the account's requests; empty when the account has
    // none of its own and the engine's is used.
    virtual boost::shared_ptr<http::HttpRequestPerform> httpRequest();
    // The account's own connection settings (its proxy); null for an account
    // without a network of its own.
    virtual boost::shared_ptr<http::HttpConnectionSettings> connectionSettings();
    // Logged in; never for an account without a login of its own.
    virtual bool authorized() const;

    // --- login ---
    // An account without a login of its own (the bare ones above) calls
    // every step back at once, with no account, and stays logged out.
    virtual void auth(const std::string& sessionId, const Callback& callback);
    virtual void auth(const std::string& userName, const std::string& password, const Callback& callback);
    virtual void checkAuth(const Callback& callback);
    virtual void logout(const Callback& callback);
    // Forgets the login and tells the relogin callback.
    virtual void resetAuth();
    // The one callback told when the site dropped the session; empty clears it.
    virtual void onReloginRequired(const Callback& callback);
    virtual bool invalidUserName() const;
    // Two-factor: a code is awaited, sent to the masked phone; the message is
    // the site's text of the last demand or refusal.
    virtual bool isAuthTwoFactor() const;
    virtual std::string authTwoFactorPhone() const;
    virtual std::string authTwoFactorMessage() const;
    virtual void authTwoFactor(const std::string& code, const Callback& callback);
    virtual void authTwoFactorResend(const Callback& callback);
    // Checkpoint: the labels of its choices; select takes an index into them.
    virtual bool isCheckpointRequired() const;
    virtual std::vector<std::string> checkpointData() const;
    virtual void checkpointSelect(int choice, const Callback& callback);
    virtual void checkpointConfirm(const std::string& code, const Callback& callback);
    // The session's id; another account logs in with it through auth(sessionId).
    virtual std::string sessionId() const;

private:
    boost::optional<boost::uuids::uuid> identifier_;
    std::string userName_;
};

// The account's logName(); empty for no account.
std::string accountInternalId(const boost::shared_ptr<Account>& account);

} // namespace instagramcommunity
} // namespace velquor
