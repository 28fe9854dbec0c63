/*
 * Drives AuthPerform through password, two-factor, checkpoint and session id logins, logout,
 * shutdown and proxies against a local test site, and compares the requests the site recorded, the
 * performer's state and the log. The fixture creates the log, the session and a performer with
 * short delays, and adds one account. Most tests then start an operation through run(), which
 * waits for the callback and checks that it came once. Requests are recorded until a test clears
 * them, while the log grows over the whole test, so log counts are cumulative. After each test the
 * log is searched for secrets that were sent.
 */
#include <velquor/instagram/AuthPerform.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <boost/asio/error.hpp>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <velquor/http/HttpErrors.h>
#include <velquor/instagram/InstagramSession.h>
#include <velquor/testkit/FakeProxies.h>
#include <velquor/testkit/InstagramStandInLogin.h>
#include <velquor/testkit/LoopbackServer.h>
#include <velquor/testkit/PeakResident.h>
#include <velquor/testkit/ProxyDaemons.h>
#include <velquor/testkit/TempDir.h>
#include <velquor/testkit/Waiting.h>

#include "StandInFixture.h"

namespace ig = velquor::instagram;
namespace kit = velquor::testkit;
using ig::AuthPerform;
using kit::CheckpointMode;
using kit::InstagramStandIn;
using kit::RecordedRequest;
using kit::Reply;
using kit::StandInAccount;
using kit::StandInExchange;

namespace
{

// The space, plus, ampersand and equals sign all need escaping in a form body. Sent raw, the
// ampersand would end the password field early.
const char* const kPassword = "pa ss+&=word";

// Fields not set here keep their defaults, among them the phone mask and the code. A test that
// needs others changes the returned copy before addAccount().
StandInAccount account(const std::string& name, CheckpointMode checkpoint = CheckpointMode::None)
{
    StandInAccount a;
    a.userName = name;
    a.password = kPassword;
    a.checkpoint = checkpoint;
    return a;
}

// A loopback port nothing listens on: bound, read and closed again.
unsigned short authTestClosedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, so bind() lets the system choose a free one, and getsockname() writes the
    // chosen port back into this structure in network byte order.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), size);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
}

// The callback of one operation: how often it ran, and a gate it opens.
struct Outcome
{
    // Atomic because the callback may run on another thread than the one that reads the count.
    std::atomic<int> calls{0};
    kit::Gate gate;
};

class Login : public kit::StandInFixture
{
protected:
    void SetUp() override
    {
        // The base goes first, since the lines below build on its members. The performer comes
        // after the log and the session, because make() passes both on.
        StandInFixture::SetUp();
        log = velquor::Log::create(logDir.file("auth.log"));
        session = ig::InstagramSession::create(siteAddress, {}, reloginCallback(),
                                               [this](const std::string& id)
                                               {
                                                   // The session may report an id from a thread other
                                                   // than the test's, so the list is guarded by the
                                                   // base's mutex here and wherever it is read.
                                                   std::lock_guard<std::mutex> lock(mutex);
                                                   sessionIds.push_back(id);
                                               });
        // A repeat after a failed request waits 1 ms. The 20 ms is the pause before a login is
        // repeated after a checkpoint code that brought no session, and one test measures it.
        performer = make(std::chrono::milliseconds(1), std::chrono::milliseconds(20));
        login.addAccount(account("anna"));
    }

    void TearDown() override
    {
        // Whatever a test did, the log holds no secret that went over the wire.
        const std::string text = logText();
        // This has to happen before the base is torn down, because secrets() reads the site's
        // recorded requests. It also runs for a test that stopped at a fatal assertion.
        for (const std::string& secret : secrets())
            EXPECT_EQ(text.find(secret), std::string::npos) << "log holds " << secret;
        StandInFixture::TearDown();
    }

    // Builds a further performer over the same session and log. Tests use it to replace the
    // default one when they need delays long enough to shut down in.
    boost::shared_ptr<AuthPerform> make(std::chrono::nanoseconds retryDelay, std::chrono::nanoseconds wait)
    {
        return AuthPerform::create(context, session, log, siteAddress, retryDelay, wait);
    }

    std::string logText() const { return kit::readFile(logDir.file("auth.log")); }
    // Counts occurrences of a piece of text, not whole lines, from the start of the test on. A
    // shorter text therefore also matches longer messages that contain it.
    std::size_t logCount(const std::string& line) const
    {
        const std::string text = logText();
        std::size_t count = 0;
        for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
            ++count;
        return count;
    }

    // Gathers the fixed password and codes, the session and token values found in the recorded
    // requests, and the ids the session reported. The ids stay in the list even when a test has
    // cleared the requests.
    std::vector<std::string> secrets()
    {
        std::vector<std::string> out{kPassword, "246810", "135790"};
        for (const RecordedRequest& request : site.server().requests())
        {
            for (const auto& cookie : request.cookies)
                if (cookie.name == "sessionid" || cookie.name == "csrftoken")
                    out.push_back(cookie.value);
            // A request without this header adds an empty string. find() would locate that in any
            // text and fail the test, but the size filter below removes it.
            out.push_back(request.header("X-CSRFtoken"));
        }
        std::lock_guard<std::mutex> lock(mutex);
        out.insert(out.end(), sessionIds.begin(), sessionIds.end());
        // Short values could turn up by chance.
        out.erase(std::remove_if(out.begin(), out.end(), [](const std::string& s) { return s.size() < 6; }),
                  out.end());
        return out;
    }

    // Starts one operation and waits for its callback; then checks that it
    // came exactly once.
    void run(const std::function<void(const AuthPerform::Callback&)>& start)
    {
        // Shared with the callback, so a callback that arrives after the wait has timed out still
        // finds valid memory.
        auto outcome = std::make_shared<Outcome>();
        start(
            [outcome](boost::shared_ptr<AuthPerform>)
            {
                ++outcome->calls;
                outcome->gate.open();
            });
        // A fatal assertion in a helper leaves just the helper. The calling test goes on, and its
        // later checks may fail as a consequence.
        ASSERT_TRUE(outcome->gate.wait()) << "no callback; log:\n" << logText();
        // A second callback already queued on the main thread gets its chance to run and be
        // counted before the check.
        drain();
        EXPECT_EQ(outcome->calls.load(), 1);
    }

    // Every task queued on the engine main thread so far has run.
    void drain()
    {
        auto gate = std::make_shared<kit::Gate>();
        context->runAsync([gate] { gate->open(); });
        ASSERT_TRUE(gate->wait());
    }

    // The target includes the query, so the login page shows up as "GET /accounts/login/?__a=1".
    // Comparing the whole list checks number and order of the requests at once.
    std::vector<std::string> paths()
    {
        std::vector<std::string> out;
        for (const RecordedRequest& request : site.server().requests())
            out.push_back(request.method + " " + request.target);
        return out;
    }

    // Works for accounts made by account(), which gives them all the same password.
    void passwordLogin(const std::string& name = "anna")
    {
        run([&](const AuthPerform::Callback& done) { performer->auth(name, kPassword, done); });
    }

    // Declared before the log, so the directory is destroyed after the fixture's log handle has
    // been released.
    kit::TempDir logDir;
    boost::shared_ptr<velquor::Log> log;
    boost::shared_ptr<ig::InstagramSession> session;
    boost::shared_ptr<AuthPerform> performer;
    // Takes the base's site, which is already constructed when the members of this class are
    // initialised.
    kit::InstagramStandInLogin login{site};
    // Filled by the session's callback; guarded by the base's mutex.
    std::vector<std::string> sessionIds;
};

// The names of the form headers a request carried, in the order sent.
std::vector<std::string> formHeaders(const RecordedRequest& request)
{
    return request.headerNamesAmong({"Referer", "Origin", "Content-Type", "Accept-Language", "Pragma",
                                     "Cache-Control", "X-CSRFtoken", "X-Requested-With", "X-Instagram-Ajax"});
}

// --- password login -------------------------------------------------------------

TEST_F(Login, PasswordLoginSendsFourRequestsAndConfirmsTheSession)
{
    // The site puts this value in its pages, and the login post has to carry it back in
    // X-Instagram-Ajax.
    site.setRolloutHash("rh-4711");
    passwordLogin();

    // Start page, login page and login post form the login itself. The second "GET /" is the
    // session check that confirms it.
    EXPECT_EQ(paths(), (std::vector<std::string>{"GET /", "GET /accounts/login/?__a=1",
                                                 "POST /accounts/login/ajax/", "GET /"}));
    const auto requests = site.server().requests();
    const RecordedRequest& post = requests.at(2);
    // The space becomes %20, "+" %2B, "&" %26 and "=" %3D. The queryParams value is the JSON text
    // {"source":"auth_switcher"} with its braces, quotes and colon escaped.
    EXPECT_EQ(post.body, "username=anna&password=pa%20ss%2B%26%3Dword"
                         "&queryParams=%7B%22source%22%3A%22auth_switcher%22%7D");
    EXPECT_EQ(
        formHeaders(post),
        (std::vector<std::string>{"Referer", "Origin", "Content-Type", "Accept-Language", "Pragma",
                                  "Cache-Control", "X-CSRFtoken", "X-Requested-With", "X-Instagram-Ajax"}));
    EXPECT_EQ(post.header("X-CSRFtoken"), post.cookie("csrftoken"));
    // Two empty strings would also be equal, so the comparison above proves something just when
    // the token is not empty.
    EXPECT_FALSE(post.header("X-CSRFtoken").empty());
    EXPECT_EQ(post.header("X-Instagram-Ajax"), "rh-4711");
    EXPECT_EQ(post.header("Referer"), "https://www.instagram.test/accounts/login/");
    EXPECT_EQ(requests.at(0).header("Referer"), "");

    EXPECT_TRUE(performer->authorized());
    EXPECT_EQ(performer->userName(), "anna");
    EXPECT_EQ(performer->userDescription().userName, "anna");
    EXPECT_FALSE(performer->errorCode());
    ASSERT_FALSE(performer->sessionId().empty());
    // The check request must already carry the new session, otherwise the site would answer it as
    // a visitor who is not logged in.
    EXPECT_EQ(requests.at(3).cookie("sessionid"), performer->sessionId());
    // Held until the end of the test body. logCount() does not take this mutex, and TearDown(),
    // which does through secrets(), runs after it is released.
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(sessionIds, std::vector<std::string>{performer->sessionId()});
    EXPECT_EQ(logCount("[AuthPerform] create AuthPerform with httpSession"), 1u);
    // The text is matched character for character as it is logged, spelling included.
    EXPECT_EQ(logCount("[AuthPerform] AuthPerform::auth: auth with login/password (reset settion)"), 1u);
    EXPECT_EQ(logCount("[AuthPerform] AuthPerform::auth: normal"), 1u);
}

TEST_F(Login, WithoutALogTheLoginIsTheSame)
{
    performer = AuthPerform::create(context, session, boost::shared_ptr<velquor::Log>(), siteAddress,
                                    std::chrono::milliseconds(1), std::chrono::milliseconds(20));
    // The single 500 forces a repeat, which normally writes a log line, so the path is run with a
    // null log. The four requests of a login plus that repeat make 5.
    site.setFault("GET", "/accounts/login/", kit::RouteFault::ServerError, 1);
    passwordLogin();
    EXPECT_TRUE(performer->authorized());
    EXPECT_EQ(site.server().requests().size(), 5u);
}

// One performer goes through all the cases, so each login also has to replace the flags and the
// error left by the one before. An empty password is refused without a request; the other refusals
// end after the login post, with no session check.
TEST_F(Login, RefusedLogins)
{
    struct Case
    {
        const char* name;
        std::string user;
        std::string password;
        std::size_t requests;
        bool invalidUser;
        int status; // of the error code; 0 for success
    };
    // A wrong password leaves the error code at 0, so callers have to look at authorized() and not
    // just at the error. An unknown user comes with status 400 and sets invalidUserName().
    const Case cases[] = {
        {"empty password", "anna", "", 0, false, 0},
        {"wrong password", "anna", "nope", 3, false, 0},
        {"unknown user", "bert", kPassword, 3, true, 400},
        // Sent unencoded, "+" would reach the site as a space.
        {"name with plus", "anna+", kPassword, 3, true, 400},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        site.server().clearRequests();
        run([&](const AuthPerform::Callback& done) { performer->auth(c.user, c.password, done); });
        EXPECT_EQ(site.server().requests().size(), c.requests);
        EXPECT_FALSE(performer->authorized());
        EXPECT_EQ(performer->invalidUserName(), c.invalidUser);
        EXPECT_EQ(performer->errorCode().value(), c.status);
        EXPECT_TRUE(performer->sessionId().empty());
    }
    EXPECT_EQ(logCount("AuthPerform::auth: empty password"), 1u);
    EXPECT_EQ(logCount("AuthPerform::auth: error"), 2u);
}

TEST_F(Login, FailedStepsOfThePasswordLogin)
{
    struct Case
    {
        const char* name;
        std::string method;
        std::string path;
        kit::RouteFault fault;
        std::vector<std::string> requests;
        bool authorized;
    };
    // Each fault strikes once. In the 404 case it uses up the opening "GET /", so the closing one,
    // which confirms the session, succeeds and the login counts.
    const Case cases[] = {
        // A missing start page is not asked for again; the login goes on.
        {"start page 404",
         "GET",
         "/",
         kit::RouteFault::NotFound,
         {"GET /", "GET /accounts/login/?__a=1", "POST /accounts/login/ajax/", "GET /"},
         true},
        {"login page 500 once",
         "GET",
         "/accounts/login/",
         kit::RouteFault::ServerError,
         {"GET /", "GET /accounts/login/?__a=1", "GET /accounts/login/?__a=1", "POST /accounts/login/ajax/",
          "GET /"},
         true},
        // The login post is never repeated.
        {"login post reset",
         "POST",
         "/accounts/login/ajax/",
         kit::RouteFault::Reset,
         {"GET /", "GET /accounts/login/?__a=1", "POST /accounts/login/ajax/"},
         false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Removes a fault the previous case may not have used up, so it cannot strike in this one.
        site.clearFaults();
        site.setFault(c.method, c.path, c.fault, 1);
        site.server().clearRequests();
        passwordLogin();
        EXPECT_EQ(paths(), c.requests);
        EXPECT_EQ(performer->authorized(), c.authorized);
        if (!c.authorized)
        {
            // The connection broke before a status arrived, so the error has to come from the
            // transport and not from the HTTP status category.
            EXPECT_TRUE(performer->errorCode());
            EXPECT_NE(performer->errorCode().category(), velquor::http::get_http_error_category());
        }
    }
}

// A login reply of 100 MiB (generated as it is sent): the login fails on the
// JSON cap of a few MiB, and the process's peak memory grows by far less
// than the reply.
class HostileLoginReply : public Login
{
};

TEST_F(HostileLoginReply, AHundredMebibyteLoginReplyIsRefusedWithinASmallMultipleOfTheCap)
{
    site.setFault("POST", "/accounts/login/ajax/", kit::RouteFault::HugeJson, 1);
    // Created before the login, so the growth is measured from the state before the big reply
    // arrives.
    const kit::PeakResident memory;
    passwordLogin();
    EXPECT_FALSE(performer->authorized());
    EXPECT_EQ(performer->errorCode(), velquor::http::error::body_too_large);
    // The figures, in the test's XML report.
    RecordProperty("peakResidentBytes", std::to_string(memory.peak()));
    RecordProperty("peakGrowthBytes", std::to_string(memory.growth()));
    EXPECT_LT(memory.growth(), 200L << 20);
    // The post is the last request: it was neither followed by a session check nor by a new start
    // of the login.
    EXPECT_EQ(paths().back(), "POST /accounts/login/ajax/");
}

TEST_F(Login, PlusAndAtInALoginNameReachTheSite)
{
    login.addAccount(account("+1555@mail.test"));
    passwordLogin("+1555@mail.test");
    // rfind() with position 0 can match just at the start, so this tests that the body begins with
    // the name. "+" arrives as %2B and "@" as %40. Request 2 is the login post.
    EXPECT_EQ(site.server().requests().at(2).body.rfind("username=%2B1555%40mail.test&", 0), 0u);
    EXPECT_TRUE(performer->authorized());
    EXPECT_EQ(performer->userName(), "+1555@mail.test");
}

// --- one operation at a time ----------------------------------------------------

TEST_F(Login, AnOperationStartedWhileAnotherRunsIsRefused)
{
    // The start page waits for the gate: the password login is under way.
    auto held = std::make_shared<kit::Gate>();
    // Both this counter and the gate are captured by value in the route, which belongs to the
    // fixture's site and may outlive the test's local variables.
    auto asked = std::make_shared<std::atomic<int>>(0);
    site.route(
        "GET", "/",
        [held, asked](StandInExchange& exchange)
        {
            ++*asked;
            held->wait();
            return Reply::withBody(exchange.site().sharedDataPage(exchange));
        },
        kit::RouteOptions{false, false});
    auto first = std::make_shared<Outcome>();
    // Started directly and not through run(), which would block on the callback while the start
    // page is still being held back.
    performer->auth("anna", kPassword,
                    [first](boost::shared_ptr<AuthPerform>)
                    {
                        ++first->calls;
                        first->gate.open();
                    });
    // Once the site has been asked, the login is certainly under way and cannot finish before the
    // gate opens.
    ASSERT_TRUE(kit::eventually([&] { return asked->load() == 1; }));

    // One entry per way to start an operation, eight in all, which is the number of refusals
    // expected in the log below.
    const struct
    {
        const char* name;
        std::function<void(const AuthPerform::Callback&)> start;
    } overlapping[] = {
        {"password", [&](const AuthPerform::Callback& done) { performer->auth("anna", kPassword, done); }},
        {"session id", [&](const AuthPerform::Callback& done) { performer->auth("abc123session", done); }},
        {"check", [&](const AuthPerform::Callback& done) { performer->checkAuth(done); }},
        {"logout", [&](const AuthPerform::Callback& done) { performer->logout(done); }},
        {"two-factor", [&](const AuthPerform::Callback& done) { performer->authTwoFactor("111111", done); }},
        {"resend", [&](const AuthPerform::Callback& done) { performer->authTwoFactorResend(done); }},
        {"select", [&](const AuthPerform::Callback& done) { performer->checkpointSelect(0, done); }},
        {"confirm", [&](const AuthPerform::Callback& done) { performer->checkpointConfirm("246810", done); }},
    };
    for (const auto& c : overlapping)
    {
        SCOPED_TRACE(c.name);
        kit::Recorder<boost::shared_ptr<AuthPerform>> answers;
        c.start([&answers](boost::shared_ptr<AuthPerform> answer) { answers.add(answer); });
        ASSERT_TRUE(answers.waitForCount(1));
        const boost::shared_ptr<AuthPerform> refused = answers.values().front();
        ASSERT_TRUE(refused);
        // The refusal arrives in a separate object that carries the error. Setting it on the
        // shared performer would disturb the state of the login still running.
        EXPECT_NE(refused, performer);
        EXPECT_EQ(refused->errorCode(), boost::system::errc::operation_in_progress);
        EXPECT_FALSE(refused->additionalErrorMessage().empty());
        EXPECT_FALSE(refused->authorized());
    }
    // No refused operation asked for the start page; the one request is that of the login being
    // held.
    EXPECT_EQ(asked->load(), 1);
    EXPECT_EQ(logCount("AuthPerform: refused, another operation of this account is running"), 8u);

    // The first login goes on untouched, and the next operation is taken.
    held->open();
    ASSERT_TRUE(first->gate.wait()) << logText();
    drain();
    EXPECT_EQ(first->calls.load(), 1);
    EXPECT_TRUE(performer->authorized());
    EXPECT_FALSE(performer->errorCode());
    // A finished operation must give up its claim on the performer, or this check would be refused
    // like the eight above.
    run([&](const AuthPerform::Callback& done) { performer->checkAuth(done); });
    EXPECT_TRUE(performer->authorized());
}

// --- two-factor -----------------------------------------------------------------

TEST_F(Login, TwoFactorWrongCodeResendAndRightCode)
{
    StandInAccount a = account("tess");
    a.twoFactor = true;
    a.code = "135790";
    login.addAccount(a);

    passwordLogin("tess");
    // The demand for a second factor ends the login after its post, so there is no session check
    // yet.
    EXPECT_EQ(site.server().requests().size(), 3u);
    EXPECT_TRUE(performer->isAuthTwoFactor());
    EXPECT_EQ(performer->authTwoFactorPhone(), a.phoneMask);
    EXPECT_FALSE(performer->authorized());

    // A wrong code leaves the demand in place, so the user can try again without a new login. The
    // status 400 and the site's message can both be read from the performer.
    run([&](const AuthPerform::Callback& done) { performer->authTwoFactor("111111", done); });
    EXPECT_TRUE(performer->isAuthTwoFactor());
    EXPECT_EQ(performer->authTwoFactorMessage(), "Please check the security code and try again.");
    EXPECT_EQ(performer->errorCode().value(), 400);

    run([&](const AuthPerform::Callback& done) { performer->authTwoFactorResend(done); });
    EXPECT_EQ(login.resends(), 1u);
    EXPECT_TRUE(performer->isAuthTwoFactor());

    site.server().clearRequests();
    run([&](const AuthPerform::Callback& done) { performer->authTwoFactor(a.code, done); });
    // A right code takes one post, and after it the same session check that ends a password login.
    EXPECT_EQ(paths(), (std::vector<std::string>{"POST /accounts/login/ajax/two_factor/", "GET /"}));
    const RecordedRequest post = site.server().requests().at(0);
    EXPECT_EQ(post.body.rfind("username=tess&verificationCode=135790&identifier=", 0), 0u) << post.body;
    EXPECT_EQ(post.header("X-CSRFtoken"), post.cookie("csrftoken"));
    EXPECT_FALSE(performer->isAuthTwoFactor());
    EXPECT_TRUE(performer->authorized());
    EXPECT_EQ(performer->userName(), "tess");
}

TEST_F(Login, TwoFactorCallsWithoutADemand)
{
    // A plain int is enough, because the callback runs on this thread before authTwoFactorResend()
    // returns.
    int resent = 0;
    performer->authTwoFactorResend([&](boost::shared_ptr<AuthPerform>) { ++resent; });
    EXPECT_EQ(resent, 1); // before the call returned
    run([&](const AuthPerform::Callback& done) { performer->authTwoFactor("1", done); });
    EXPECT_TRUE(site.server().requests().empty());
    // Without a demand both calls end without a request, but they differ in the log: the code
    // attempt is logged before it is given up, the resend is not.
    EXPECT_EQ(logCount("perform two factor auth"), 1u);
    EXPECT_EQ(logCount("perform two factor resend request"), 0u);
}

// --- checkpoint -----------------------------------------------------------------

TEST_F(Login, CheckpointChoicesSelectAndConfirm)
{
    StandInAccount a = account("cora", CheckpointMode::Choices);
    login.addAccount(a);
    const std::string challenge = login.checkpointPath("cora");

    passwordLogin("cora");
    // The fourth request fetches the challenge page in place of the session check, since the
    // choices have to be read from it.
    EXPECT_EQ(paths(), (std::vector<std::string>{"GET /", "GET /accounts/login/?__a=1",
                                                 "POST /accounts/login/ajax/", "GET " + challenge}));
    ASSERT_TRUE(performer->isCheckpointRequired());
    EXPECT_EQ(performer->checkpointData(),
              (std::vector<std::string>{"Phone: " + a.phoneMask, "Email: c***@instagram.test"}));

    site.server().clearRequests();
    // The argument is the index in checkpointData(). Index 1 is the e-mail entry, and it goes out
    // as "choice=1".
    run([&](const AuthPerform::Callback& done) { performer->checkpointSelect(1, done); });
    ASSERT_EQ(site.server().requests().size(), 1u);
    RecordedRequest post = site.server().lastRequest();
    EXPECT_EQ(post.method + " " + post.target, "POST " + challenge);
    EXPECT_EQ(post.body, "choice=1");
    EXPECT_EQ(post.header("Referer"), InstagramStandIn::url(challenge));
    EXPECT_EQ(performer->responseData(), "{\"status\":\"ok\"}");

    site.server().clearRequests();
    run([&](const AuthPerform::Callback& done) { performer->checkpointConfirm(a.code, done); });
    // The code goes to the same challenge path as the choice did. The site then grants a session,
    // and "GET /" confirms it as after a password login.
    EXPECT_EQ(paths(), (std::vector<std::string>{"POST " + challenge, "GET /"}));
    post = site.server().requests().at(0);
    EXPECT_EQ(post.body, "security_code=246810");
    // All nine header names that formHeaders() looks for are present, so the code's post carries
    // the same set as the login post.
    EXPECT_EQ(formHeaders(post).size(), 9u);
    EXPECT_TRUE(performer->authorized());
    EXPECT_EQ(performer->userName(), "cora");
    EXPECT_EQ(logCount("AuthPerform::checkpointConfirm: successful"), 1u);
}

// The site verifies first and then asks for the second factor: the security
// code's reply is a two-factor demand, and the code continues the login.
TEST_F(Login, CheckpointCodeAnsweredWithATwoFactorDemand)
{
    StandInAccount a = account("cleo", CheckpointMode::Choices);
    a.twoFactor = true;
    // The account uses this one code twice: first as the checkpoint's security code and then as
    // the second factor.
    a.code = "135790";
    login.addAccount(a);
    const std::string challenge = login.checkpointPath("cleo");

    passwordLogin("cleo");
    ASSERT_TRUE(performer->isCheckpointRequired());
    EXPECT_FALSE(performer->isAuthTwoFactor());
    run([&](const AuthPerform::Callback& done) { performer->checkpointSelect(0, done); });

    site.server().clearRequests();
    run([&](const AuthPerform::Callback& done) { performer->checkpointConfirm(a.code, done); });
    // No session check: the callback comes straight after the code's reply.
    EXPECT_EQ(paths(), std::vector<std::string>{"POST " + challenge});
    EXPECT_TRUE(performer->isAuthTwoFactor());
    EXPECT_EQ(performer->authTwoFactorPhone(), a.phoneMask);
    EXPECT_FALSE(performer->authorized());
    // The checkpoint is passed but the login is not complete, so there must be no session id until
    // the second factor is accepted.
    EXPECT_TRUE(performer->sessionId().empty());
    EXPECT_EQ(logCount("AuthPerform::checkpointConfirm: two factor require"), 1u);
    EXPECT_EQ(logCount("AuthPerform::checkpointConfirm: successful"), 0u);

    site.server().clearRequests();
    run([&](const AuthPerform::Callback& done) { performer->authTwoFactor(a.code, done); });
    EXPECT_EQ(paths(), (std::vector<std::string>{"POST /accounts/login/ajax/two_factor/", "GET /"}));
    // The identifier belongs to the demand that came with the checkpoint's reply. It has to be
    // carried over from there, as no login post supplied one.
    EXPECT_EQ(
        site.server().requests().at(0).body.rfind("username=cleo&verificationCode=135790&identifier=tf", 0),
        0u);
    EXPECT_FALSE(performer->isAuthTwoFactor());
    EXPECT_TRUE(performer->authorized());
    EXPECT_EQ(performer->userName(), "cleo");
    EXPECT_EQ(site.server().lastRequest().cookie("sessionid"), performer->sessionId());
}

TEST_F(Login, CheckpointCodeWithoutSessionRepeatsTheLoginAfterTheWait)
{
    login.addAccount(account("cody", CheckpointMode::CodeWithoutSession));
    const std::string challenge = InstagramStandIn::url(login.checkpointPath("cody"));
    passwordLogin("cody");
    ASSERT_TRUE(performer->isCheckpointRequired());

    site.server().clearRequests();
    // Taken before the code is sent, so the measured span covers the post, the 20 ms pause given
    // to make() in SetUp() and the repeated login.
    const auto start = std::chrono::steady_clock::now();
    run([&](const AuthPerform::Callback& done) { performer->checkpointConfirm("246810", done); });
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
    // One post for the code, then a full password login of four requests with the name and
    // password remembered from the first attempt.
    EXPECT_EQ(paths(), (std::vector<std::string>{"POST " + login.checkpointPath("cody"), "GET /",
                                                 "GET /accounts/login/?__a=1", "POST /accounts/login/ajax/",
                                                 "GET /"}));
    // The repeat's start page comes from the checkpoint.
    EXPECT_EQ(site.server().requests().at(1).header("Referer"), challenge);
    EXPECT_TRUE(performer->authorized());
    EXPECT_EQ(logCount("AuthPerform::checkpointConfirm: can't get session, retry with username/password"),
              1u);
    // A login started by the caller logs the reset variant; this automatic repeat logs that it
    // goes on with the session it has.
    EXPECT_EQ(logCount("AuthPerform::auth: auth with login/password (use session)"), 1u);
}

TEST_F(Login, CheckpointLandingOnTheLoginPageRepeatsTheLogin)
{
    login.addAccount(account("lena", CheckpointMode::LandOnLoginOnce));
    passwordLogin("lena");
    // The first login makes five requests, as fetching the challenge ends on the login page; the
    // repeat makes the usual four. That page is recognised although its path is in capitals.
    EXPECT_EQ(paths(), (std::vector<std::string>{
                           "GET /", "GET /accounts/login/?__a=1", "POST /accounts/login/ajax/",
                           "GET " + login.checkpointPath("lena"), "GET /ACCOUNTS/LOGIN/", "GET /",
                           "GET /accounts/login/?__a=1", "POST /accounts/login/ajax/", "GET /"}));
    EXPECT_TRUE(performer->authorized());
    EXPECT_EQ(logCount("AuthPerform::processCheckpointForm: retry with username/password"), 1u);
    EXPECT_EQ(logCount("empty challenge choice, url: https://www.instagram.test/ACCOUNTS/LOGIN/"), 1u);
}

TEST_F(Login, ThirdAutomaticRepeatIsRefused)
{
    login.addAccount(account("loop", CheckpointMode::LandOnLoginAlways));
    passwordLogin("loop");
    // The first login and its two repeats each land on the login page and log a retry. The third
    // retry is logged as well, but then stopped by the limit before it sends a request.
    EXPECT_EQ(logCount("AuthPerform::processCheckpointForm: retry with username/password"), 3u);
    EXPECT_EQ(logCount("AuthPerform::auth: max login retry count reached"), 1u);
    EXPECT_EQ(site.server().requests().size(), 15u); // three logins of five requests
    EXPECT_FALSE(performer->authorized());

    // A fresh login counts from 0 again.
    site.server().clearRequests();
    passwordLogin("loop");
    EXPECT_EQ(site.server().requests().size(), 15u);
    // The log was not cleared between the two logins, so this is one refusal from each.
    EXPECT_EQ(logCount("AuthPerform::auth: max login retry count reached"), 2u);
}

TEST_F(Login, CheckpointWithoutChoicesAndBadSelections)
{
    login.addAccount(account("nora", CheckpointMode::NoChoices));
    // Without a checkpoint: nothing is sent.
    run([&](const AuthPerform::Callback& done) { performer->checkpointSelect(0, done); });
    run([&](const AuthPerform::Callback& done) { performer->checkpointConfirm("1", done); });
    EXPECT_EQ(logCount("AuthPerform::checkpointSelect: createChallengeCodeRequest: Invalid state"), 1u);
    EXPECT_EQ(logCount("AuthPerform::checkpointConfirm: createChallengeCodeRequest: Invalid state"), 1u);
    EXPECT_TRUE(site.server().requests().empty());

    passwordLogin("nora");
    EXPECT_TRUE(performer->isCheckpointRequired());
    // A checkpoint can be required without offering a choice. Callers must check the list before
    // they use an index.
    EXPECT_TRUE(performer->checkpointData().empty());
    EXPECT_EQ(logCount("AuthPerform::processCheckpointForm: empty challenge choice, url: " +
                       InstagramStandIn::url(login.checkpointPath("nora"))),
              1u);
    site.server().clearRequests();
    run([&](const AuthPerform::Callback& done) { performer->checkpointSelect(-1, done); });
    // With an empty list even index 0 is out of range, so it is refused like -1 and the callback
    // still comes.
    run([&](const AuthPerform::Callback& done) { performer->checkpointSelect(0, done); });
    EXPECT_EQ(logCount("AuthPerform::checkpointSelect: invalid index"), 2u);
    EXPECT_TRUE(site.server().requests().empty());
}

TEST_F(Login, ChoiceReplyThatIsNotJsonStillCallsBack)
{
    login.addAccount(account("cora", CheckpointMode::Choices));
    passwordLogin("cora");
    // Replaced after the login, and for POST alone, so the challenge page has been read normally
    // and just the reply to the choice is broken.
    site.route(
        "POST", "/challenge/*",
        [](StandInExchange&)
        { return Reply::withBody("<html>oops</html>").header("Content-Type", "text/html"); },
        kit::RouteOptions{false, true});
    run([&](const AuthPerform::Callback& done) { performer->checkpointSelect(0, done); });
    // The raw reply is kept even when it cannot be parsed. The parser's exception ends in the log,
    // and the operation still calls back.
    EXPECT_EQ(performer->responseData(), "<html>oops</html>");
    EXPECT_EQ(logCount("AuthPerform::checkpointSelect: [json.exception.parse_error"), 1u) << logText();
}

TEST_F(Login, CheckpointOffTheSiteIsRefused)
{
    // Whatever the login reply names, nothing goes there.
    kit::LoopbackServer elsewhere(kit::ServerOptions{true});
    // Sends connections for these host names to the second local server. A request that wrongly
    // followed such an address would be recorded there, instead of failing unnoticed at the name
    // lookup.
    context->getHttpContext().connectionSettings()->connectTo["evil.example"] =
        "127.0.0.1:" + std::to_string(elsewhere.port());
    context->getHttpContext().connectionSettings()->connectTo["instagram.test.evil.example"] =
        "127.0.0.1:" + std::to_string(elsewhere.port());
    // Another host; the right host without TLS; the site's name as the front part of a longer host
    // name; and the site's name as the user part before "@", where the real host is what follows.
    const char* const urls[] = {
        "https://evil.example/challenge/1/n/", "http://www.instagram.test/challenge/1/n/",
        "instagram.test.evil.example/challenge/1/n/", "www.instagram.test@evil.example/challenge/1/n/"};
    int n = 0;
    for (const char* url : urls)
    {
        SCOPED_TRACE(url);
        // A new account for each address, far1 to far4, because the checkpoint address is part of
        // the account.
        StandInAccount a = account("far" + std::to_string(++n), CheckpointMode::Choices);
        a.checkpointUrl = url;
        login.addAccount(a);
        site.server().clearRequests();
        passwordLogin(a.userName);
        EXPECT_FALSE(performer->isCheckpointRequired());
        EXPECT_FALSE(performer->authorized());
        // Start page, login page and post, but no fetch of the challenge. The status 400 of the
        // login reply stays as the error.
        EXPECT_EQ(site.server().requests().size(), 3u);
        EXPECT_EQ(performer->errorCode().value(), 400);
    }
    EXPECT_TRUE(elsewhere.requests().empty());
    EXPECT_EQ(logCount("AuthPerform::processAuthResponse: checkpoint url off the site refused: "), 4u);
}

// --- session id and session check ------------------------------------------------

TEST_F(Login, SessionIdLogin)
{
    // A session made directly on the site, so the single request below is the check and no login
    // precedes it.
    const std::string valid = site.issueSession("anna").id;
    run([&](const AuthPerform::Callback& done) { performer->auth(valid, done); });
    EXPECT_EQ(paths(), std::vector<std::string>{"GET /"});
    EXPECT_EQ(site.server().lastRequest().cookie("sessionid"), valid);
    EXPECT_TRUE(performer->authorized());
    EXPECT_EQ(performer->userName(), "anna");

    // Unknown to the site: the start page shows "viewer": null.
    site.server().clearRequests();
    run([&](const AuthPerform::Callback& done) { performer->auth("expired1", done); });
    EXPECT_EQ(site.server().requests().size(), 1u);
    EXPECT_FALSE(performer->authorized());
    // The name confirmed by the previous login must be gone, or a failed login would still show
    // "anna".
    EXPECT_EQ(performer->userName(), "");

    site.server().clearRequests();
    // An empty id cannot name a session, so nothing is sent, yet the callback still comes.
    run([&](const AuthPerform::Callback& done) { performer->auth(std::string(), done); });
    EXPECT_TRUE(site.server().requests().empty());
    EXPECT_FALSE(performer->authorized());
}

// The synchronous replacements of the login state send nothing. A session id
// handed over (a login made elsewhere, as the relogin of a listed account
// does) is checked like a stored one.
TEST_F(Login, LoginStateReplacedWithoutARequest)
{
    passwordLogin();
    ASSERT_TRUE(performer->authorized());
    const std::string own = performer->sessionId();
    // A second valid session of the same user, distinct from the performer's own, so the checks
    // below can tell which one is in use.
    const std::string handed = site.issueSession("anna").id;
    site.server().clearRequests();

    performer->sessionId(handed);
    EXPECT_EQ(performer->sessionId(), handed);
    // A handed over id is not confirmed yet, so the login no longer counts as authorized until a
    // check or resetUserName().
    EXPECT_FALSE(performer->authorized());
    EXPECT_EQ(performer->userName(), "anna"); // kept
    EXPECT_EQ(performer->cookies().GetValue("sessionid"), handed);

    // Setting the name also marks the login as authorized, without asking the site, and leaves the
    // session id as it is.
    performer->resetUserName("zed");
    EXPECT_TRUE(performer->authorized());
    EXPECT_EQ(performer->userName(), "zed");
    EXPECT_EQ(performer->sessionId(), handed);

    performer->resetAuth();
    EXPECT_FALSE(performer->authorized());
    EXPECT_EQ(performer->userName(), "");
    EXPECT_TRUE(performer->sessionId().empty());
    EXPECT_TRUE(performer->cookies().values.empty());
    EXPECT_TRUE(site.server().requests().empty());

    // A second performer over its own session takes the first one's session.
    const boost::shared_ptr<AuthPerform> other =
        AuthPerform::create(context, ig::InstagramSession::create(siteAddress, {}, {}, {}), log, siteAddress,
                            std::chrono::milliseconds(1), std::chrono::milliseconds(20));
    // resetAuth() sent nothing, so the site still knows the first session and accepts it from a
    // performer with a jar of its own.
    run([&](const AuthPerform::Callback& done) { other->auth(own, done); });
    EXPECT_TRUE(other->authorized());
    EXPECT_EQ(other->userName(), "anna");
    EXPECT_EQ(other->sessionId(), own);
    ASSERT_EQ(site.server().requests().size(), 1u);
    EXPECT_EQ(site.server().lastRequest().cookie("sessionid"), own);
}

// The relogin hook resets the login from a network thread, and the account's
// getters read it from others, while checks run on the working pool; under
// ThreadSanitizer an unguarded access shows here.
TEST_F(Login, LoginStateChangedFromOtherThreadsWhileChecksRun)
{
    passwordLogin();
    const std::string valid = performer->sessionId();
    std::atomic<bool> stop{false};
    std::thread writer(
        [&]
        {
            // The loop passes through an empty state, an id without authorization and a full
            // login. The checks and the reader may meet any of these steps.
            while (!stop)
            {
                performer->resetAuth();
                performer->sessionId(valid);
                performer->resetUserName("anna");
            }
        });
    std::thread reader(
        [&]
        {
            while (!stop)
            {
                // Only the values the writers set ever show.
                const std::string name = performer->userName();
                // Both values are legitimate here, as the reader can run between resetAuth() and
                // resetUserName(). A torn or mixed string would show that the state is read
                // without its lock.
                EXPECT_TRUE(name.empty() || name == "anna") << name;
                const std::string id = performer->cookies().GetValue("sessionid");
                EXPECT_TRUE(id.empty() || id == valid);
                (void)performer->authorized();
            }
        });
    // Nothing is asserted about authorized() after these checks, because the writer may reset it
    // at any moment.
    for (int i = 0; i < 5; ++i)
        run([&](const AuthPerform::Callback& done) { performer->checkAuth(done); });
    // Both threads use local variables by reference and have to be joined before those go;
    // destroying a joinable std::thread would end the process. A timeout inside run() returns from
    // run() alone, so this point is still reached.
    stop = true;
    writer.join();
    reader.join();

    // With the threads gone, a known id and one more check show that the races left the performer
    // usable.
    performer->sessionId(valid);
    run([&](const AuthPerform::Callback& done) { performer->checkAuth(done); });
    EXPECT_TRUE(performer->authorized());
    EXPECT_EQ(performer->userName(), "anna");
}

TEST_F(Login, LoggedOutPageWithAnotherUsersObjectDoesNotAuthorize)
{
    // "viewer" is null; the next object of the page is someone else's.
    site.route(
        "GET", "/",
        [](StandInExchange& exchange)
        {
            return Reply::withBody(
                       "<script>window._sharedData = {\"config\":{\"csrf_token\":\"" + exchange.csrfToken() +
                       "\",\"viewer\": null,\"recent\":{\"username\":\"mallory\",\"id\":\"9\"}}};</script>")
                .header("Content-Type", "text/html");
        },
        kit::RouteOptions{false, true});
    run([&](const AuthPerform::Callback& done) { performer->auth("expired2", done); });
    // Looking for the next "username" after "viewer" would find "mallory" here. The null has to be
    // taken as nobody being logged in.
    EXPECT_FALSE(performer->authorized());
    EXPECT_EQ(performer->userName(), "");
}

TEST_F(Login, ExpiredSessionRedirectedToTheLoginPage)
{
    site.route(
        "GET", "/",
        [](StandInExchange& exchange) { return InstagramStandIn::loginRedirect(exchange.request()); },
        kit::RouteOptions{false, true});
    run([&](const AuthPerform::Callback& done) { performer->auth("expired3", done); });
    EXPECT_FALSE(performer->authorized());
    // The relogin callback may add to this list from another thread.
    std::lock_guard<std::mutex> lock(mutex);
    // Fatal on purpose: the next line reads the first entry, which an empty list does not have.
    ASSERT_FALSE(relogins.empty());
    EXPECT_EQ(relogins[0].rfind("login redirection detected", 0), 0u) << relogins[0];
}

TEST_F(Login, SessionCheckRepeats)
{
    struct Case
    {
        const char* name;
        std::vector<Reply> replies; // then the start page
        std::size_t requests;
        bool authorized;
    };
    const auto json = [](const std::string& body, unsigned status)
    { return InstagramStandIn::jsonReply(body, status); };
    // Eight replies of 400 are one more than the seven requests expected, so an eighth attempt
    // would fail too and show in the count. A login_required or 404 reply ends the check at once,
    // while a single 500 is repeated and the page then confirms the session.
    const Case cases[] = {
        {"400 seven times", std::vector<Reply>(8, json("{\"status\":\"fail\"}", 400)), 7, false},
        {"login_required", {json("{\"message\":\"login_required\",\"status\":\"fail\"}", 403)}, 1, false},
        {"404", {Reply::withStatus(404)}, 1, false},
        {"500 then the page", {Reply::withStatus(500)}, 2, true},
    };
    const std::string valid = site.issueSession("anna").id;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto served = std::make_shared<std::atomic<std::size_t>>(0);
        const std::vector<Reply> replies = c.replies;
        site.route(
            "GET", "/",
            [this, served, replies](StandInExchange& exchange)
            {
                // In the last case there is one reply, so n == 0 gets the 500 and n == 1 the real
                // start page.
                const std::size_t n = (*served)++;
                return n < replies.size() ? replies[n] : Reply::withBody(site.sharedDataPage(exchange));
            },
            kit::RouteOptions{false, true});
        site.server().clearRequests();
        run([&](const AuthPerform::Callback& done) { performer->auth(valid, done); });
        EXPECT_EQ(site.server().requests().size(), c.requests);
        EXPECT_EQ(performer->authorized(), c.authorized);
    }
}

TEST_F(Login, FailedCheckKeepsAConfirmedLogin)
{
    passwordLogin();
    ASSERT_TRUE(performer->authorized());
    // Set without a count, the fault stays in force, so a repeat could not get past it.
    site.setFault("GET", "/", kit::RouteFault::NotFound);
    run([&](const AuthPerform::Callback& done) { performer->checkAuth(done); });
    // A check that got no verdict on the session leaves login and name standing. The error is set
    // and the user description emptied, so a caller can still see that the check failed.
    EXPECT_TRUE(performer->authorized());
    EXPECT_EQ(performer->userName(), "anna");
    EXPECT_EQ(performer->userDescription().userName, "");
    EXPECT_EQ(performer->errorCode().value(), 404);
}

// --- logout -----------------------------------------------------------------------

TEST_F(Login, LogoutSendsThreeRequestsAndEmptiesTheJars)
{
    passwordLogin();
    const std::string id = performer->sessionId();
    site.server().clearRequests();
    run([&](const AuthPerform::Callback& done) { performer->logout(done); });
    // The start page and the user's own page come before the post, and the latter is the post's
    // Referer.
    EXPECT_EQ(paths(), (std::vector<std::string>{"GET /", "GET /anna/", "POST /accounts/logout/"}));
    const RecordedRequest post = site.server().lastRequest();
    // The token in the body has to match the cookie sent in the same request.
    EXPECT_EQ(post.body, "csrfmiddlewaretoken=" + post.cookie("csrftoken"));
    EXPECT_FALSE(post.cookie("mid").empty());
    EXPECT_EQ(post.header("Referer"), "https://www.instagram.test/anna/");
    EXPECT_FALSE(performer->errorCode());
    EXPECT_FALSE(performer->authorized());
    // Unlike resetAuth(), logout keeps the name while the session and the authorization go.
    EXPECT_EQ(performer->userName(), "anna");
    EXPECT_TRUE(performer->sessionId().empty());
    EXPECT_FALSE(site.sessionOf(post)); // the site ended it

    // updateRequest() fills a request with the session's cookies, so an empty probe shows that the
    // jar itself was emptied and not just the performer's view of it.
    velquor::http::HttpSimpleRequest probe;
    probe.url = InstagramStandIn::url("/");
    session->updateRequest(probe);
    EXPECT_TRUE(probe.cookies.values.empty());
}

TEST_F(Login, LogoutGoesOnAfterAFailedFirstReply)
{
    passwordLogin();
    site.setFault("GET", "/", kit::RouteFault::ServerError, 1);
    site.server().clearRequests();
    run([&](const AuthPerform::Callback& done) { performer->logout(done); });
    // The failed start page is not asked for again, and the local login ends even though that step
    // went wrong.
    EXPECT_EQ(paths(), (std::vector<std::string>{"GET /", "GET /anna/", "POST /accounts/logout/"}));
    EXPECT_FALSE(performer->authorized());
}

// --- dispose ------------------------------------------------------------------------

TEST_F(Login, DisposeDuringARetryWaitEndsSilently)
{
    site.setFault("GET", "/", kit::RouteFault::ServerError);
    // With 30 seconds between attempts, the shutdown below is sure to fall into the wait before
    // the repeat.
    performer = make(std::chrono::seconds(30), std::chrono::seconds(5));
    std::atomic<int> calls{0};
    performer->auth("anna", kPassword, [&](boost::shared_ptr<AuthPerform>) { ++calls; });
    ASSERT_TRUE(site.server().waitForRequests(1));
    // The request alone does not show that its reply has been handled. The log line does, as it is
    // written when a repeat has been decided on.
    ASSERT_TRUE(
        kit::eventually([&] { return logCount("request 'https://www.instagram.test/' error: 500") > 0; }));
    context->dispose();
    EXPECT_EQ(calls.load(), 0);
    // Shutting down must cancel the wait and not cut it short, which would send a second request.
    EXPECT_EQ(site.server().requests().size(), 1u);
}

TEST_F(Login, DisposeDuringTheConfirmationWaitEndsSilently)
{
    login.addAccount(account("cody", CheckpointMode::CodeWithoutSession));
    // Replaced before the login, because the checkpoint state belongs to the performer that met
    // it. The long second value keeps the pause before the repeated login open.
    performer = make(std::chrono::milliseconds(1), std::chrono::seconds(30));
    passwordLogin("cody");
    site.server().clearRequests();
    std::atomic<int> calls{0};
    performer->checkpointConfirm("246810", [&](boost::shared_ptr<AuthPerform>) { ++calls; });
    // Logged before the pause begins, so the shutdown falls into the pause and not into the post
    // of the code.
    ASSERT_TRUE(
        kit::eventually([&] { return logCount("can't get session, retry with username/password") > 0; }));
    context->dispose();
    EXPECT_EQ(calls.load(), 0);
    // Just the post of the code; the login that was to follow the pause is not sent.
    EXPECT_EQ(site.server().requests().size(), 1u);
}

// --- proxies ------------------------------------------------------------------------

// Someone waits on a password login: a proxy that refuses ends it after one
// attempt of each request, with the transport's error. A session check, which
// nobody watches, ends at the refusing proxy too, where it keeps asking again
// after a connection the site itself broke off.
TEST_F(Login, ATransportFailureEndsAPasswordLoginAtOnceAndARefusingProxyEndsAnyCheck)
{
    velquor::http::HttpProxySettings proxy;
    proxy.type = velquor::http::ProxyType::Http;
    proxy.address = "127.0.0.1";
    proxy.port = std::to_string(authTestClosedPort());
    proxy.enabled = true;
    // Set on the shared HTTP context, so it applies to the performer that already exists.
    context->getHttpContext().connectionSettings()->setProxy(proxy);

    passwordLogin();
    EXPECT_FALSE(performer->authorized());
    ASSERT_TRUE(performer->errorCode());
    // No HTTP status was received, so the error has to be the transport's own.
    EXPECT_NE(performer->errorCode().category(), velquor::http::get_http_error_category());
    EXPECT_EQ(logCount("request 'https://www.instagram.test/' error"), 0u);

    run([&](const AuthPerform::Callback& done) { performer->auth(std::string("a-session"), done); });
    EXPECT_EQ(logCount("request 'https://www.instagram.test/' error"), 0u); // logged when asked again
    EXPECT_EQ(performer->errorCode(), boost::asio::error::connection_refused);

    // Default settings switch the proxy off again, so the resets below come from the site.
    context->getHttpContext().connectionSettings()->setProxy(velquor::http::HttpProxySettings());
    site.setFault("GET", "/", kit::RouteFault::Reset, 2);
    site.server().clearRequests();
    run([&](const AuthPerform::Callback& done) { performer->auth(site.issueSession("anna").id, done); });
    // Two broken connections and the successful third attempt. The same check gave up at once when
    // the proxy refused.
    EXPECT_EQ(site.server().requests().size(), 3u);
    EXPECT_TRUE(performer->authorized());
}

// A proxy that refuses the tunnel ends a password login at its first
// request with the proxy's status, marked as failed at the proxy; the site
// answering that status through a working tunnel is asked again, as any
// status of the site's is, and is not the proxy's.
TEST_F(Login, AProxyRefusingTheTunnelIsToldFromTheSiteAnsweringItsStatus)
{
    kit::FakeConnectProxy::Options wantsCredentials;
    wantsCredentials.status = 407;
    const kit::FakeConnectProxy refusing(wantsCredentials);
    const kit::FakeConnectProxy working;
    const auto useProxy = [this](std::uint16_t port)
    {
        velquor::http::HttpProxySettings proxy;
        proxy.type = velquor::http::ProxyType::Http;
        proxy.address = "127.0.0.1";
        proxy.port = std::to_string(port);
        proxy.enabled = true;
        context->getHttpContext().connectionSettings()->setProxy(proxy);
    };
    // Both halves of the test expect this same code, so failedAtProxy() is what tells a caller who
    // sent the 407.
    const boost::system::error_code status407(407, velquor::http::get_http_error_category());

    useProxy(refusing.port());
    passwordLogin();
    EXPECT_FALSE(performer->authorized());
    EXPECT_EQ(performer->errorCode(), status407) << performer->errorCode().message();
    EXPECT_TRUE(performer->failedAtProxy());
    // One attempt of each of the login's three requests.
    EXPECT_TRUE(refusing.waitForRequests(3));
    // Waiting for three would also succeed with more, so the exact count is compared as well to
    // catch a repeated attempt.
    EXPECT_EQ(refusing.requests().size(), 3u);
    EXPECT_EQ(site.server().requests().size(), 0u);

    useProxy(working.port());
    // The tunnel works this time and the 407 comes from the site's own start page, so the ordinary
    // rules for repeating a status apply.
    site.route("GET", "/", [](StandInExchange&) { return Reply::withStatus(407); }, {false, false});
    passwordLogin();
    EXPECT_FALSE(performer->authorized());
    EXPECT_EQ(performer->errorCode(), status407) << performer->errorCode().message();
    EXPECT_FALSE(performer->failedAtProxy());
    EXPECT_GT(site.server().requests().size(), 1u);
}

TEST_F(Login, ThroughProxies)
{
    // Both proxies run for the whole test, as the cases point to them and their logs are read at
    // the end.
    const kit::Tinyproxy http;
    const kit::Microsocks socks;
    struct Case
    {
        const char* name;
        velquor::http::ProxyType type;
        const kit::ProxyDaemon* proxy;
    };
    const Case cases[] = {{"tinyproxy, CONNECT with Basic", velquor::http::ProxyType::Http, &http},
                          {"microsocks, SOCKS5", velquor::http::ProxyType::Socks5, &socks}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        velquor::http::HttpProxySettings proxy;
        proxy.type = c.type;
        proxy.address = c.proxy->address();
        proxy.port = std::to_string(c.proxy->port());
        proxy.user = c.proxy->user();
        proxy.password = c.proxy->password();
        context->getHttpContext().connectionSettings()->setProxy(proxy);
        site.server().clearRequests();
        passwordLogin();
        EXPECT_TRUE(performer->authorized());
        // The same four requests as without a proxy, so neither kind of tunnel causes a repeat.
        EXPECT_EQ(site.server().requests().size(), 4u);
    }
    // A login that bypassed the proxy would pass the checks above too. The proxies' own logs show
    // that the connections to the site's local port really went through them.
    const std::string target = "127.0.0.1:" + std::to_string(site.server().port());
    EXPECT_TRUE(http.waitForLog("CONNECT " + target)) << http.log();
    EXPECT_TRUE(socks.waitForLog("connected to " + target)) << socks.log();
}

} // namespace
