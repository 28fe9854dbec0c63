// The account's login over the web login against the site stand-in.

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include <velquor/http/HttpApplicationContext.h>
#include <velquor/http/HttpConnectionSettings.h>
#include <velquor/instagram/SiteAddress.h>
#include <velquor/instagramcommunity/AccountImpl.h>
#include <velquor/instagramcommunity/User.h>
#include <velquor/testkit/InstagramStandInLogin.h>
#include <velquor/testkit/InstagramStandInProfiles.h>
#include <velquor/testkit/TestCertificates.h>

#include "DatabaseTestSupport.h"

using namespace velquor::instagramcommunity;
namespace testkit = velquor::testkit;

namespace
{

const char* const kPassword = "Pa55-secret-word";

class AccountLogin : public test::DatabaseTest
{
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        std::filesystem::create_directories(path("data"));
        open(path("data"));
        velquor::instagram::setSiteAddress(velquor::instagram::SiteAddress::forHost(
            testkit::InstagramStandIn::domain(), testkit::InstagramStandIn::host()));
        const auto settings = core_->getHttpContext().connectionSettings();
        settings->connectTo[testkit::InstagramStandIn::host()] = site_.connectTo();
        settings->connectTo[testkit::InstagramStandInProfiles::pictureHost()] = profiles_.pictureConnectTo();
        settings->caFile = testkit::TestCertificates::instance().caFile();
        settings->openTimeout = 10000;
        settings->readTimeout = 10000;
        testkit::StandInAccount anna;
        anna.userName = "anna";
        anna.password = kPassword;
        login_.addAccount(anna);
    }
    void TearDown() override
    {
        if (core_)
            core_->dispose();
        DatabaseTest::TearDown();
        velquor::instagram::setSiteAddress(velquor::instagram::SiteAddress::defaults());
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
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_LE(calls->load(), 1);
        return came;
    }

    std::string logText() const
    {
        std::ifstream in(path("log.txt"));
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }

    testkit::InstagramStandIn site_;
    testkit::InstagramStandInLogin login_{site_};
    testkit::InstagramStandInProfiles profiles_{site_};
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

TEST_F(AccountLogin, RefusedLoginsCallBackOnceWithoutUserAndLogNoSecret)
{
    const boost::shared_ptr<AccountImpl> account = AccountImpl::create(core_, "anna");
    ASSERT_TRUE(step([&](const AccountImpl::Callback& cb) { account->auth("anna", "wrong-word", cb); }));
    EXPECT_FALSE(account->authorized());

    const boost::shared_ptr<AccountImpl> stranger = AccountImpl::create(core_, "bert");
    ASSERT_TRUE(step([&](const AccountImpl::Callback& cb) { stranger->auth("bert", kPassword, cb); }));
    EXPECT_FALSE(stranger->authorized());
    const auto lines = logLines(2, "AccountImpl");
    ASSERT_GE(lines.size(), 2u);
    EXPECT_NE(std::string::npos, lines.front().find("auth callback: "));
    const std::string& data = lines.back();
    ASSERT_NE(std::string::npos, data.find("auth callback: response data: ["));
    EXPECT_LE(data.size() - data.find("response data: [") - 17, 200u);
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
