#include "AccountsTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTest>

#include <Base/FileSystem.h>
#include <velquor/http/HttpConnectionSettings.h>
#include <velquor/instagram/SiteAddress.h>
#include <velquor/instagramcommunity/common/Account.h>
#include <velquor/instagramcommunity/core/ApplicationContext.h>
#include <velquor/testkit/TestCertificates.h>

#include "TandrelBase/CredentialKeyStore.h"

namespace TandrelBase
{
namespace test
{

TestAccounts::~TestAccounts() = default;

// Copies the public fields as they stand at the call, so a test changes them in startEngine's
// prepare step; a later write does not reach options already returned.
velquor::instagramcommunity::CoreOptions EngineSettings::createCoreOptions() const
{
    velquor::instagramcommunity::CoreOptions options;
    options.site = site;
    // Nothing leaves the machine.
    options.geolocationService = geolocation;
    options.geolocationDataService = geolocationData;
    options.loginRetryDelay = loginRetryDelay;
    return options;
}

// Makes the list build TestCards, which is what lets the dynamicCast to TestCard succeed in
// addLoggedIn.
QSharedPointer<ViewModel::AccountViewModel> TestAccounts::createAccount(const AccountPtr& account) const
{
    return QSharedPointer<TestCard>::create(account, settings()->context(), settings()->timing().account);
}

bool waitFor(const std::function<bool()>& condition)
{
    // A condition that already holds returns at once without running the event loop, so this
    // cannot serve to flush pending events.
    return QTest::qWaitFor(condition, kTimeout);
}

void AccountsFixture::SetUp()
{
    clearSettings();
    QDir(Base::FileSystem::location(QStandardPaths::DataLocation, true, false)).removeRecursively();
    QFile::remove(CredentialKeyStore::defaultFilePath());
    centre_ = Notification::UserNotificationCenter::initialize();
    manager_ = QSharedPointer<SoftwareUpdate::Manager>::create();
}

void AccountsFixture::TearDown()
{
    // The engine goes while the notification centre still exists.
    settings_.reset();
    centre_.reset();
}

QSharedPointer<EngineSettings>
AccountsFixture::startEngine(const std::function<void(EngineSettings&)>& prepare)
{
    auto settings = QSharedPointer<EngineSettings>::create(manager_);
    settings->site = siteAddress_;
    // The cards' delays: short, so that a second check comes soon.
    ViewModel::Timing timing;
    timing.account.validCheck = 300;
    timing.account.invalidCheck = 300;
    settings->setTiming(timing);
    // Runs after the defaults so that it can override them, and before restore(), which brings up
    // the engine with the options chosen here.
    if (prepare)
        prepare(*settings);
    settings->restore();
    const auto connection = settings->context()->connectionSettings();
    connection->connectTo[velquor::testkit::InstagramStandIn::host()] = site_.connectTo();
    // A host that is not the site's, kept on loopback too.
    connection->connectTo["elsewhere.test"] = site_.connectTo();
    connection->connectTo[velquor::testkit::InstagramStandInProfiles::pictureHost()] =
        profiles_.pictureConnectTo();
    connection->caFile = velquor::testkit::TestCertificates::instance().caFile();
    return settings;
}

std::unique_ptr<TestAccounts>
AccountsFixture::loadedAccounts(const std::function<void(EngineSettings&)>& prepare)
{
    // The new engine is built before the assignment lets the old one go. Reset settings_ first
    // when restarting, or two engines share one database for a while.
    settings_ = startEngine(prepare);
    auto accounts = std::make_unique<TestAccounts>(settings_);
    EXPECT_TRUE(waitFor([&] { return accounts->initializationStatus() == TestAccounts::InitializedStatus; }));
    return accounts;
}

void AccountsFixture::addSiteAccount(const std::string& userName, std::size_t followers,
                                     std::size_t following)
{
    velquor::testkit::StandInAccount account;
    account.userName = userName;
    account.password = kPassword;
    login_.addAccount(account);
    velquor::testkit::StandInProfile profile;
    // Needs addAccount above: the user is looked up on the site by the name just added.
    profile.user = *site_.user(userName);
    profile.user.followers = followers;
    profile.user.following = following;
    profile.biography = "about " + userName;
    profiles_.addProfile(profile);
}

QSharedPointer<TestCard> AccountsFixture::addLoggedIn(TestAccounts& accounts, const std::string& userName)
{
    const auto engine = settings_->context();
    const AccountPtr account = engine->createAccount(userName);
    // Shared with the callback, so an answer that comes after the wait has timed out still writes
    // to a live flag.
    auto answered = std::make_shared<std::atomic<bool>>(false);
    account->auth(userName, kPassword, [answered](const AccountPtr&) { *answered = true; });
    EXPECT_TRUE(waitFor([&] { return answered->load(); })) << userName;
    EXPECT_TRUE(account->authorized()) << userName;
    // Waiting for one more than before works on a list that already has cards.
    const int before = accounts.accountCount();
    accounts.addAccountAdd(account);
    EXPECT_TRUE(waitFor([&] { return accounts.accountCount() == before + 1; })) << userName;
    for (const auto& card : accounts.cards())
        if (card->account() == account)
            return card.dynamicCast<TestCard>();
    return nullptr;
}

std::vector<std::string> AccountsFixture::storeAccounts(const std::vector<std::string>& userNames)
{
    std::vector<std::string> sessions;
    auto accounts = loadedAccounts();
    for (const std::string& name : userNames)
    {
        addSiteAccount(name);
        const auto card = addLoggedIn(*accounts, name);
        // Ids keep the order of the names; a failed login leaves an empty string in its place.
        sessions.push_back(card ? card->token().toStdString() : std::string());
    }
    accounts.reset();
    settings_.reset();
    return sessions;
}

QString AccountsFixture::databasePath()
{
    return QDir(Base::FileSystem::location(QStandardPaths::DataLocation, true, false))
        .filePath(QStringLiteral("context.db"));
}

std::size_t AccountsFixture::requestsWithSession(const std::string& path, const std::string& sessionId) const
{
    // Counts from the start of the test, so callers compare with an earlier count.
    std::size_t count = 0;
    for (const auto& request : const_cast<velquor::testkit::InstagramStandIn&>(site_).server().requests())
        if (request.path() == path && request.cookie("sessionid") == sessionId)
            ++count;
    return count;
}

} // namespace test
} // namespace TandrelBase
