#pragma once

// The engine's account: its web login over the Instagram session, its own
// profile record, its stored row (secrets encrypted) and its own HTTP
// context with its own proxy.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/enable_shared_from_this.hpp>
#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/system/error_code.hpp>
#include <boost/weak_ptr.hpp>

#include <velquor/http/HttpRequestPerform.h>
#include <velquor/instagramcommunity/common/Account.h>
#include <velquor/instagramcommunity/common/GeoPosition.h>
#include <velquor/instagramcommunity/db/DatabaseEntries.h>
#include <velquor/instagramcommunity/db/DatabaseStorable.h>

namespace velquor
{
enum class LogLevel : int;

namespace http
{
class HttpApplicationContext;
class HttpConnectionSettings;
class HttpSessionEmulator;
struct HttpProxySettings;
} // namespace http

namespace instagram
{
class AuthPerform;
class InstagramSession;
} // namespace instagram

namespace instagramcommunity
{

class AccountServices;

class AccountImpl : public DatabaseStorable,
                    public Account,
                    public boost::enable_shared_from_this<AccountImpl>
{
public:
    // The name loses at signs, line feeds, tabs and spaces at both ends.
    static boost::shared_ptr<AccountImpl> create(const boost::shared_ptr<AccountServices>& core,
                                                 const std::string& userName);
    // From a stored row: its session handed to the login (not logged in),
    // its own connection settings when it has any.
    static boost::shared_ptr<AccountImpl> create(const boost::shared_ptr<AccountServices>& core,
                                                 const DatabaseAccountEntry& row);
    ~AccountImpl() override;

    std::uint32_t generatedId() const;
    std::string userName() const override;
    // Its internal id.
    std::string logName() const override;
    boost::shared_ptr<User> user() const override;
    boost::optional<boost::uuids::uuid> identifier() const override;
    boost::shared_ptr<AccountServices> services() const;
    // The account's position: read from the row's location column (unset
    // when the text cannot be read), replaced without a check or a store.
    // A row keeps its stored text until a position is given.
    GeoPosition location() const;
    void location(const GeoPosition& position);
    // Asks the Core for the current position; a valid answer becomes the
    // account's and is stored, anything else changes nothing.
    void resetLocation();
    const void* internalId() const;

    // --- login; every step needs the Core, except the checkpoint's two ---
    bool authorized() const override;
    void auth(const std::string& sessionId, const Callback& callback) override;
    void auth(const std::string& userName, const std::string& password, const Callback& callback) override;
    void logout(const Callback& callback) override;
    void checkAuth(const Callback& callback) override;
    void authTwoFactor(const std::string& code, const Callback& callback) override;
    void authTwoFactorResend(const Callback& callback) override;
    void checkpointSelect(int choice, const Callback& callback) override;
    void checkpointConfirm(const std::string& code, const Callback& callback) override;
    void resetAuth() override;
    void onReloginRequired(const Callback& callback) override;
    // Runs `ready` once no login step of the account is under way (a step
    // that keeps the login ends with the profile refresh after it): at once
    // when none is, else on the thread that ends the last one. Every page a
    // step loads may hand the session a new token.
    void afterLoginSteps(const boost::function<void()>& ready);
    // Drops the own user record, which holds the account, so that both can
    // go; the owner calls it when it lets the account go.
    void dispose();
    // True once dispose() ran: the account was removed or its engine stops.
    bool disposed() const { return disposed_; }
    void markDisposed() { disposed_ = true; }
    bool invalidUserName() const override;
    bool isAuthTwoFactor() const override;
    std::string authTwoFactorPhone() const override;
    std::string authTwoFactorMessage() const override;
    bool isCheckpointRequired() const override;
    std::vector<std::string> checkpointData() const override;
    std::string sessionId() const override;
    // The failure that ended the last login step; empty after a success.
    boost::system::error_code loginError() const;
    // That failure came at the proxy, before the site was reached.
    bool loginFailedAtProxy() const;
    // The login's pause before it asks again for a page the site failed.
    void loginRetryPause(std::chrono::nanoseconds pause);
    http::HttpCookies cookies() const override;

    // --- stored row and network ---
    // Session and connection settings are encrypted; without a key or a
    // Core they are left empty.
    DatabaseAccountEntry toDatabaseEntry() const;
    // The account's own settings, its own HTTP context made on first use.
    // Throws std::logic_error "accountimpl: invalid core" without a Core.
    boost::shared_ptr<http::HttpConnectionSettings> connectionSettings() override;
    // Back to the Core's context.
    void resetConnectionSettings();
    // Through the account's proxy when one is in effect, else the Core's
    // context; the session adds the login's cookies and headers. While the
    // stored settings could not be read it fails every request with value 1
    // of "velquor.ic.general" until the proxy is set again.
    boost::shared_ptr<http::HttpRequestPerform> httpRequest() override;
    // The same road without the session: no cookies, no Instagram headers,
    // for peers other than Instagram.
    boost::shared_ptr<http::HttpRequestPerform> plainHttpRequest();
    // The plain road whose redirects pass `filter` first: pictures from
    // hosts other than the site, through the account's proxy like the rest.
    boost::shared_ptr<http::HttpRequestPerform> plainHttpRequest(http::HttpRedirectFilter filter);
    // Follower count at a time (seconds since 1970) from today's count and
    // the follow events since; 0 when it cannot be told.
    int followersCountAt(std::int32_t time);

    AccountImpl(const boost::shared_ptr<AccountServices>& core, const std::string& userName);

private:
    struct Network;

    void init();
    void stepDone(const boost::shared_ptr<instagram::AuthPerform>& auth, const Callback& callback);
    void relogin(const std::string& reason);
    // On every proxy change: the account's network information again.
    void logExternalIp();
    boost::shared_ptr<http::HttpRequestPerform>
    performer(const boost::shared_ptr<http::HttpSessionEmulator>& emulator);
    void tellRelogin();
    void log(LogLevel level, const std::string& message) const;
    // True when the Core exists; logs the step's line.
    bool beginStep(const char* line);
    // Counts the step as under way until stepDone hands its outcome on.
    boost::function<void(boost::shared_ptr<instagram::AuthPerform>)> step(const Callback& callback);
    // The step's end: the waiters of afterLoginSteps run once none is left.
    void endStep();

    boost::weak_ptr<AccountServices> core_;
    std::uint32_t generatedId_ = 0;
    mutable std::mutex nameMutex_;
    std::string userName_;
    boost::shared_ptr<instagram::InstagramSession> session_;
    boost::shared_ptr<instagram::AuthPerform> auth_;
    mutable std::mutex mutex_;
    mutable boost::shared_ptr<User> user_;
    Callback relogin_;                     // under mutex_
    boost::system::error_code loginError_; // under mutex_
    bool loginFailedAtProxy_ = false;      // under mutex_
    // The failure last said at error level; cleared by a login step that works.
    boost::system::error_code loggedLoginError_;      // under mutex_
    int stepsUnderWay_ = 0;                           // under mutex_
    std::vector<boost::function<void()>> afterSteps_; // under mutex_
    std::unique_ptr<Network> network_;
    std::atomic<bool> disposed_{false};
};

} // namespace instagramcommunity
} // namespace velquor
