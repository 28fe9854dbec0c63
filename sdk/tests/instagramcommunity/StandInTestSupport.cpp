#include "StandInTestSupport.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>

#include <velquor/http/HttpApplicationContext.h>
#include <velquor/http/HttpConnectionSettings.h>
#include <velquor/instagram/SiteAddress.h>
#include <velquor/instagramcommunity/accounts/AccountContext.h>
#include <velquor/testkit/TestCertificates.h>

namespace velquor
{
namespace instagramcommunity
{
namespace test
{

const char* const SettingsStandIn::kInternalPath = "/app/settings/tandrel-internal.json";
const char* const SettingsStandIn::kRestrictionPath = "/app/settings/v2/tandrel-restriction-settings.json";

SettingsStandIn::SettingsStandIn()
{
    server.on("GET", kInternalPath, testkit::Reply::withBody("{}"));
    server.on("GET", kRestrictionPath, testkit::Reply::withBody("{}"));
}

void SettingsStandIn::serve(Core& core) const
{
    core.setInternalSettingsUrl({server.url(kInternalPath)});
    core.setRestrictionSettingsUrl({server.url(kRestrictionPath)});
}

instagram::SiteAddress standInSite()
{
    return instagram::SiteAddress::forHost(testkit::InstagramStandIn::domain(),
                                           testkit::InstagramStandIn::host());
}

CoreOptions onTheStandIn(CoreOptions options)
{
    // The options come in by value, so the caller's own set stays as it was; a site already chosen
    // in them is replaced.
    options.site = standInSite();
    return options;
}

void reachStandIn(Core& core, const testkit::InstagramStandIn& site)
{
    const auto settings = core.getHttpContext().connectionSettings();
    settings->connectTo[testkit::InstagramStandIn::host()] = site.connectTo();
    settings->caFile = testkit::TestCertificates::instance().caFile();
    // The product's own time-outs stay: a first TLS handshake on a loaded
    // machine can take longer than a shortened one. Tests of a time-out set
    // their own.
}

void StandInTest::SetUp()
{
    DatabaseTest::SetUp();
    std::filesystem::create_directories(path("data"));
    open(path("data"), options_);
    reachTheStandIn();
}

void StandInTest::TearDown()
{
    // The check covers a SetUp that ended before a Core was made.
    if (core_)
        core_->dispose();
    DatabaseTest::TearDown();
}

void StandInAccountTest::SetUp()
{
    StandInTest::SetUp();
    account_ = Account::create(boost::none, "me");
    context_ = AccountContext::create(core_, account_);
}

void StandInLoggedInTest::SetUp()
{
    StandInTest::SetUp();
    // A failed ASSERT inside logInAnna returns from that function only; the wrapper makes SetUp
    // stop as well.
    ASSERT_NO_FATAL_FAILURE(logInAnna());
}

void StandInLoggedInTest::logInAnna()
{
    core_->setDisableActivityFeed(true);
    account_ = loggedInAccount(login_, "anna", kPassword);
    ASSERT_TRUE(account_);
    ASSERT_TRUE(core_->addAccount(account_));
}

void StandInLoggedInTest::TearDown()
{
    // After a failed login account_ is empty, and gtest still runs TearDown.
    if (account_)
        account_->dispose();
    StandInTest::TearDown();
}

void StandInAccountTest::TearDown()
{
    context_.reset();
    StandInTest::TearDown();
}

Database& StandInTest::open(const std::string& tempPath, const CoreOptions& options)
{
    return DatabaseTest::open(tempPath, onTheStandIn(options));
}

void StandInTest::reachTheStandIn()
{
    reachStandIn(*core_, site_);
    // Pictures come from a second host, which needs an entry of its own; the CA file set by
    // reachStandIn just before serves both.
    core_->getHttpContext()
        .connectionSettings()
        ->connectTo[testkit::InstagramStandInProfiles::pictureHost()] = profiles_.pictureConnectTo();
}

boost::shared_ptr<AccountImpl> StandInTest::loggedInAccount(testkit::InstagramStandInLogin& login,
                                                            const std::string& userName,
                                                            const std::string& password)
{
    testkit::StandInAccount known;
    known.userName = userName;
    known.password = password;
    login.addAccount(known);
    const boost::shared_ptr<AccountImpl> account = AccountImpl::create(core_, userName);
    // The promise and the counter are shared with the callback, so a call that comes after the 30
    // second wait has given up still finds them alive.
    auto done = std::make_shared<std::promise<void>>();
    auto calls = std::make_shared<std::atomic<int>>(0);
    account->auth(userName, password,
                  [done, calls](const boost::shared_ptr<Account>&)
                  {
                      // A second set_value would throw std::future_error. The first call brings
                      // the counter to 1 and fulfils the promise; a second brings it to 2 and does
                      // nothing.
                      if (++*calls == 1)
                          done->set_value();
                  });
    if (done->get_future().wait_for(std::chrono::seconds(30)) != std::future_status::ready)
    {
        ADD_FAILURE() << "the login of " << userName << " did not answer";
        return nullptr;
    }
    // The callback only tells that the login has ended; whether it succeeded is read from the
    // account.
    if (!account->authorized())
    {
        ADD_FAILURE() << "the login of " << userName << " failed";
        return nullptr;
    }
    return account;
}

} // namespace test
} // namespace instagramcommunity
} // namespace velquor
