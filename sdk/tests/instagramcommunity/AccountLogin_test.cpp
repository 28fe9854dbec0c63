// The account's login over the web login against the site stand-in.

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>

#include <gtest/gtest.h>

#include "accounts/details/AccountImpl.h"
#include <velquor/Redaction.h>
#include <velquor/http/HttpApplicationContext.h>
#include <velquor/http/HttpConnectionSettings.h>
#include <velquor/http/HttpRequestPerform.h>
#include <velquor/instagram/SiteAddress.h>
#include <velquor/instagramcommunity/common/Cryptography.h>
#include <velquor/instagramcommunity/records/User.h>
#include <velquor/testkit/InstagramStandInLogin.h>
#include <velquor/testkit/InstagramStandInProfiles.h>
#include <velquor/testkit/TestCertificates.h>
#include <velquor/testkit/TestUtils.h>
#include <velquor/testkit/Waiting.h>

#include "CoreTestSupport.h"
#include "StandInTestSupport.h"

using namespace velquor::instagramcommunity;
namespace testkit = velquor::testkit;

namespace
{

using test::kPassword;

class AccountLogin : public test::StandInTest
{
protected:
    void SetUp() override
    {
        StandInTest::SetUp();
        testkit::StandInAccount anna;
        anna.userName = "anna";
        anna.password = kPassword;
        login_.addAccount(anna);
    }

    // Runs a login step; false when its callback did not come.
    bool step(const std::function<void(const AccountImpl::Callback&)>& start,
              std::chrono::seconds wait = std::chrono::seconds(20))
    {
        auto done = std::make_shared<std::promise<void>>();
        auto calls = std::make_shared<std::atomic<int>>(0);
        start(
            [done, calls, this](const boost::shared_ptr<Account>&)
            {
                requestsAtCallback_ = site_.server().requests();
                if (++*calls == 1)
                    done->set_value();
            });
        const bool came = done->get_future().wait_for(wait) == std::future_status::ready;
        // A second call from the same step would have come by then (without
        // an engine none can come).
        if (core_)
        {
            EXPECT_TRUE(test::settleEngine(*core_));
        }
        EXPECT_LE(calls->load(), 1);
        return came;
    }

    // A password login that must pass.
    boost::shared_ptr<AccountImpl> loggedIn(const std::string& name, const std::string& password = kPassword)
    {
        const boost::shared_ptr<AccountImpl> account = AccountImpl::create(core_, name);
        EXPECT_TRUE(step([&](const AccountImpl::Callback& cb) { account->auth(name, password, cb); }));
        EXPECT_TRUE(account->authorized());
        return account;
    }

    // A page fetched through the account's own requests.
    static velquor::http::HttpSimpleResponse get(const boost::shared_ptr<AccountImpl>& account,
                                                 const std::string& path)
    {
        auto done = std::make_shared<std::promise<velquor::http::HttpSimpleResponse>>();
        velquor::http::HttpSimpleRequest request;
        request.url = testkit::InstagramStandIn::url(path);
        account->httpRequest()->perform(request, [done](const velquor::http::HttpSimpleResponse& reply)
                                        { done->set_value(reply); });
        auto future = done->get_future();
        EXPECT_EQ(std::future_status::ready, future.wait_for(std::chrono::seconds(20)));
        return future.get();
    }

    std::string logText() const
    {
        std::ifstream in(path("log.txt"));
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }

    testkit::InstagramStandInLogin login_{site_};
    std::vector<testkit::RecordedRequest> requestsAtCallback_;
};

} // namespace

TEST_F(AccountLogin, PasswordLoginRefreshesTheProfileBeforeTheCallback)
{
    const boost::shared_ptr<AccountImpl> account = AccountImpl::create(core_, "@Anna\n");
    EXPECT_EQ("Anna", account->userName());
    ASSERT_TRUE(step([&](const AccountImpl::Callback& cb)
                     { account->auth(" \tanna\r\n", std::string(" ") + kPassword + "\n", cb); }));
    EXPECT_TRUE(account->authorized());
    EXPECT_EQ("anna", account->userName()); // as the site writes it
    ASSERT_TRUE(account->user());
    EXPECT_EQ("anna", account->user()->userName());
    bool profileFetched = false;
    for (const auto& request : requestsAtCallback_)
        profileFetched |= request.method == "GET" && request.path() == "/anna/";
    EXPECT_TRUE(profileFetched);
    // The picture host never sees the session.
    const auto pictures = profiles_.pictures().requests();
    ASSERT_EQ(1u, pictures.size());
    EXPECT_EQ(0u, pictures[0].headerCount("Cookie"));
    const std::string log = logText();
    EXPECT_NE(std::string::npos, log.find("Perform login, username: anna"));
    EXPECT_EQ(std::string::npos, log.find(kPassword));
    EXPECT_EQ(std::string::npos, log.find(account->sessionId()));
    account->dispose();
}

// The account and its user record hold each other until the dispose; a
// record asked for after it (as a late login step does) is not kept, so the
// account goes once its holders let go.
TEST_F(AccountLogin, ADisposedAccountKeepsNoUserRecordAndGoes)
{
    boost::shared_ptr<AccountImpl> account = loggedIn("anna");
    ASSERT_TRUE(account->user());
    const boost::weak_ptr<AccountImpl> watched = account;
    account->dispose();
    boost::shared_ptr<User> late = account->user();
    ASSERT_TRUE(late);
    EXPECT_EQ("anna", late->userName());
    account.reset();
    late.reset();
    EXPECT_TRUE(testkit::eventually([&] { return watched.expired(); }));
}

TEST_F(AccountLogin, RefusedLoginsCallBackOnceWithoutUserAndLogNoSecret)
{
    const boost::shared_ptr<AccountImpl> account = AccountImpl::create(core_, "anna");
    ASSERT_TRUE(step([&](const AccountImpl::Callback& cb) { account->auth("anna", "wrong-word", cb); }));
    EXPECT_FALSE(account->authorized());

    const boost::shared_ptr<AccountImpl> stranger = AccountImpl::create(core_, "bert");
    ASSERT_TRUE(step([&](const AccountImpl::Callback& cb) { stranger->auth("bert", kPassword, cb); }));
    EXPECT_FALSE(stranger->authorized());
    const auto lines = logLines(2, "AccountImpl");
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(std::string::npos, lines.front().find("auth callback: "));
    // The reply's body is for the log file, below the terminal's levels.
    const auto bodies = logLines(4, "AccountImpl");
    ASSERT_FALSE(bodies.empty());
    const std::string& data = bodies.back();
    ASSERT_NE(std::string::npos, data.find("auth callback: response data: ["));
    EXPECT_LE(data.size() - data.find("response data: [") - 17, velquor::kLoggedTextLimit + 20);
    const std::string log = logText();
    EXPECT_EQ(std::string::npos, log.find(kPassword));
    EXPECT_EQ(std::string::npos, log.find("wrong-word"));
}

TEST_F(AccountLogin, NoCallbackOnceTheCoreIsGone)
{
    const boost::shared_ptr<AccountImpl> account = AccountImpl::create(core_, "anna");
    core_->dispose();
    core_.reset();
    EXPECT_FALSE(step([&](const AccountImpl::Callback& cb) { account->auth("anna", kPassword, cb); },
                      std::chrono::seconds(2)));
    EXPECT_TRUE(site_.server().requests().empty());
}

TEST_F(AccountLogin, TwoFactorResendAndCode)
{
    testkit::StandInAccount tess;
    tess.userName = "tess";
    tess.password = kPassword;
    tess.twoFactor = true;
    tess.code = "135790";
    login_.addAccount(tess);
    const boost::shared_ptr<AccountImpl> account = AccountImpl::create(core_, "tess");
    const boost::shared_ptr<User> nameOnly = account->user();
    ASSERT_TRUE(step([&](const AccountImpl::Callback& cb) { account->auth("tess", kPassword, cb); }));
    EXPECT_TRUE(account->isAuthTwoFactor());
    EXPECT_EQ(tess.phoneMask, account->authTwoFactorPhone());
    EXPECT_FALSE(account->authorized());
    // A step that did not end logged in drops the own user.
    EXPECT_NE(nameOnly, account->user());

    ASSERT_TRUE(step([&](const AccountImpl::Callback& cb) { account->authTwoFactor("111111", cb); }));
    EXPECT_TRUE(account->isAuthTwoFactor());
    EXPECT_FALSE(account->authorized());
    ASSERT_TRUE(step([&](const AccountImpl::Callback& cb) { account->authTwoFactorResend(cb); }));
    EXPECT_EQ(1u, login_.resends());
    ASSERT_TRUE(step([&](const AccountImpl::Callback& cb) { account->authTwoFactor(tess.code, cb); }));
    EXPECT_TRUE(account->authorized());
    EXPECT_FALSE(account->isAuthTwoFactor());
    ASSERT_TRUE(account->user());
    EXPECT_FALSE(account->user()->userId().empty());
    const std::string log = logText();
    for (const char* line : {"Perform two-factor auth with code", "Perform resend request"})
        EXPECT_NE(std::string::npos, log.find(line)) << line;
    EXPECT_EQ(std::string::npos, log.find(tess.code));
    account->dispose();
}

// The terminal takes the engine's error lines: a login fault is one as it
// begins, not at every check that meets it again, and once a step worked
// the next fault is one again. A two-factor demand is the login going on:
// no error line, and no reply body at that level.
TEST_F(AccountLogin, AFaultIsAnErrorOnceAndATwoFactorDemandNone)
{
    testkit::StandInAccount tess;
    tess.userName = "tess";
    tess.password = kPassword;
    tess.twoFactor = true;
    login_.addAccount(tess);
    const boost::shared_ptr<AccountImpl> asked = AccountImpl::create(core_, "tess");
    ASSERT_TRUE(step([&](const AccountImpl::Callback& cb) { asked->auth("tess", kPassword, cb); }));
    ASSERT_TRUE(asked->isAuthTwoFactor());

    // Password logins: a check of a session that worked before keeps it
    // through a refused connection, a login step does not.
    const boost::shared_ptr<AccountImpl> account = AccountImpl::create(core_, "anna");
    velquor::http::HttpProxySettings dead;
    dead.type = velquor::http::ProxyType::Http;
    dead.address = "127.0.0.1";
    dead.port = std::to_string(testkit::freeLoopbackPort());
    dead.enabled = true;
    velquor::http::HttpConnectionSettings& connection = *core_->getHttpContext().connectionSettings();
    for (const bool refused : {true, true, true, false, true})
    {
        connection.setProxy(refused ? dead : velquor::http::HttpProxySettings());
        ASSERT_TRUE(step([&](const AccountImpl::Callback& cb) { account->auth("anna", kPassword, cb); }));
        EXPECT_EQ(account->authorized(), !refused);
    }
    connection.setProxy(velquor::http::HttpProxySettings());

    std::istringstream lines(logText());
    int errors = 0, all = 0;
    for (std::string line; std::getline(lines, line);)
    {
        const bool error = line.find(" [2] ") != std::string::npos;
        if (line.find("auth callback: 111 (") != std::string::npos)
        {
            ++all;
            errors += error ? 1 : 0;
        }
        if (error)
        {
            EXPECT_EQ(std::string::npos, line.find("response data")) << line;
            EXPECT_EQ(std::string::npos, line.find("two_factor_required")) << line;
            EXPECT_EQ(std::string::npos, line.find("auth callback: 400")) << line;
        }
    }
    // The log file keeps every refusal.
    EXPECT_EQ(all, 4);
    EXPECT_EQ(errors, 2);
    asked->dispose();
    account->dispose();
}

TEST_F(AccountLogin, CheckpointChoicesThenCode)
{
    testkit::StandInAccount cora;
    cora.userName = "cora";
    cora.password = kPassword;
    cora.checkpoint = testkit::CheckpointMode::Choices;
    login_.addAccount(cora);
    const boost::shared_ptr<AccountImpl> account = AccountImpl::create(core_, "cora");
    ASSERT_TRUE(step([&](const AccountImpl::Callback& cb) { account->auth("cora", kPassword, cb); }));
    ASSERT_TRUE(account->isCheckpointRequired());
    EXPECT_EQ((std::vector<std::string>{"Phone: " + cora.phoneMask, "Email: c***@instagram.test"}),
              account->checkpointData());
    EXPECT_FALSE(account->authorized());

    ASSERT_TRUE(step([&](const AccountImpl::Callback& cb) { account->checkpointSelect(1, cb); }));
    EXPECT_FALSE(account->authorized());
    ASSERT_TRUE(step([&](const AccountImpl::Callback& cb) { account->checkpointConfirm(cora.code, cb); }));
    EXPECT_TRUE(account->authorized());
    EXPECT_EQ("cora", account->user()->userName());
    EXPECT_EQ(std::string::npos, logText().find(cora.code));
    account->dispose();
}

// Through the public account, as the login screen drives it: the site
// verifies first, then asks for the second factor.
TEST_F(AccountLogin, CheckpointThenTwoFactorThroughTheAccountInterface)
{
    testkit::StandInAccount cleo;
    cleo.userName = "cleo";
    cleo.password = kPassword;
    cleo.checkpoint = testkit::CheckpointMode::Choices;
    cleo.twoFactor = true;
    cleo.code = "135790";
    login_.addAccount(cleo);
    const boost::shared_ptr<Account> account = AccountImpl::create(core_, "cleo");
    ASSERT_TRUE(step([&](const Account::Callback& cb) { account->auth("cleo", kPassword, cb); }));
    ASSERT_TRUE(account->isCheckpointRequired());
    EXPECT_FALSE(account->isAuthTwoFactor());
    EXPECT_EQ(2u, account->checkpointData().size());

    ASSERT_TRUE(step([&](const Account::Callback& cb) { account->checkpointSelect(0, cb); }));
    ASSERT_TRUE(step([&](const Account::Callback& cb) { account->checkpointConfirm(cleo.code, cb); }));
    EXPECT_TRUE(account->isAuthTwoFactor());
    EXPECT_EQ(cleo.phoneMask, account->authTwoFactorPhone());
    EXPECT_FALSE(account->authorized());
    EXPECT_TRUE(account->sessionId().empty());

    ASSERT_TRUE(step([&](const Account::Callback& cb) { account->authTwoFactor(cleo.code, cb); }));
    EXPECT_TRUE(account->authorized());
    EXPECT_FALSE(account->isAuthTwoFactor());
    EXPECT_EQ("cleo", account->user()->userName());
    EXPECT_FALSE(account->sessionId().empty());
    EXPECT_EQ(std::string::npos, logText().find(cleo.code));
    boost::dynamic_pointer_cast<AccountImpl>(account)->dispose();
}

// Logging a listed account in again: a new account logs in by password and
// the listed one takes its session; the listed one keeps its user record.
TEST_F(AccountLogin, AListedAccountTakesTheSessionOfANewLogin)
{
    const boost::shared_ptr<AccountImpl> listed = loggedIn("anna");
    const boost::shared_ptr<User> own = listed->user();
    // The site dropped its session, as the relogin hook hears it.
    site_.endSession(listed->sessionId());
    listed->resetAuth();
    ASSERT_FALSE(listed->authorized());

    const boost::shared_ptr<Account> pending = AccountImpl::create(core_, "anna");
    ASSERT_TRUE(step([&](const Account::Callback& cb) { pending->auth("anna", kPassword, cb); }));
    ASSERT_TRUE(pending->authorized());
    const std::string session = pending->sessionId();

    site_.server().clearRequests();
    ASSERT_TRUE(step([&](const Account::Callback& cb) { listed->auth(session, cb); }));
    EXPECT_TRUE(listed->authorized());
    EXPECT_EQ(session, listed->sessionId());
    ASSERT_FALSE(requestsAtCallback_.empty());
    EXPECT_EQ(session, requestsAtCallback_.front().cookie("sessionid"));
    EXPECT_EQ(own, listed->user());
    EXPECT_EQ(site_.user("anna")->id, own->userId());
    EXPECT_EQ(0u, core_->accountsCount());
    EXPECT_EQ(std::string::npos, logText().find(session));
    boost::dynamic_pointer_cast<AccountImpl>(pending)->dispose();
    listed->dispose();
}

// A reply body that carries tokens is logged masked, and cut.
TEST_F(AccountLogin, LoggedReplyIsMaskedAndCut)
{
    const std::string csrf = "Csrf4Log9Token", session = "Sess1on4Log9Id";
    site_.route(
        "POST", "/accounts/login/ajax/",
        [&](testkit::StandInExchange&)
        {
            return testkit::InstagramStandIn::jsonReply(
                "{\"message\": \"Please wait a few minutes\", \"csrf_token\": \"" + csrf +
                    "\", \"sessionid\": \"" + session + "\", \"status\": \"fail\", \"padding\": \"" +
                    std::string(1400, 'x') + "\"}",
                400);
        },
        testkit::RouteOptions{false, true});
    const boost::shared_ptr<AccountImpl> account = AccountImpl::create(core_, "anna");
    ASSERT_TRUE(step([&](const Account::Callback& cb) { account->auth("anna", kPassword, cb); }));
    EXPECT_FALSE(account->authorized());
    const auto lines = logLines(4, "AccountImpl");
    ASSERT_FALSE(lines.empty());
    const std::string& data = lines.back();
    const std::size_t start = data.find("auth callback: response data: [");
    ASSERT_NE(std::string::npos, start) << data;
    EXPECT_NE(std::string::npos, data.find("\"csrf_token\": \"***")) << data;
    EXPECT_NE(std::string::npos, data.find("\"sessionid\": \"***")) << data;
    // At most 1000 bytes of the reply (masking shortens them), then its
    // full length.
    const std::size_t cut = data.rfind(" ... (");
    ASSERT_NE(std::string::npos, cut) << data;
    EXPECT_LE(cut - start - 31, velquor::kLoggedTextLimit) << data;
    EXPECT_GT(cut - start - 31, 900u) << data;
    EXPECT_EQ(" bytes)]", data.substr(data.size() - 8)) << data;
    EXPECT_GT(std::stoul(data.substr(cut + 6)), 1400u) << data;
    const std::string log = logText();
    EXPECT_EQ(std::string::npos, log.find(csrf));
    EXPECT_EQ(std::string::npos, log.find(session));
}

// Log lines tell signed-in accounts of one name apart by their internal id;
// an account without a login of its own goes by its user name.
TEST_F(AccountLogin, LogLinesNameASignedInAccountByItsInternalId)
{
    const boost::shared_ptr<AccountImpl> signedIn = AccountImpl::create(core_, "anna");
    std::ostringstream internal;
    internal << signedIn->internalId();
    const struct
    {
        boost::shared_ptr<Account> account;
        std::string expected;
    } cases[] = {
        {signedIn, internal.str()},
        {Account::create(boost::uuids::uuid{{2}}, "anna"), "anna"},
        {boost::shared_ptr<Account>(), ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, accountInternalId(c.account));
    EXPECT_NE("anna", internal.str());
}

// An account without a login of its own answers every step at once.
TEST(BareAccount, EveryLoginStepCallsBackOnceAndStaysLoggedOut)
{
    const boost::shared_ptr<Account> account = Account::create(boost::uuids::uuid{{1}}, "bare");
    const std::function<void(const Account::Callback&)> steps[] = {
        [&](const Account::Callback& cb) { account->auth("session", cb); },
        [&](const Account::Callback& cb) { account->auth("bare", "word", cb); },
        [&](const Account::Callback& cb) { account->checkAuth(cb); },
        [&](const Account::Callback& cb) { account->logout(cb); },
        [&](const Account::Callback& cb) { account->authTwoFactor("1", cb); },
        [&](const Account::Callback& cb) { account->authTwoFactorResend(cb); },
        [&](const Account::Callback& cb) { account->checkpointSelect(0, cb); },
        [&](const Account::Callback& cb) { account->checkpointConfirm("1", cb); },
    };
    for (const auto& start : steps)
    {
        int calls = 0;
        start(
            [&calls](const boost::shared_ptr<Account>& which)
            {
                EXPECT_FALSE(which);
                ++calls;
            });
        EXPECT_EQ(1, calls);
    }
    account->resetAuth();
    EXPECT_FALSE(account->authorized());
    EXPECT_FALSE(account->isAuthTwoFactor());
    EXPECT_FALSE(account->isCheckpointRequired());
    EXPECT_TRUE(account->checkpointData().empty());
    EXPECT_EQ("", account->sessionId());
}

// The stored session is all a restarted engine has: the row's encrypted
// session logs in again on a second Core over the same context.db.
TEST_F(AccountLogin, CheckAuthFromTheStoredSessionAfterARestart)
{
    const std::string key = core_->cryptography().genPrivateKey();
    ASSERT_FALSE(key.empty());
    boost::shared_ptr<AccountImpl> account = loggedIn("anna");
    const std::string session = account->sessionId();
    ASSERT_FALSE(session.empty());
    database().updateAccount(account->toDatabaseEntry());
    account->dispose();
    account.reset();

    open(path("data"));
    reachTheStandIn();
    ASSERT_TRUE(core_->cryptography().setPrivateKey(key));
    const std::vector<DatabaseAccountEntry> rows = database().loadAccounts();
    ASSERT_EQ(1u, rows.size());
    const boost::shared_ptr<AccountImpl> restored = AccountImpl::create(core_, rows[0]);
    EXPECT_EQ(session, restored->sessionId());
    EXPECT_FALSE(restored->authorized());
    const boost::shared_ptr<User> own = restored->user();
    EXPECT_EQ("", own->userId());

    // The profile refresh fails; the check still calls back, after it.
    site_.setFault("GET", "/anna/", testkit::RouteFault::NotFound);
    site_.server().clearRequests();
    ASSERT_TRUE(step([&](const AccountImpl::Callback& cb) { restored->checkAuth(cb); }));
    EXPECT_TRUE(restored->authorized());
    ASSERT_FALSE(requestsAtCallback_.empty());
    EXPECT_EQ(session, requestsAtCallback_.front().cookie("sessionid"));
    EXPECT_EQ("/anna/", requestsAtCallback_.back().path());
    // Holders of the account's user see the logged-in profile.
    EXPECT_EQ(own, restored->user());
    EXPECT_EQ(site_.user("anna")->id, own->userId());
    restored->dispose();
}

TEST_F(AccountLogin, LogoutEndsTheSessionAndDropsTheUser)
{
    const boost::shared_ptr<AccountImpl> account = loggedIn("anna");
    const boost::shared_ptr<User> own = account->user();
    ASSERT_TRUE(step([&](const AccountImpl::Callback& cb) { account->logout(cb); }));
    EXPECT_FALSE(account->authorized());
    EXPECT_TRUE(account->sessionId().empty());
    ASSERT_FALSE(requestsAtCallback_.empty());
    EXPECT_EQ("/accounts/logout/", requestsAtCallback_.back().path());
    EXPECT_FALSE(site_.sessionOf(requestsAtCallback_.back()));
    EXPECT_NE(own, account->user());
    EXPECT_NE(std::string::npos, logText().find("Perform logout"));
    account->dispose();
}

// The site's own signs that the session is gone: the login page with "next",
// or a reply for another user. The account forgets its login, keeps its user
// and tells its owner once.
TEST_F(AccountLogin, ReloginWhenTheSiteDropsOrSwitchesTheSession)
{
    site_.route("GET", "/test/feed/",
                [](testkit::StandInExchange&) { return testkit::InstagramStandIn::jsonReply("{}"); });
    site_.route("GET", "/test/switch/",
                [](testkit::StandInExchange& exchange)
                {
                    exchange.beginSession("bert");
                    return testkit::InstagramStandIn::jsonReply("{}");
                });
    struct Case
    {
        const char* name;
        std::function<void(const boost::shared_ptr<AccountImpl>&)> cause;
        const char* reason;
    };
    const Case cases[] = {
        {"login page",
         [&](const boost::shared_ptr<AccountImpl>& a)
         {
             site_.endSession(a->sessionId());
             get(a, "/test/feed/");
         },
         "anna relogin required: login redirection detected"},
        {"another user", [&](const boost::shared_ptr<AccountImpl>& a) { get(a, "/test/switch/"); },
         "anna relogin required: account change detected: expected = "},
        {"reset by the owner", [](const boost::shared_ptr<AccountImpl>& a) { a->resetAuth(); }, "resetAuth"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const boost::shared_ptr<AccountImpl> account = loggedIn("anna");
        const auto activityPolls = [&]
        {
            std::size_t n = 0;
            for (const testkit::RecordedRequest& r : site_.server().requests())
                n += r.target.rfind("/accounts/activity/", 0) == 0 ? 1 : 0;
            return n;
        };
        const auto passesEnded = [&]
        {
            std::size_t n = 0;
            for (const std::string& line : logLines(4, "ActivityFeed"))
                n += line.rfind("anna, all done, gathered ", 0) == 0 ? 1 : 0;
            for (const std::string& line : logLines(3, "ActivityFeed"))
                n += line.rfind("anna, error while obtaining activity feed", 0) == 0 ? 1 : 0;
            return n;
        };
        const std::size_t pollsBefore = activityPolls();
        const std::size_t endedBefore = passesEnded();
        // Only a registered account that is not being removed asks again.
        ASSERT_TRUE(core_->addAccount(account));
        // A registered account polls its activity feed at once; let that pass
        // end first, or a dropped session would be noticed by it as well.
        ASSERT_TRUE(testkit::eventually([&] { return activityPolls() > pollsBefore; }));
        ASSERT_TRUE(testkit::eventually([&] { return passesEnded() > endedBefore; }));
        ASSERT_TRUE(test::settleEngine(*core_));
        const boost::shared_ptr<User> own = account->user();
        auto calls = std::make_shared<std::atomic<int>>(0);
        account->onReloginRequired(
            [calls, raw = account.get()](const boost::shared_ptr<Account>& which)
            {
                EXPECT_EQ(raw, which.get());
                ++*calls;
            });
        ASSERT_TRUE(get(account, "/test/feed/").error == boost::system::error_code());
        EXPECT_EQ(0, calls->load());

        c.cause(account);
        EXPECT_TRUE(testkit::eventually([&] { return calls->load() > 0; }));
        // A second notice of the same drop would have come by then.
        EXPECT_TRUE(test::settleEngine(*core_));
        EXPECT_EQ(1, calls->load());
        EXPECT_FALSE(account->authorized());
        EXPECT_EQ(own, account->user());
        const auto lines = logLines(3, "AccountImpl");
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(0u, lines.back().rfind(c.reason, 0)) << lines.back();
        EXPECT_TRUE(core_->removeAccount(account));
        ASSERT_TRUE(testkit::eventually([&] { return core_->accountsCount() == 0; }));
    }
}
