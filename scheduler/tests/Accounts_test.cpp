// The scheduler's accounts column: the total of scheduled publications as
// the tray's status line, on the real engine with accounts logged in on the
// site stand-in.
#include <atomic>
#include <memory>

#include <QAction>
#include <QMenu>
#include <QSettings>
#include <QTest>

#include <velquor/http/HttpConnectionSettings.h>
#include <velquor/instagram/SiteAddress.h>
#include <velquor/instagramcommunity/common/Account.h>
#include <velquor/instagramcommunity/core/ApplicationContext.h>
#include <velquor/testkit/InstagramStandIn.h>
#include <velquor/testkit/InstagramStandInLogin.h>
#include <velquor/testkit/TestCertificates.h>

#include <Base/Action.h>
#include <Base/NotifyList.h>
#include <Base/SystemSleep.h>
#include <Notification/UserNotification.h>
#include <Notification/UserNotificationCenter.h>

#include "FakeLogin1.h"
#include "Scheduler/NetworkEndpoints.h"
#include "Scheduler/ViewModel/AccountsViewModel.h"
#include "Scheduler/ViewModel/SettingsViewModel.h"
#include "StandInScene.h"
#include "TestSupport.h"

namespace
{

using AccountPtr = boost::shared_ptr<velquor::instagramcommunity::Account>;

// A card whose scheduled publications the test sets.
class CountedCard : public ViewModel::AccountViewModel
{
public:
    using ViewModel::AccountViewModel::AccountViewModel;
    // The base class's count is replaced by a plain number, so the column's total can be driven
    // without scheduling a publication on an account.
    int unfinishedTaskCount() const override { return count_; }
    // The number is stored before the signal goes out: a listener that reads unfinishedTaskCount()
    // from its slot must find the new value, or the total would lag one change behind.
    void setCount(int count)
    {
        count_ = count;
        emit unfinishedTaskCountChanged();
    }

private:
    int count_ = 0;
};

// The column builds its cards through createAccount(), so overriding it puts a CountedCard behind
// each account made here. Without it the dynamicCast to CountedCard further down would yield null.
class CountedAccounts : public ViewModel::AccountsViewModel
{
public:
    using ViewModel::AccountsViewModel::AccountsViewModel;

protected:
    QSharedPointer<TandrelBase::ViewModel::AccountViewModel>
    createAccount(const AccountPtr& account) const override
    {
        return QSharedPointer<CountedCard>::create(account, schedulerSettings());
    }
};

// The tray menu's status line; empty while it is hidden.
QString statusLine(const ViewModel::SettingsViewModel& settings)
{
    // The first match wins: hidden actions, separators and entries naming the application are
    // passed over. A status text containing the application name would therefore be missed.
    for (QAction* action : settings.trayMenu()->actions())
        if (action->isVisible() && !action->isSeparator() &&
            !action->text().contains(QCoreApplication::applicationName()))
            return action->text();
    return QString();
}

// The notifications offering to keep the computer awake.
QList<QSharedPointer<Notification::UserNotification>>
sleepOffers(const Notification::UserNotificationCenter& centre)
{
    QList<QSharedPointer<Notification::UserNotification>> offers;
    // The list can hold other kinds of notifications and other titles, hence the null check and
    // the comparison. The title is compared as this English text.
    for (int i = 0; i < centre.notifications()->count(); ++i)
    {
        const auto shown = centre.notifications()->at<Notification::UserNotification>(i);
        if (shown && shown->title() == QStringLiteral("System Sleep Control"))
            offers << shown;
    }
    return offers;
}

using Scene = SchedulerTest::StandInScene<CountedAccounts>;

} // namespace

class SchedulerAccountsTest : public QObject
{
    Q_OBJECT

private slots:
    // Keys a user's settings file may hold (tests once wrote them there)
    // change no delay: the loading cover waits its shipped 3 s.
    void theUsersSettingsSteerNoDelay()
    {
        // Declared before the settings and the scene, and so destroyed after both.
        SchedulerTest::Home home;
        QSettings settings;
        // Written before the scene is built, so a column reading these keys on construction would
        // pick up the zeros and fail the comparison with 3000.
        for (const char* key : {"Timing/loadingCover", "Timing/loginCheck", "Timing/loginRetry",
                                "Timing/loginRetryPause", "Timing/profileRefreshGap"})
            settings.setValue(key, 0);
        Scene scene;
        QVERIFY(scene.loaded());
        QCOMPARE(scene.accounts->loadingCoverDelay(), 3000);
    }

    void statusLineCountsScheduledPublications()
    {
        SchedulerTest::Home home;
        Scene scene;
        QVERIFY(scene.loaded());
        const auto anna = scene.add<CountedCard>("anna");
        const auto bert = scene.add<CountedCard>("bert");
        QVERIFY(anna && bert);
        // Both cards start at 0, and a total of 0 hides the line instead of showing a zero.
        QCOMPARE(statusLine(*scene.settings), QString());
        anna->setCount(2);
        bert->setCount(3);
        // 2 + 3 = 5; with anna back at 0 the total falls to bert's 3.
        QCOMPARE(scene.accounts->unfinishedTasksCount(), 5);
        QCOMPARE(statusLine(*scene.settings), QString("5 publication(s) scheduled..."));
        anna->setCount(0);
        QCOMPARE(statusLine(*scene.settings), QString("3 publication(s) scheduled..."));
        bert->setCount(0);
        QCOMPARE(statusLine(*scene.settings), QString());
        // Without a login manager there is nothing to offer.
        QVERIFY(sleepOffers(*scene.centre).isEmpty());
    }

    // The offer to keep the computer awake comes once per user, even across
    // starts and unanswered; answering it prevents sleep.
    void sleepOfferOncePerUser()
    {
        SchedulerTest::Home home;
        velquor::test::PrivateSystemBus bus;
        QString reason;
        if (!bus.start(&reason))
            QSKIP(qPrintable(reason));
        {
            // Each block is one start of the application: its scene ends with the block, while the
            // home and the bus live on through all three.
            Scene scene;
            QVERIFY(scene.loaded());
            QVERIFY(scene.settings->isPreventSleepAvailable());
            const auto anna = scene.add<CountedCard>("anna");
            QVERIFY(anna);
            anna->setCount(1);
            QCOMPARE(sleepOffers(*scene.centre).size(), 1);
            QVERIFY(sleepOffers(*scene.centre).value(0)->isPinned());
            // The mark is stored when the offer is shown, not when it is answered. That is what
            // keeps an ignored offer from coming back.
            QVERIFY(QSettings().value("Notification/preventSleepNotificationShown").toBool());
            // Falling to 0 and rising again repeats the change that brought the offer, and must
            // not add a second one.
            anna->setCount(0);
            anna->setCount(2);
            QCOMPARE(sleepOffers(*scene.centre).size(), 1);
            QVERIFY(!Base::SystemSleep::isPrevented());
        }
        {
            Scene scene;
            QVERIFY(scene.loaded());
            // No account is added here: the card comes from anna's account of the first block.
            // value(0) gives null on an empty list, which the next check reports.
            const auto card = scene.accounts->cards().value(0).dynamicCast<CountedCard>();
            QVERIFY(card);
            card->setCount(1);
            QVERIFY(sleepOffers(*scene.centre).isEmpty());
            // Switched on in the settings: sleep is held while publications wait.
            scene.settings->setPreventSleepEnabled(true);
            QVERIFY(Base::SystemSleep::isPrevented());
            // One inhibition reached the bus, so sleep is held there and not just noted in the
            // process.
            QCOMPARE(bus.login()->inhibits(), 1);
            card->setCount(0);
            QVERIFY(!Base::SystemSleep::isPrevented());
        }
        {
            // Forgetting the mark makes the offer due again. The setting is turned off because the
            // block before switched it on.
            QSettings().remove("Notification/preventSleepNotificationShown");
            QSettings().setValue("Settings/preventSleep", false);
            Scene scene;
            QVERIFY(scene.loaded());
            const auto card = scene.accounts->cards().value(0).dynamicCast<CountedCard>();
            QVERIFY(card);
            card->setCount(1);
            QCOMPARE(sleepOffers(*scene.centre).size(), 1);
            // Triggering the action is the user's yes: it switches the setting on, and with one
            // publication waiting sleep is held at once.
            sleepOffers(*scene.centre).value(0)->action()->trigger();
            QVERIFY(scene.settings->isPreventSleepEnabled());
            QVERIFY(Base::SystemSleep::isPrevented());
        }
        // This state is reached through static functions and belongs to no scene, so it is
        // switched off by hand for whatever runs next in this process.
        Base::SystemSleep::setPrevented(false);
    }
};

// The moc output is included below because the Q_OBJECT class is declared in this source file and
// not in a header.
SCHEDULER_TEST(SchedulerAccountsTest)

#include "Accounts_test.moc"
