#pragma once

// The asynchronous web login of one account: by password or stored session
// id, the session check, the logout, and the two-factor and checkpoint
// exchanges. Every operation ends with one call of its callback (or, when
// the context is gone or being disposed, silently), after which the outcome
// is read through the getters. Every step after the first runs on the
// context's working pool. One operation runs at a time: one started while
// another is under way is refused, and its callback gets an object of its
// own whose errorCode() is errc::operation_in_progress.

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include <boost/enable_shared_from_this.hpp>
#include <boost/format/format_fwd.hpp>
#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/system/error_code.hpp>
#include <boost/weak_ptr.hpp>

#include <velquor/AsyncContext.h>
#include <velquor/Log.h>
#include <velquor/instagram/Auth.h>
#include <velquor/instagram/Descriptions.h>

namespace velquor
{
namespace http
{
class HttpRequestPerform;
class HttpSessionEmulator;
} // namespace http

namespace instagram
{

class AuthPerform : public boost::enable_shared_from_this<AuthPerform>
{
public:
    typedef boost::function<void(boost::shared_ptr<AuthPerform>)> Callback;
    typedef boost::function<bool(const http::HttpSimpleResponse&)> RetryCondition;

    static constexpr std::chrono::nanoseconds kRetryDelay = std::chrono::seconds(70);
    static constexpr std::chrono::nanoseconds kConfirmationWait = std::chrono::seconds(5);

    // Logs in to `site`.
    static boost::shared_ptr<AuthPerform>
    create(const boost::shared_ptr<AsyncContext>& context,
           const boost::shared_ptr<http::HttpSessionEmulator>& session, const boost::shared_ptr<Log>& log,
           const SiteAddress& site, std::chrono::nanoseconds retryDelay = kRetryDelay,
           std::chrono::nanoseconds confirmationWait = kConfirmationWait);
    // Without a session, on Instagram's own site.
    static boost::shared_ptr<AuthPerform> create(const boost::shared_ptr<AsyncContext>& context,
                                                 const boost::shared_ptr<Log>& log);

    AuthPerform(const AuthPerform&) = delete;
    AuthPerform& operator=(const AuthPerform&) = delete;

    void auth(const std::string& login, const std::string& password, const Callback& callback);
    // A literal password would otherwise pick the session-id form below
    // (pointer to bool beats the conversion to std::string).
    void auth(const std::string& login, const char* password, const Callback& callback)
    {
        auth(login, std::string(password), callback);
    }
    // reset false keeps the login state and counts as an automatic repeat.
    void auth(const std::string& login, const std::string& password, bool reset, const Callback& callback);
    void auth(const std::string& sessionId, const Callback& callback);
    void auth(const std::string& sessionId, bool reset, const Callback& callback);
    void checkAuth(const Callback& callback);
    void logout(const Callback& callback);
    void resetAuth();
    void sessionId(const std::string& id);
    void resetUserName(const std::string& name);

    bool authorized() const;
    bool invalidUserName() const;
    std::string sessionId() const;
    http::HttpCookies cookies() const;
    const UserDescription& userDescription() const;
    std::string userName() const;
    boost::system::error_code errorCode() const;
    // The last step failed at the proxy its requests went through, before
    // the site was reached (http::HttpSimpleResponse::failedAtProxy).
    bool failedAtProxy() const;
    std::string responseData() const;
    std::string additionalErrorMessage() const;
    // The pause before a failed request is sent again; for the next request.
    void retryDelay(std::chrono::nanoseconds delay);

    // Checkpoint: the labels of its choices; select takes an index into them.
    bool isCheckpointRequired() const;
    std::vector<std::string> checkpointData();
    void checkpointSelect(int choice, const Callback& callback);
    void checkpointConfirm(const std::string& code, const Callback& callback);

    bool isAuthTwoFactor();
    std::string authTwoFactorPhone();
    std::string authTwoFactorMessage();
    void authTwoFactor(const std::string& code, const Callback& callback);
    void authTwoFactorResend(const Callback& callback);

private:
    AuthPerform(const boost::shared_ptr<AsyncContext>& context,
                const boost::shared_ptr<http::HttpSessionEmulator>& session,
                const boost::shared_ptr<Log>& log, const SiteAddress& site,
                std::chrono::nanoseconds retryDelay, std::chrono::nanoseconds confirmationWait);

    // False when another operation runs (the refusal is then posted to
    // `requested`); else `callback` wraps it and ends the operation first.
    // `personWaits`: a step someone started and watches (a password login,
    // a challenge answer); a transport failure of its requests is final.
    bool startOperation(const Callback& requested, Callback& callback, bool personWaits);
    void passwordLogin(const std::string& login, const std::string& password, bool reset,
                       const Callback& callback);
    void checkSession(const Callback& callback);
    void processLoginPageResponse(const http::HttpSimpleResponse& reply, const Callback& callback);
    void processAuthResponse(const http::HttpSimpleResponse& reply, const Callback& callback);
    void processChekingResponse(const http::HttpSimpleResponse& reply, const Callback& callback);
    void loadCheckpointPage(const Callback& callback);
    void processCheckpointForm(const http::HttpSimpleResponse& reply, const Callback& callback);
    // False when building threw: logged with `failure` ("%1%" the text) and
    // answered from a posted task.
    bool buildChallengeRequest(const boost::shared_ptr<AsyncContext>& context, const char* failure,
                               const boost::function<http::HttpSimpleRequest()>& build,
                               http::HttpSimpleRequest& request, const Callback& callback);

    boost::shared_ptr<http::HttpRequestPerform>
    createHttpRequest(const boost::shared_ptr<AsyncContext>& context);
    boost::shared_ptr<http::HttpRequestPerform>
    createHttpRequest(const boost::shared_ptr<AsyncContext>& context, int tries);
    boost::shared_ptr<http::HttpRequestPerform>
    createHttpRequest(const boost::shared_ptr<AsyncContext>& context, int tries,
                      const RetryCondition& retryCondition);

    // Sends without repeats; logs the reply with resultFormat (%1% the error
    // value, %2% its message, %3% the content) before `then` runs.
    void sendOnce(const boost::shared_ptr<AsyncContext>& context, const http::HttpSimpleRequest& request,
                  const char* resultFormat,
                  const boost::function<void(const http::HttpSimpleResponse&)>& then);
    // Runs the callback as a working-pool task; dropped while the context
    // is being disposed.
    void post(const boost::shared_ptr<AsyncContext>& context, const Callback& callback);
    void record(const http::HttpSimpleResponse& reply);
    // The reply's error, and whether it came at the proxy, become the
    // operation's.
    void takeError(const http::HttpSimpleResponse& reply);
    void clearError();
    void writeToLog(LogLevel level, const std::string& message) const;
    void writeToLog(LogLevel level, const boost::format& message) const;
    // Runs f with the login state (auth_, userName_) held: an operation
    // changes it on the working pool while the getters, resetAuth and the
    // relogin hook reach it from other threads.
    template <class F> auto withState(F&& f) const -> decltype(f());

    boost::weak_ptr<AsyncContext> context_;
    boost::shared_ptr<http::HttpSessionEmulator> session_;
    const SiteAddress site_;
    Auth auth_;
    UserDescription userDescription_;
    std::string userName_;
    boost::system::error_code errorCode_;
    bool failedAtProxy_ = false;
    std::string responseData_;
    std::string additionalErrorMessage_;
    // Set from the owner's thread, read by the steps on the working pool.
    std::atomic<std::chrono::nanoseconds> retryDelay_;
    const int retryCount_ = 10;
    boost::shared_ptr<Log> log_;
    std::string loginName_;
    std::string loginPassword_;
    int loginAttempts_ = 0;
    const int loginAttemptLimit_ = 2;
    std::string checkpointReferer_;
    std::chrono::nanoseconds confirmationWait_;
    AsyncTimerPtr confirmationTimer_;
    std::atomic<bool> busy_{false};
    std::atomic<bool> personWaits_{false};
    mutable std::mutex stateMutex_;
};

} // namespace instagram
} // namespace velquor
