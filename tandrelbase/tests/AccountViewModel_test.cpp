#include "TandrelBase/ViewModel/AccountViewModel.h"

#include <QDesktopServices>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include <Base/Action.h>
#include <Base/NotifyList.h>
#include <Notification/UserNotification.h>
#include <velquor/instagram/SiteAddress.h>
#include <velquor/instagramcommunity/core/ApplicationContext.h>

#include <gtest/gtest.h>

#include "AccountsTestSupport.h"

namespace TandrelBase
{
namespace test
{
namespace
{

using ViewModel::AccountViewModel;

// What the system would have opened.
class OpenedUrls : public QObject
{
    Q_OBJECT

public:
    OpenedUrls()
    {
        for (const char* scheme : {"https", "http"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
    }
    ~OpenedUrls() override
    {
        for (const char* scheme : {"https", "http"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
    QList<QUrl> urls;

public slots:
    void open(const QUrl& url) { urls << url; }
};

class AccountViewModelTest : public AccountsFixture
{
protected:
    // The list on a new engine over the stored accounts, and the card of `name`.
    QSharedPointer<TestCard> cardOf(TestAccounts& accounts, const QString& name)
    {
        EXPECT_TRUE(waitFor(
            [&]
            {
                for (const auto& card : accounts.cards())
                    if (card->username() == name)
                        return true;
                return false;
            }));
        for (const auto& card : accounts.cards())
            if (card->username() == name)
                return card.dynamicCast<TestCard>();
        return nullptr;
    }
};

// A working stored login: one authorisation report, the profile fetched,
// and the next check once the (short) check delay has passed.
TEST_F(AccountViewModelTest, AWorkingLoginIsCheckedAgainAfterTheDelayAndTheProfileIsFetched)
{
    const auto sessions = storeAccounts({"anna"});
    settings_ = startEngine();
    TestAccounts accounts(settings_);
    const auto card = cardOf(accounts, "anna");
    ASSERT_TRUE(card);
    QSignalSpy tokenState(card.data(), &AccountViewModel::tokenStateChanged);
    ASSERT_TRUE(waitFor([&] { return card->isAuthorizationKnown(); }));
    EXPECT_EQ(card->tokenState(), AccountViewModel::ValidTokenState);

    ASSERT_TRUE(waitFor([&] { return card->biography() == QStringLiteral("about anna"); }));
    EXPECT_EQ(card->followersCount(), 2000);
    EXPECT_EQ(card->followingCount(), 500);
    EXPECT_FLOAT_EQ(card->ffRatio(), 4.0f);
    EXPECT_FALSE(card->picture().isEmpty());
    EXPECT_TRUE(card->picture().startsWith(QStringLiteral("file://")));

    const std::size_t checks = requestsWithSession("/", sessions[0]);
    ASSERT_TRUE(waitFor([&] { return requestsWithSession("/", sessions[0]) >= checks + 2; }));
    EXPECT_EQ(card->authorizations, 1);
    EXPECT_EQ(tokenState.count(), 0);
    EXPECT_EQ(card->tokenState(), AccountViewModel::ValidTokenState);
    EXPECT_EQ(centre_->notifications()->count(), 0);
}

// A login the site no longer knows turns the card invalid with one
// notification under its name, checked again while a session exists.
TEST_F(AccountViewModelTest, AnExpiredLoginTurnsInvalidWithOneNotification)
{
    const auto sessions = storeAccounts({"anna"});
    site_.endSession(sessions[0]);
    settings_ = startEngine();
    TestAccounts accounts(settings_);
    const auto card = cardOf(accounts, "anna");
    ASSERT_TRUE(card);
    QSignalSpy reloginRequests(card.data(), &AccountViewModel::reloginRequested);
    ASSERT_TRUE(waitFor([&] { return card->tokenState() == AccountViewModel::InvalidTokenState; }));
    EXPECT_TRUE(card->isAuthorizationKnown());
    ASSERT_TRUE(centre_->contains(QStringLiteral("anna")));
    ASSERT_EQ(centre_->notifications()->count(), 1);
    const auto shown = centre_->notifications()->at<Notification::UserNotification>(0);
    EXPECT_EQ(shown->title(), QStringLiteral("Impossible to login to anna"));
    EXPECT_TRUE(shown->isPinned());
    EXPECT_EQ(shown->actionText(), QStringLiteral("Relogin"));

    // Further failed checks add nothing.
    const std::size_t checks = requestsWithSession("/", sessions[0]);
    ASSERT_TRUE(waitFor([&] { return requestsWithSession("/", sessions[0]) >= checks + 2; }));
    EXPECT_EQ(centre_->notifications()->count(), 1);

    shown->action()->trigger();
    EXPECT_EQ(reloginRequests.count(), 1);
}

// A new session from the login flow makes the card valid at once and is
// stored once the site accepts it; the same session again changes nothing.
TEST_F(AccountViewModelTest, ANewSessionLogsTheCardInAndIsStored)
{
    const auto sessions = storeAccounts({"anna"});
    site_.endSession(sessions[0]);
    const std::string fresh = site_.issueSession("anna").id;
    {
        // No retry of the dead session's check runs beside the new login.
        auto accounts = loadedAccounts(
            [](EngineSettings& settings)
            {
                auto timing = settings.timing();
                timing.account.invalidCheck = 600000;
                settings.setTiming(timing);
            });
        const auto card = cardOf(*accounts, "anna");
        ASSERT_TRUE(waitFor([&] { return card->tokenState() == AccountViewModel::InvalidTokenState; }));

        QSignalSpy tokenState(card.data(), &AccountViewModel::tokenStateChanged);
        card->setToken(QString::fromStdString(fresh));
        EXPECT_EQ(card->tokenState(), AccountViewModel::ValidTokenState);
        EXPECT_EQ(tokenState.count(), 1);
        EXPECT_FALSE(centre_->contains(QStringLiteral("anna")));
        // The session's login, then the next check, which only an accepted
        // (and stored) session arms.
        ASSERT_TRUE(waitFor([&] { return requestsWithSession("/", fresh) >= 2; }));
        EXPECT_EQ(card->token(), QString::fromStdString(fresh));
        EXPECT_EQ(card->tokenState(), AccountViewModel::ValidTokenState);
        EXPECT_EQ(tokenState.count(), 1);

        card->setToken(QString::fromStdString(fresh));
        EXPECT_EQ(tokenState.count(), 1);
    }
    settings_.reset();

    // The next start finds the new session stored.
    auto accounts = loadedAccounts();
    const auto card = cardOf(*accounts, "anna");
    ASSERT_TRUE(waitFor([&] { return card->isAuthorizationKnown(); }));
    EXPECT_EQ(card->tokenState(), AccountViewModel::ValidTokenState);
    EXPECT_EQ(card->token(), QString::fromStdString(fresh));
}

// A session given while the card's own check waits on the site: the engine
// refuses a second login step of the account meanwhile, so the card logs the
// session in once the check has ended.
TEST_F(AccountViewModelTest, ASessionGivenDuringACheckIsTakenWhenTheCheckEnds)
{
    const auto sessions = storeAccounts({"anna"});
    const std::string fresh = site_.issueSession("anna").id;
    // The engine's pause before it sends the stalled check again, short.
    const std::chrono::milliseconds retryDelay(200);
    auto accounts = loadedAccounts([&](EngineSettings& settings) { settings.loginRetryDelay = retryDelay; });
    const auto card = cardOf(*accounts, "anna");
    ASSERT_TRUE(waitFor([&] { return card->isAuthorizationKnown(); }));

    // The next check hangs until the reply's time-out.
    settings_->context()->connectionSettings()->headerTimeout = 1000;
    const std::size_t checks = requestsWithSession("/", sessions[0]);
    site_.setFault("GET", "/", velquor::testkit::RouteFault::Stall, 1);
    ASSERT_TRUE(waitFor([&] { return requestsWithSession("/", sessions[0]) > checks; }));

    card->setToken(QString::fromStdString(fresh));
    // The engine tries the stalled check again after its retry delay.
    ASSERT_TRUE(QTest::qWaitFor([&] { return card->token() == QString::fromStdString(fresh); },
                                int(retryDelay.count()) + kTimeout));
    EXPECT_EQ(card->tokenState(), AccountViewModel::ValidTokenState);
    EXPECT_TRUE(waitFor([&] { return requestsWithSession("/", fresh) >= 1; }));
}

TEST_F(AccountViewModelTest, RatioNeedsAThousandFollowers)
{
    const struct
    {
        const char* name;
        std::size_t followers;
        std::size_t following;
        float ratio;
    } cases[] = {{"few", 999, 500, -1.0f}, {"many", 1000, 500, 2.0f}, {"none", 0, 0, -1.0f}};
    auto accounts = loadedAccounts();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        addSiteAccount(c.name, c.followers, c.following);
        const auto card = addLoggedIn(*accounts, c.name);
        ASSERT_TRUE(card);
        EXPECT_EQ(card->fullname(), QString::fromLatin1(c.name)); // no full name: the user name
        EXPECT_FLOAT_EQ(card->ffRatio(), c.ratio);
    }
}

TEST_F(AccountViewModelTest, WritingTheSameEnabledValueDoesNothing)
{
    auto accounts = loadedAccounts();
    addSiteAccount("anna");
    const auto card = addLoggedIn(*accounts, "anna");
    QSignalSpy enabled(card.data(), &AccountViewModel::enabledChanged);
    ASSERT_TRUE(card->isEnabled());
    card->setEnabled(true);
    EXPECT_EQ(enabled.count(), 0);
    card->setEnabled(false);
    EXPECT_EQ(enabled.count(), 1);
    EXPECT_FALSE(card->isEnabled());
    EXPECT_EQ(accounts->disabledAccounts()->rowCount() + accounts->enabledAccounts()->rowCount(), 0);
}

// The profile address comes from the site's data: only an https page on
// the site's own host is handed to the system.
TEST_F(AccountViewModelTest, OnlyTheSitesOwnHttpsPagesOpen)
{
    addSiteAccount("anna");
    storeAccounts({"anna"});
    const velquor::instagram::SiteAddress site = siteAddress_;
    // The page address is the engine's site root and the stored name; the
    // check holds it against the site's origin. Every host stays on loopback.
    const struct
    {
        const char* name;
        std::string root;
        QString opened;
    } cases[] = {
        {"the site", site.root, QStringLiteral("https://www.instagram.test/anna/")},
        {"plain http", "http://www.instagram.test/", QString()},
        {"another host", "https://elsewhere.test/", QString()},
        {"credentials", "https://user@www.instagram.test/", QString()},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        settings_.reset();
        siteAddress_ = site;
        siteAddress_.root = c.root;
        auto accounts = loadedAccounts();
        ASSERT_TRUE(accounts->current());
        OpenedUrls opened;
        accounts->current()->showOnInstagram();
        if (c.opened.isEmpty())
            EXPECT_TRUE(opened.urls.isEmpty());
        else
            EXPECT_EQ(opened.urls, QList<QUrl>{QUrl(c.opened)});
    }
}

} // namespace
} // namespace test
} // namespace TandrelBase

#include "AccountViewModel_test.moc"
