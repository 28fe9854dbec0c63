#pragma once

// What the accounts tests share: the real engine on a fresh data folder,
// reached through the site stand-in over TLS, cards whose task counts the
// test sets, and waits on the GUI thread's events.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <QSharedPointer>
#include <QString>

#include <boost/shared_ptr.hpp>

#include <Notification/UserNotificationCenter.h>
#include <SoftwareUpdate/Manager.h>
#include <velquor/instagram/SiteAddress.h>
#include <velquor/instagramcommunity/common/CoreOptions.h>
#include <velquor/testkit/InstagramStandIn.h>
#include <velquor/testkit/InstagramStandInLogin.h>
#include <velquor/testkit/InstagramStandInProfiles.h>

#include <gtest/gtest.h>

#include "TandrelBase/ViewModel/AccountViewModel.h"
#include "TandrelBase/ViewModel/AccountsViewModel.h"
#include "TandrelBase/ViewModel/SettingsViewModel.h"
#include "TestSupport.h"

namespace TandrelBase
{
namespace test
{

// The application's part of the settings: no app.db storages needed here.
class EngineSettings : public ViewModel::SettingsViewModel
{
public:
    using ViewModel::SettingsViewModel::SettingsViewModel;
    boost::shared_ptr<Model::EmojiStorage> emojiStorage() const override { return nullptr; }
    // The engine reaches the stand-in's site, or this one when set.
    velquor::instagramcommunity::CoreOptions createCoreOptions() const override;
    velquor::instagram::SiteAddress site;
    // The IP-geolocation services (by default a port nothing listens on).
    std::string geolocation = "https://127.0.0.1:1/loc";
    std::string geolocationData = "https://127.0.0.1:1/geo";
    // The engine's pause before a login step is sent again.
    std::chrono::nanoseconds loginRetryDelay = velquor::instagramcommunity::CoreOptions().loginRetryDelay;
    boost::shared_ptr<Model::LocationStorage> locationStorage() const override { return nullptr; }
};

// A card whose unfinished tasks the test sets.
class TestCard : public ViewModel::AccountViewModel
{
public:
    // Counts the authorisation reports from the start: the first check's
    // reply comes through the event loop, after construction.
    TestCard(const AccountPtr& account, const EnginePtr& engine, const ViewModel::AccountTiming& timing)
        : ViewModel::AccountViewModel(account, engine, timing)
    {
        connect(this, &AccountViewModel::authorizationChanged, this, [this] { ++authorizations; });
    }
    int authorizations = 0;
    int unfinishedTaskCount() const override { return unfinished_; }
    int actionsToComplete() const override { return 0; }
    int actionsFinished() const override { return 0; }
    void setUnfinished(int count)
    {
        unfinished_ = count;
        emit unfinishedTaskCountChanged();
    }

private:
    int unfinished_ = 0;
};

class TestAccounts : public ViewModel::AccountsViewModel
{
public:
    using ViewModel::AccountsViewModel::AccountsViewModel;
    ~TestAccounts() override;

protected:
    QSharedPointer<ViewModel::AccountViewModel> createAccount(const AccountPtr& account) const override;
};

// Until `condition` holds, running the event loop; false after kTimeout.
bool waitFor(const std::function<bool()>& condition);

class AccountsFixture : public ::testing::Test
{
protected:
    using AccountPtr = boost::shared_ptr<velquor::instagramcommunity::Account>;

    void SetUp() override;
    void TearDown() override;

    // The settings object with its engine on the data folder, pointed at the
    // stand-in; the engine is not loaded yet. `prepare` sees it before its
    // engine exists.
    QSharedPointer<EngineSettings> startEngine(const std::function<void(EngineSettings&)>& prepare = {});
    // An accounts list on a new engine, after its loading has finished.
    std::unique_ptr<TestAccounts> loadedAccounts(const std::function<void(EngineSettings&)>& prepare = {});
    // A password login of a stand-in account on the list's engine, handed to
    // the list as the login flow does.
    QSharedPointer<TestCard> addLoggedIn(TestAccounts& accounts, const std::string& userName);
    // Stores the accounts with the given names in the engine (then lets it
    // go); returns their session ids.
    std::vector<std::string> storeAccounts(const std::vector<std::string>& userNames);
    // The stand-in account with the password every test uses, and its profile.
    void addSiteAccount(const std::string& userName, std::size_t followers = 2000,
                        std::size_t following = 500);
    // The engine's database file.
    static QString databasePath();
    // Requests that reached the site on `path` with this session cookie.
    std::size_t requestsWithSession(const std::string& path, const std::string& sessionId) const;

    static constexpr const char* kPassword = "correct horse";

    velquor::testkit::InstagramStandIn site_;
    // The site the next engine reaches.
    velquor::instagram::SiteAddress siteAddress_ = velquor::instagram::SiteAddress::forHost(
        velquor::testkit::InstagramStandIn::domain(), velquor::testkit::InstagramStandIn::host());
    velquor::testkit::InstagramStandInLogin login_{site_};
    velquor::testkit::InstagramStandInProfiles profiles_{site_};
    QSharedPointer<Notification::UserNotificationCenter> centre_;
    QSharedPointer<SoftwareUpdate::Manager> manager_;
    QSharedPointer<EngineSettings> settings_;
    Gui::test::LogCapture log_;
};

} // namespace test
} // namespace TandrelBase
