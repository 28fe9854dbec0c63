/*
 * Runs password login, session check, checkpoint, two-factor and logout as chains of asynchronous
 * requests. The Auth member builds the requests and reads the replies; this class sends them,
 * picks the next step and reports through the callback. startOperation admits one operation at a
 * time, and the wrapped callback it hands out frees the slot, so inner steps pass that callback
 * along and do not start an operation of their own. auth_ and userName_ are reached through
 * withState under a mutex, while the error, the reply body and the user description are plain
 * fields written as the steps proceed.
 */
#include "velquor/instagram/AuthPerform.h"

#include <boost/asio/error.hpp>
#include <boost/exception/diagnostic_information.hpp>
#include <boost/format.hpp>
#include <boost/make_shared.hpp>
#include <boost/optional.hpp>

#include "details/AsyncHttpRequestRetry.h"
#include "details/ReaderText.h"
#include "velquor/Redaction.h"
#include "velquor/Utils.h"
#include "velquor/ZqRegex.h"
#include "velquor/http/AsyncHttpRequestPerform.h"
#include "velquor/http/HttpApplicationContext.h"
#include "velquor/http/HttpConnectionSettings.h"
#include "velquor/http/HttpErrors.h"
#include "velquor/http/HttpSessionEmulator.h"
#include "velquor/instagram/Readers.h"
#include "velquor/instagram/Redact.h"
#include "velquor/instagram/RequestBuilders.h"
#include "velquor/instagram/SiteAddress.h"

namespace velquor
{
namespace instagram
{
namespace
{

using http::HttpSimpleRequest;
using http::HttpSimpleResponse;

// Reply bodies go into the log cut, with their length, and with token
// values masked.
std::string bodyForLog(const std::string& content)
{
    return redactTokens(quoteForLog(content));
}

// An error code written as its category's name, a colon and its value.
std::string errorText(const boost::system::error_code& error)
{
    // A refused connection on Linux, for example, reads "system:111".
    return std::string(error.category().name()) + ":" + std::to_string(error.value());
}

bool startsWithIgnoringCase(const std::string& text, const std::string& prefix)
{
    // The size test comes first, so the comparison does not read past the end of a text shorter
    // than the prefix.
    return text.size() >= prefix.size() &&
           details::equalsNoCase(text.data(), prefix.size(), prefix.data(), prefix.size());
}

// The object of the page's first "viewer" member, or "" when that member
// is not an object: a logged-out page says "viewer":null, and the next
// object of the page may be another user's.
std::string viewerObject(const std::string& content)
{
    const char* const pattern = "\"viewer\"\\s*:";
    const StringRange match = SearchRegexGetRange(content, pattern, 0);
    if (match.first == content.end())
        return std::string();
    // match.second is just past the colon. Skipping the blanks makes the next character the first
    // one of the value: '{' for an object, 'n' for null.
    auto it = match.second;
    while (it != content.end() && (*it == ' ' || *it == '\t' || *it == '\r' || *it == '\n'))
        ++it;
    if (it == content.end() || *it != '{')
        return std::string();
    // The text is cut at the start of the match, so the same pattern finds this very member first
    // when it is searched again.
    return extractJsonAfterRegex(std::string(match.first, content.end()), pattern);
}

void call(const AuthPerform::Callback& callback, const boost::shared_ptr<AuthPerform>& self)
{
    // Calling an empty function object throws, so this test is what lets a caller pass no
    // callback.
    if (callback)
        callback(self);
}

} // namespace

// Runs f with stateMutex_ held and hands back its result. The mutex is not recursive, so f must
// not call a method that locks it again, such as userName(), sessionId() or cookies(). Keep f
// short, too: logging, sending and calling back belong after it has returned.
template <class F> auto AuthPerform::withState(F&& f) const -> decltype(f())
{
    const std::lock_guard<std::mutex> guard(stateMutex_);
    return f();
}

AuthPerform::AuthPerform(const boost::shared_ptr<AsyncContext>& context,
                         const boost::shared_ptr<http::HttpSessionEmulator>& session,
                         const boost::shared_ptr<Log>& log, const SiteAddress& site,
                         std::chrono::nanoseconds retryDelay, std::chrono::nanoseconds confirmationWait)
    : context_(context), session_(session), site_(site), auth_(site), retryDelay_(retryDelay), log_(log),
      confirmationWait_(confirmationWait)
{
}

// Instances are made through create because the steps call shared_from_this(), which needs an
// object that a shared pointer already owns.
boost::shared_ptr<AuthPerform>
AuthPerform::create(const boost::shared_ptr<AsyncContext>& context,
                    const boost::shared_ptr<http::HttpSessionEmulator>& session,
                    const boost::shared_ptr<Log>& log, const SiteAddress& site,
                    std::chrono::nanoseconds retryDelay, std::chrono::nanoseconds confirmationWait)
{
    boost::shared_ptr<AuthPerform> performer(
        new AuthPerform(context, session, log, site, retryDelay, confirmationWait));
    performer->writeToLog(LogLevel::Trace, "create AuthPerform with httpSession");
    return performer;
}

// This form leaves session_ null, which is why the code tests session_ before resetting it.
boost::shared_ptr<AuthPerform> AuthPerform::create(const boost::shared_ptr<AsyncContext>& context,
                                                   const boost::shared_ptr<Log>& log)
{
    boost::shared_ptr<AuthPerform> performer(
        new AuthPerform(context, boost::shared_ptr<http::HttpSessionEmulator>(), log, SiteAddress::defaults(),
                        kRetryDelay, kConfirmationWait));
    performer->writeToLog(LogLevel::Trace, "create AuthPerform");
    return performer;
}

// --- shared steps ----------------------------------------------------------------

boost::shared_ptr<http::HttpRequestPerform>
AuthPerform::createHttpRequest(const boost::shared_ptr<AsyncContext>& context)
{
    // The shorter overloads fill in defaults: the usual retry count here, and an empty condition
    // in the next one, which adds no limit of its own.
    return createHttpRequest(context, retryCount_);
}

boost::shared_ptr<http::HttpRequestPerform>
AuthPerform::createHttpRequest(const boost::shared_ptr<AsyncContext>& context, int tries)
{
    return createHttpRequest(context, tries, RetryCondition());
}

// Builds a request that repeats itself up to the given number of tries while the condition says
// yes. The condition is wrapped in layers: the caller's innermost, then the limit for a waiting
// person, then the test for a dead proxy, which is asked first.
boost::shared_ptr<http::HttpRequestPerform>
AuthPerform::createHttpRequest(const boost::shared_ptr<AsyncContext>& context, int tries,
                               const RetryCondition& retryCondition)
{
    // Someone watching a spinner is not kept waiting through ten pauses of
    // 70 s for a proxy or a network that did not answer: only what the site
    // itself answered (an HTTP status) is asked again.
    RetryCondition condition = retryCondition;
    // personWaits_ is read when the request is created, so the choice holds for that request
    // through all its tries. The lambda keeps a copy of the caller's condition, which is asked
    // only after the two tests on the kind of failure have passed.
    if (personWaits_)
        condition = [retryCondition](const HttpSimpleResponse& reply)
        {
            // The proxy flag is tested as well as the category, because a proxy can answer with an
            // HTTP status of its own, such as 407.
            return !reply.failedAtProxy && reply.error.category() == http::get_http_error_category() &&
                   (!retryCondition || retryCondition(reply));
        };
    // A proxy that refuses the connection is not running: ten more tries 70 s
    // apart would only keep the account's check, and the word on it, from the
    // person for a quarter of an hour.
    const boost::weak_ptr<AsyncContext> weakContext = context;
    // The capture copies the old condition before the assignment replaces it, so the wrapper calls
    // the inner layer and not itself. The context is held weakly, so a stored condition does not
    // keep it alive.
    condition = [condition, weakContext](const HttpSimpleResponse& reply)
    {
        if (reply.error == boost::asio::error::connection_refused)
            if (const boost::shared_ptr<AsyncContext> current = weakContext.lock())
                if (const auto settings = current->getHttpContext().connectionSettings())
                {
                    // The settings are looked up when the reply is judged, not when the request
                    // was made, so a proxy changed in between counts. Without a proxy in effect, a
                    // refused connection goes on to the inner condition: a waiting person gets no
                    // retry, as the error is not an HTTP status, while a background check may try
                    // again.
                    if (settings->proxy().inEffect())
                        return false;
                }
        return !condition || condition(reply);
    };
    const boost::shared_ptr<AuthPerform> self = shared_from_this();
    // The factory makes a new request object on demand, and each of them works on the same
    // session_. It holds self, so this object lives at least as long as the retrying request does.
    details::AsyncHttpRequestRetry::Factory factory =
        [self](const boost::shared_ptr<AsyncContext>& current) -> boost::shared_ptr<http::HttpRequestPerform>
    {
        if (!current)
            return boost::shared_ptr<http::HttpRequestPerform>();
        return AsyncHttpRequestSession::create(current, self->session_);
    };
    // The delay is read once here, so a later call of retryDelay() affects only requests created
    // after it.
    return boost::make_shared<details::AsyncHttpRequestRetry>(context, log_, factory, retryDelay_.load(),
                                                              tries, condition);
}

// Sends without retries, logs the reply and then hands it to the next step. The format must have
// exactly three places, for error value, error message and body, because boost::format throws on a
// mismatch. Only the pointer to it is captured, so it must outlive the reply, as a string literal
// does.
void AuthPerform::sendOnce(const boost::shared_ptr<AsyncContext>& context, const HttpSimpleRequest& request,
                           const char* resultFormat,
                           const boost::function<void(const HttpSimpleResponse&)>& then)
{
    const boost::shared_ptr<AuthPerform> self = shared_from_this();
    createHttpRequest(context, 0)
        ->perform(request,
                  [self, resultFormat, then](const HttpSimpleResponse& reply)
                  {
                      self->writeToLog(LogLevel::Trace, boost::format(resultFormat) % reply.error.value() %
                                                            reply.error.message() %
                                                            bodyForLog(reply.content));
                      then(reply);
                  });
}

// Hands the callback to the context instead of calling it directly, for steps that end without
// having sent anything.
void AuthPerform::post(const boost::shared_ptr<AsyncContext>& context, const Callback& callback)
{
    const boost::shared_ptr<AuthPerform> self = shared_from_this();
    context->runAsync([self, callback] { call(callback, self); });
}

// On true, the slot is taken and callback holds a wrapper that frees it; the operation must pass
// on that wrapper and not the requested callback. On false, the refusal has been dealt with here
// and the caller just returns.
bool AuthPerform::startOperation(const Callback& requested, Callback& callback, bool personWaits)
{
    // exchange sets the flag and returns its old value in one step, so of two threads arriving
    // together only one sees false and goes on.
    if (busy_.exchange(true))
    {
        // The running operation keeps its state; the refused caller hears
        // back through an object of its own that carries the error.
        writeToLog(LogLevel::Error, "AuthPerform: refused, another operation of this account is running");
        const boost::shared_ptr<AsyncContext> context = context_.lock();
        if (!context)
            return false;
        const boost::shared_ptr<AuthPerform> refused(
            new AuthPerform(context, boost::shared_ptr<http::HttpSessionEmulator>(), log_, site_,
                            retryDelay_.load(), confirmationWait_));
        refused->errorCode_ =
            boost::system::errc::make_error_code(boost::system::errc::operation_in_progress);
        refused->additionalErrorMessage_ = "Another login operation of this account is still running.";
        context->runAsync([refused, requested] { call(requested, refused); });
        return false;
    }
    // Set only after the slot is won, so a refused call cannot change the retry rule of the
    // running operation.
    personWaits_ = personWaits;
    // The wrapper gets the object as an argument and does not capture it, so a stored callback
    // does not keep its own object alive.
    callback = [requested](const boost::shared_ptr<AuthPerform>& self)
    {
        // The flag is cleared before the caller's code runs, so that code may start the next
        // operation at once, for example checkpointSelect() from within the callback of auth(). In
        // the other order, that call would be refused.
        self->busy_ = false;
        call(requested, self);
    };
    return true;
}

void AuthPerform::retryDelay(std::chrono::nanoseconds delay)
{
    retryDelay_ = delay;
}

// Keeps the body as well as the error. Steps that call takeError alone leave responseData_ at the
// body of an earlier step.
void AuthPerform::record(const HttpSimpleResponse& reply)
{
    responseData_ = reply.content;
    takeError(reply);
}

// Both fields are taken from the same reply, so the proxy flag belongs to the error code it stands
// beside.
void AuthPerform::takeError(const HttpSimpleResponse& reply)
{
    errorCode_ = reply.error;
    failedAtProxy_ = reply.failedAtProxy;
}

void AuthPerform::clearError()
{
    errorCode_ = boost::system::error_code();
    failedAtProxy_ = false;
}

void AuthPerform::writeToLog(LogLevel level, const std::string& message) const
{
    if (log_)
        log_->write(level, "AuthPerform", message);
}

void AuthPerform::writeToLog(LogLevel level, const boost::format& message) const
{
    if (log_)
        log_->write(level, "AuthPerform", message);
}

// --- password login ----------------------------------------------------------------

void AuthPerform::auth(const std::string& login, const std::string& password, const Callback& callback)
{
    // A login without the flag starts afresh: new Auth state, a reset session and an attempt count
    // of zero.
    auth(login, password, true, callback);
}

void AuthPerform::auth(const std::string& login, const std::string& password, bool reset,
                       const Callback& requested)
{
    Callback callback;
    if (startOperation(requested, callback, true))
        passwordLogin(login, password, reset, callback);
}

// Loads the start page, then the login page, then posts the credentials. It serves a fresh login
// and also the retries from the checkpoint steps, which pass reset as false. It takes an already
// wrapped callback, because a retry runs while its operation holds the slot and startOperation
// would refuse it.
void AuthPerform::passwordLogin(const std::string& login, const std::string& password, bool reset,
                                const Callback& callback)
{
    writeToLog(LogLevel::Trace, boost::format("AuthPerform::auth: auth with login/password (%1%)") %
                                    (reset ? "reset settion" : "use session"));
    // Replacing the whole object also drops the pending checkpoint, its choices and the two-factor
    // data of the previous attempt.
    if (reset)
        withState([this] { auth_ = Auth(site_); });
    const boost::shared_ptr<AsyncContext> context = context_.lock();
    if (!context)
        return;
    const boost::shared_ptr<AuthPerform> self = shared_from_this();
    // The retries pass loginName_ and loginPassword_ themselves by reference. The lambda captures
    // copies, so the arguments stay valid whatever happens to the members before it runs.
    context->runAsync(
        [self, login, password, reset, callback]
        {
            const boost::shared_ptr<AsyncContext> context = self->context_.lock();
            if (!context)
                return;
            // A fresh login sets the count to 0 and each retry adds 1. With a limit of 3, the
            // retries numbered 1 to 3 go through and the fourth ends here, which keeps a
            // checkpoint that leads back to the login page from looping forever.
            self->loginAttempts_ = reset ? 0 : self->loginAttempts_ + 1;
            if (self->loginAttempts_ > self->loginAttemptLimit_)
            {
                self->writeToLog(LogLevel::Error, "AuthPerform::auth: max login retry count reached");
                call(callback, self);
                return;
            }
            if (password.empty())
            {
                self->writeToLog(LogLevel::Error, "AuthPerform::auth: empty password");
                call(callback, self);
                return;
            }
            // A retry keeps the session as the checkpoint steps left it; only a fresh login starts
            // from a clean one.
            if (reset && self->session_)
                self->session_->reset();
            self->loginName_ = login;
            self->loginPassword_ = password;

            // A retry names the checkpoint page as its referer, which loadCheckpointPage stored.
            const std::string referer = reset ? std::string() : self->checkpointReferer_;
            const HttpSimpleRequest init =
                self->withState([&] { return self->auth_.createInitRequest(referer); });
            self->writeToLog(LogLevel::Trace, "AuthPerform::auth: init request");
            self->createHttpRequest(context)->perform(
                init,
                [self, callback](const HttpSimpleResponse& reply)
                {
                    // Whatever the start page gave, the login page comes next.
                    const HttpSimpleRequest loginPage =
                        self->withState([&] { return self->auth_.createLoginPageRequest(reply); });
                    // The context is held weakly and may be gone by the time a reply arrives, so
                    // it is locked anew in this step and not captured.
                    const boost::shared_ptr<AsyncContext> context = self->context_.lock();
                    if (!context)
                        return;
                    self->createHttpRequest(context)->perform(
                        loginPage, [self, callback](const HttpSimpleResponse& reply)
                        { self->processLoginPageResponse(reply, callback); });
                });
        });
}

void AuthPerform::processLoginPageResponse(const HttpSimpleResponse& reply, const Callback& callback)
{
    writeToLog(LogLevel::Trace, boost::format("AuthPerform::auth: init request result: %1% (%2%)") %
                                    reply.error.value() % reply.error.message());
    const boost::shared_ptr<AsyncContext> context = context_.lock();
    if (!context)
        return;
    // Recorded before the form is read, so if no login request can be built from this page, the
    // caller finds the page in responseData().
    record(reply);

    HttpSimpleRequest request;
    try
    {
        // A failed page is not sorted out beforehand: createAuthRequest gets the reply either way,
        // and its exception is what ends the login, with the text kept for the caller.
        request = withState([&] { return auth_.createAuthRequest(reply, loginName_, loginPassword_); });
    }
    catch (const std::exception& e)
    {
        additionalErrorMessage_ = e.what();
        takeError(reply);
        writeToLog(LogLevel::Error, e.what());
        call(callback, shared_from_this());
        return;
    }
    // The login request could be built, so an error of the page no longer matters. The result now
    // depends on the reply to the post.
    clearError();

    writeToLog(LogLevel::Trace, "AuthPerform::auth: auth request");
    const boost::shared_ptr<AuthPerform> self = shared_from_this();
    // No retries here: repeating the request would post the password again.
    createHttpRequest(context, 0)
        ->perform(request, [self, callback](const HttpSimpleResponse& reply)
                  { self->processAuthResponse(reply, callback); });
}

void AuthPerform::processAuthResponse(const HttpSimpleResponse& reply, const Callback& callback)
{
    writeToLog(LogLevel::Trace,
               boost::format("AuthPerform::processAuthResponse: auth request result: %1%: [%2%]") %
                   errorText(reply.error) % bodyForLog(reply.content));
    const boost::shared_ptr<AsyncContext> context = context_.lock();
    if (!context)
        return;
    record(reply);

    std::string refused;
    // The result and the refused address are read under one lock, so both belong to this reply.
    // The address is copied out so that the logging happens after the lock is released.
    const int result = withState(
        [&]
        {
            const int answer = auth_.processAuthResponse(reply);
            refused = auth_.refusedCheckpointUrl();
            return answer;
        });
    if (!refused.empty())
        writeToLog(
            LogLevel::Error,
            boost::format("AuthPerform::processAuthResponse: checkpoint url off the site refused: %1%") %
                refused);
    switch (result)
    {
    case Auth::TwoFactorRequired:
        writeToLog(LogLevel::Trace, "AuthPerform::auth: two factor required");
        // Ends the operation and frees the slot, so that the caller can ask the person for the
        // code and go on with authTwoFactor().
        call(callback, shared_from_this());
        return;
    case Auth::CheckpointRequired:
        loadCheckpointPage(callback);
        return;
    // A refusal leaves the switch without returning and goes on to checkSession, as an accepted
    // login does. The token is then the one that Auth held before the reply.
    case Auth::Refused:
        writeToLog(LogLevel::Trace, "AuthPerform::auth: error");
        break;
    default:
        break;
    }
    writeToLog(LogLevel::Trace, "AuthPerform::auth: normal");
    checkSession(callback);
}

// --- session id, session check, logout --------------------------------------------

void AuthPerform::auth(const std::string& sessionId, const Callback& callback)
{
    auth(sessionId, true, callback);
}

// No person is taken to be waiting here, so network failures may be retried too, unlike in the
// password login. The given id becomes the token of a new Auth, and the session check then finds
// out whether the site accepts it.
void AuthPerform::auth(const std::string& sessionId, bool reset, const Callback& requested)
{
    Callback callback;
    if (!startOperation(requested, callback, false))
        return;
    writeToLog(LogLevel::Trace, "perform auth with session");
    const boost::shared_ptr<AsyncContext> context = context_.lock();
    if (!context)
        return;
    if (reset && session_)
        session_->reset();
    const boost::shared_ptr<AuthPerform> self = shared_from_this();
    context->runAsync(
        [self, sessionId, callback]
        {
            self->withState([&] { self->auth_ = Auth(sessionId, self->site_); });
            self->checkSession(callback);
        });
}

// The public entry to checkSession: it takes the slot, while steps inside a running operation call
// checkSession directly.
void AuthPerform::checkAuth(const Callback& requested)
{
    Callback callback;
    if (startOperation(requested, callback, false))
        checkSession(callback);
}

// Loads the site's root page with the token's cookies and leaves it to processChekingResponse to
// find the user in it. Login, checkpoint and two-factor chains end here once they may have a
// session.
void AuthPerform::checkSession(const Callback& callback)
{
    const boost::shared_ptr<AsyncContext> context = context_.lock();
    if (!context)
        return;
    // The local variable hides the method of the same name even in its own initializer, hence the
    // explicit this.
    const http::HttpCookies cookies = this->cookies();
    // Without cookies there is no session to ask about, so nothing is sent. The error code stays
    // as the previous step left it.
    if (cookies.values.empty())
    {
        withState([this] { auth_.authorized(false); });
        post(context, callback);
        return;
    }

    // Its own count of bad-request replies, for this one check.
    const boost::shared_ptr<int> badRequests = boost::make_shared<int>(0);
    // The count lives behind a shared pointer because the condition is copied into the wrapping
    // layers, and the copies must share one count.
    const RetryCondition condition = [badRequests](const HttpSimpleResponse& reply)
    {
        if (!reply.error)
            return true;
        // Only bad-request replies raise the count, since the left side is tested first. The old
        // value is compared: replies one to six see 0 to 5 and pass, and the seventh sees 6 and
        // stops the retries.
        if (isBadRequestError(reply.error) && (*badRequests)++ > 5)
            return false;
        // A body that says the session is logged out is a final answer, so asking again would
        // change nothing.
        return !isLogoutJson(reply.content);
    };
    HttpSimpleRequest request;
    request.url = site_.root;
    request.cookies = cookies;
    const boost::shared_ptr<AuthPerform> self = shared_from_this();
    createHttpRequest(context, retryCount_, condition)
        ->perform(request,
                  [self, callback](const HttpSimpleResponse& reply)
                  {
                      // The credentials are kept only for a retry of the login. Once the check has
                      // its reply, good or bad, they are dropped, and checkpointConfirm tests for
                      // that before it tries to log in again.
                      self->loginName_.clear();
                      self->loginPassword_.clear();
                      self->processChekingResponse(reply, callback);
                  });
}

// Decides whether the account is logged in. The optional name has three states: unset when the
// reply failed or the viewer could not be looked up, empty when the page shows nobody logged in,
// and filled with the user's name otherwise.
void AuthPerform::processChekingResponse(const HttpSimpleResponse& reply, const Callback& callback)
{
    const boost::shared_ptr<AsyncContext> context = context_.lock();
    if (!context)
        return;
    userDescription_ = UserDescription();
    takeError(reply);
    // Set once the reply's viewer was found; until then the name stays.
    boost::optional<std::string> name;
    writeToLog(LogLevel::Trace, boost::format("processChekingResponse: %1% (%2%)") % reply.error.value() %
                                    reply.error.message());
    if (reply.error)
    {
        // A reply body, for the log file: the step's end says the fault.
        writeToLog(LogLevel::Info,
                   boost::format("processChekingResponse content: %1%") % bodyForLog(reply.content));
    }
    else
    {
        std::string json;
        try
        {
            json = viewerObject(reply.content);
            // Set before the parse on purpose: if parseUserJson throws, for instance on the empty
            // text of a logged-out page, the name is empty and not unset, and the old user name is
            // cleared below.
            name.emplace();
            userDescription_ = UserDescription();
            parseUserJson(json, userDescription_);
            *name = userDescription_.userName;
        }
        catch (...)
        {
            writeToLog(LogLevel::Warning,
                       boost::format("processChekingResponse: parse user json failed: %1%") %
                           boost::current_exception_diagnostic_information());
        }
        // userName() takes the state lock, so this test has to stay outside the withState block.
        if (name ? name->empty() : userName().empty())
        {
            writeToLog(LogLevel::Warning,
                       boost::format("processChekingResponse: can't obtain username, json: %1%") %
                           bodyForLog(json));
            writeToLog(LogLevel::Warning,
                       boost::format("processChekingResponse: content: %1%") % bodyForLog(reply.content));
        }
    }
    // An unset name keeps the old one, so after a network error an account known as "ann" still
    // counts as authorized. With an empty name it stops being so. The name and the flag change
    // under one lock.
    withState(
        [&]
        {
            if (name)
                userName_ = *name;
            auth_.authorized(!userName_.empty());
        });
    call(callback, shared_from_this());
}

// Three requests in a row: start page, profile page, logout post. Each reply is the input for
// building the next request, so their order cannot change.
void AuthPerform::logout(const Callback& requested)
{
    Callback callback;
    if (!startOperation(requested, callback, false))
        return;
    const boost::shared_ptr<AsyncContext> context = context_.lock();
    if (!context)
        return;
    // One request object serves all three steps. The lambdas hold on to it, because the step that
    // handles a reply uses it to send the next request.
    const boost::shared_ptr<http::HttpRequestPerform> request = createHttpRequest(context, 0);
    const boost::shared_ptr<AuthPerform> self = shared_from_this();
    request->perform(
        withState([this] { return auth_.createInitRequest(std::string()); }),
        [self, request, callback](const HttpSimpleResponse& start)
        {
            const HttpSimpleRequest profile = self->withState(
                [&] { return self->auth_.processLogoutRequestStep1(start, self->userName_); });
            self->clearError();
            request->perform(
                profile,
                [self, request, callback](const HttpSimpleResponse& page)
                {
                    const HttpSimpleRequest post = self->withState(
                        [&] { return self->auth_.processLogoutRequestStep2(page, self->userName_); });
                    request->perform(post,
                                     [self, callback](const HttpSimpleResponse& reply)
                                     {
                                         // The local state is dropped whatever the last reply
                                         // said, so the session ends on this side even if the site
                                         // reported an error. That error is still kept for the
                                         // caller.
                                         if (self->session_)
                                             self->session_->reset();
                                         self->takeError(reply);
                                         self->withState([&] { self->auth_ = Auth(self->site_); });
                                         call(callback, self);
                                     });
                });
        });
}

// The name has to go along with the token, because a check that gets no usable reply derives the
// authorized flag from whatever name is still stored.
void AuthPerform::resetAuth()
{
    withState(
        [this]
        {
            auth_ = Auth(site_);
            userName_.clear();
        });
}

// Replaces the whole Auth and not just the token, so a checkpoint or two-factor step pending for
// the old session is gone too.
void AuthPerform::sessionId(const std::string& id)
{
    withState([&] { auth_ = Auth(id, site_); });
}

// Marks the account as logged in on the caller's word, without a request. The next session check
// that gets a reply decides anew.
void AuthPerform::resetUserName(const std::string& name)
{
    withState(
        [&]
        {
            auth_.authorized(true);
            userName_ = name;
        });
}

// --- checkpoint --------------------------------------------------------------------

void AuthPerform::loadCheckpointPage(const Callback& callback)
{
    const boost::shared_ptr<AsyncContext> context = context_.lock();
    if (!context)
        return;
    // Auth stores this address only after isSiteUrl has accepted it, so it uses https and lies
    // within the site.
    const std::string url = withState([this] { return auth_.checkpointUrl(); });
    const HttpSimpleRequest request = prepareSimpleGetPageRequest(url, http::HttpCookies());
    // Kept as the referer for a password retry, which a checkpoint may lead to.
    checkpointReferer_ = url;
    writeToLog(LogLevel::Trace, "checkpoint required:");
    const boost::shared_ptr<AuthPerform> self = shared_from_this();
    createHttpRequest(context, 0)
        ->perform(request,
                  [self, callback](const HttpSimpleResponse& reply)
                  {
                      self->writeToLog(LogLevel::Warning, boost::format("checkpoint content: %1%:[\n%2%\n]") %
                                                              errorText(reply.error) %
                                                              bodyForLog(reply.content));
                      self->processCheckpointForm(reply, callback);
                  });
}

// Reads the ways of confirming offered by the checkpoint page. If there are some, the operation
// ends and the caller picks one through checkpointData() and checkpointSelect(). If there are
// none, the page may be the login page, and the login is then repeated.
void AuthPerform::processCheckpointForm(const HttpSimpleResponse& reply, const Callback& callback)
{
    const boost::shared_ptr<AsyncContext> context = context_.lock();
    if (!context)
        return;
    const bool noChoice = withState(
        [&]
        {
            auth_.processChallengeResponse(reply);
            return auth_.challengeChoices().empty();
        });
    if (noChoice)
    {
        writeToLog(LogLevel::Error,
                   boost::format("AuthPerform::processCheckpointForm: empty challenge choice, url: %1%") %
                       reply.url);
        if (startsWithIgnoringCase(reply.url, site_.origin + "/accounts/login/"))
        {
            writeToLog(LogLevel::Warning, "AuthPerform::processCheckpointForm: retry with username/password");
            // Keeps the session and counts as one more attempt, so the attempt limit ends a login
            // that keeps coming back here.
            passwordLogin(loginName_, loginPassword_, false, callback);
            return;
        }
    }
    post(context, callback);
}

// A stored address means a pending checkpoint. Auth clears it when a login or code reply is
// accepted or asks for two-factor, while a refusal leaves it in place.
bool AuthPerform::isCheckpointRequired() const
{
    return withState([this] { return !auth_.checkpointUrl().empty(); });
}

// The labels keep the order of Auth's choices, so a position in this list matches the choice it
// came from.
std::vector<std::string> AuthPerform::checkpointData()
{
    return withState(
        [this]
        {
            std::vector<std::string> labels;
            for (const ChallengeChoice& choice : auth_.challengeChoices())
                labels.push_back(choice.label);
            return labels;
        });
}

// Runs build at once and fills request only when it returns true. On false, the callback has
// already been handed to the context, so the caller must return without calling it again. The
// failure text is a format with one place for the exception's message.
bool AuthPerform::buildChallengeRequest(const boost::shared_ptr<AsyncContext>& context, const char* failure,
                                        const boost::function<HttpSimpleRequest()>& build,
                                        HttpSimpleRequest& request, const Callback& callback)
{
    // Without a pending checkpoint, or with an index outside its choices,
    // nothing is sent: the failure is logged and the caller hears back.
    try
    {
        request = build();
        return true;
    }
    catch (const std::exception& e)
    {
        writeToLog(LogLevel::Error, boost::format(failure) % e.what());
        post(context, callback);
        return false;
    }
}

void AuthPerform::checkpointSelect(int choice, const Callback& requested)
{
    Callback callback;
    if (!startOperation(requested, callback, true))
        return;
    const boost::shared_ptr<AsyncContext> context = context_.lock();
    if (!context)
        return;
    HttpSimpleRequest request;
    if (!buildChallengeRequest(
            context, "AuthPerform::checkpointSelect: %1%",
            [this, choice] { return withState([&] { return auth_.createChallengeSelectRequest(choice); }); },
            request, callback))
        return;
    writeToLog(LogLevel::Trace, "AuthPerform::checkpointSelect: select request");
    const boost::shared_ptr<AuthPerform> self = shared_from_this();
    sendOnce(context, request, "AuthPerform::checkpointSelect: select request result: %1% (%2%):\n%3%",
             [self, callback](const HttpSimpleResponse& reply)
             {
                 if (!self->context_.lock())
                     return;
                 // Recorded first, so the caller can read the body and the error even if the parse
                 // below throws.
                 self->record(reply);
                 // A reply that is not JSON counts as a refused choice; the
                 // caller still hears back.
                 try
                 {
                     // The answer of the method is not used: an accepted and a refused choice both
                     // lead to the callback, and the CSRF token of the reply is taken in either
                     // case.
                     self->withState([&] { self->auth_.processChallengeSelectResponse(reply); });
                 }
                 catch (const std::exception& e)
                 {
                     self->writeToLog(LogLevel::Error,
                                      boost::format("AuthPerform::checkpointSelect: %1%") % e.what());
                 }
                 call(callback, self);
             });
}

void AuthPerform::checkpointConfirm(const std::string& code, const Callback& requested)
{
    Callback callback;
    if (!startOperation(requested, callback, true))
        return;
    const boost::shared_ptr<AsyncContext> context = context_.lock();
    if (!context)
        return;
    HttpSimpleRequest request;
    // The code can be captured by reference, because the lambda is run before
    // buildChallengeRequest returns.
    if (!buildChallengeRequest(
            context, "AuthPerform::checkpointConfirm: %1%",
            [this, &code] { return withState([&] { return auth_.createChallengeCodeRequest(code); }); },
            request, callback))
        return;
    // Only the lengths are logged, as the code and the token themselves are secrets.
    writeToLog(
        LogLevel::Trace,
        boost::format(
            "AuthPerform::checkpointConfirm: confirm request (code length: %1%, x-csrftoken length: %2%)") %
            code.size() % http::GetHttpHeaderValue(request.headers, "x-csrftoken").size());
    const boost::shared_ptr<AuthPerform> self = shared_from_this();
    sendOnce(
        context, request, "AuthPerform::checkpointConfirm: confirm request result: %1% (%2%), content: %3%",
        [self, callback](const HttpSimpleResponse& reply)
        {
            const boost::shared_ptr<AsyncContext> context = self->context_.lock();
            if (!context)
                return;
            self->record(reply);
            const int result =
                self->withState([&] { return self->auth_.processChallengeCodeResponse(reply); });
            // The code was accepted but brought no session cookie. While the credentials are still
            // held, the login is repeated after a wait. The callback is not called before that
            // retry ends, so the slot stays taken and other operations are refused meanwhile.
            if (result == Auth::Accepted && self->sessionId().empty() && !self->loginName_.empty() &&
                !self->loginPassword_.empty())
            {
                self->writeToLog(
                    LogLevel::Warning,
                    "AuthPerform::checkpointConfirm: can't get session, retry with username/password");
                // A wait dropped by dispose() or cancelled never runs.
                self->confirmationTimer_ = context->runAsyncTimeout(
                    self->confirmationWait_, [self, callback]
                    { self->passwordLogin(self->loginName_, self->loginPassword_, false, callback); });
            }
            else if (result == Auth::TwoFactorRequired)
            {
                self->writeToLog(LogLevel::Warning, "AuthPerform::checkpointConfirm: two factor require");
                call(callback, self);
            }
            else
            {
                // A refused code and a further checkpoint arrive here as well as an accepted code;
                // the session check settles whether the account is logged in.
                self->writeToLog(LogLevel::Info, "AuthPerform::checkpointConfirm: successful");
                self->checkSession(callback);
            }
        });
}

// --- two-factor ----------------------------------------------------------------------

bool AuthPerform::isAuthTwoFactor()
{
    return withState([this] { return auth_.isAuthTwoFactor(); });
}

std::string AuthPerform::authTwoFactorPhone()
{
    return withState([this] { return auth_.authTwoFactorPhone(); });
}

std::string AuthPerform::authTwoFactorMessage()
{
    return withState([this] { return auth_.authTwoFactorMessage(); });
}

// Sends the code for a pending two-factor login. If none is pending, nothing is sent and the
// caller just hears back.
void AuthPerform::authTwoFactor(const std::string& code, const Callback& requested)
{
    Callback callback;
    if (!startOperation(requested, callback, true))
        return;
    const boost::shared_ptr<AsyncContext> context = context_.lock();
    if (!context)
        return;
    writeToLog(LogLevel::Trace, "perform two factor auth");
    if (!isAuthTwoFactor())
    {
        post(context, callback);
        return;
    }
    const HttpSimpleRequest request = withState([&] { return auth_.createTwoFactorRequest(code); });
    // Drops the error of the login reply that asked for the code, so that only the reply to this
    // request counts.
    clearError();
    const boost::shared_ptr<AuthPerform> self = shared_from_this();
    sendOnce(context, request, "AuthPerform::auth: two-factor auth request result: %1% (%2%): [%3%]",
             [self, callback](const HttpSimpleResponse& reply)
             {
                 self->takeError(reply);
                 // After a refusal the two-factor data is still there, so the caller hears back at
                 // once and may try another code. An accepted code brings a new token, which the
                 // session check has to prove.
                 if (self->withState([&] { return self->auth_.processTwoFactorResponse(reply); }) !=
                     Auth::Refused)
                     self->checkSession(callback);
                 else
                     call(callback, self);
             });
}

void AuthPerform::authTwoFactorResend(const Callback& requested)
{
    Callback callback;
    if (!startOperation(requested, callback, true))
        return;
    if (!isAuthTwoFactor())
    {
        // Called directly and not through the context, so here the callback runs before
        // authTwoFactorResend returns.
        call(callback, shared_from_this());
        return;
    }
    const boost::shared_ptr<AsyncContext> context = context_.lock();
    if (!context)
        return;
    writeToLog(LogLevel::Trace, "perform two factor resend request");
    const HttpSimpleRequest request = withState([this] { return auth_.createTwoFactorResendRequest(); });
    clearError();
    const boost::shared_ptr<AuthPerform> self = shared_from_this();
    createHttpRequest(context, 0)
        ->perform(request,
                  [self, callback](const HttpSimpleResponse& reply)
                  {
                      if (!self->context_.lock())
                          return;
                      // The reply is read like one to a password login. If it asks for two-factor
                      // again, its identifier, phone and cookies replace the old ones, and the
                      // next code is sent with the new data.
                      const int result =
                          self->withState([&] { return self->auth_.processAuthResponse(reply); });
                      self->takeError(reply);
                      if (result == Auth::Refused)
                      {
                          self->writeToLog(
                              LogLevel::Error,
                              boost::format("two factor auth error: %1% (%2%), response content: %3%") %
                                  reply.error.value() % reply.error.message() % bodyForLog(reply.content));
                          // A refused resend still ends in a session check, whose reply then
                          // replaces the error kept here.
                          self->checkSession(callback);
                      }
                      else if (result == Auth::TwoFactorRequired || result == Auth::CheckpointRequired)
                          call(callback, self);
                      else
                          self->checkSession(callback);
                  });
}

// --- getters -------------------------------------------------------------------------

bool AuthPerform::authorized() const
{
    return withState([this] { return auth_.authorized(); });
}

bool AuthPerform::invalidUserName() const
{
    return withState([this] { return auth_.invalidUser(); });
}

std::string AuthPerform::sessionId() const
{
    return withState([this] { return auth_.token().getSessionId(); });
}

http::HttpCookies AuthPerform::cookies() const
{
    return withState([this] { return auth_.token().getCookies(); });
}

// Returns a reference to the member, taken without the lock, and the next session check overwrites
// that member. A caller that wants to keep the values should copy them.
const UserDescription& AuthPerform::userDescription() const
{
    return userDescription_;
}

std::string AuthPerform::userName() const
{
    return withState([this] { return userName_; });
}

boost::system::error_code AuthPerform::errorCode() const
{
    return errorCode_;
}

bool AuthPerform::failedAtProxy() const
{
    return failedAtProxy_;
}

// The body of the last recorded reply: login page, login, checkpoint choice or checkpoint code.
// Session checks and two-factor replies do not change it.
std::string AuthPerform::responseData() const
{
    return responseData_;
}

// Holds the reason why no login request could be built, or the note given to a caller whose
// operation was refused because another one was running.
std::string AuthPerform::additionalErrorMessage() const
{
    return additionalErrorMessage_;
}

} // namespace instagram
} // namespace velquor
