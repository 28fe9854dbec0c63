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
#include <velquor/instagramcommunity/Account.h>
#include <velquor/instagramcommunity/ApplicationContext.h>
#include <velquor/testkit/InstagramStandIn.h>
#include <velquor/testkit/InstagramStandInLogin.h>
#include <velquor/testkit/TestCertificates.h>

#include <Notification/UserNotificationCenter.h>

#include "Scheduler/ViewModel/AccountsViewModel.h"
#include "Scheduler/ViewModel/SettingsViewModel.h"
#include "TestSupport.h"

namespace
{

using AccountPtr = boost::shared_ptr<velquor::instagramcommunity::Account>;

// A card whose scheduled publications the test sets.
class CountedCard : public ViewModel::AccountViewModel
{
public:
    using ViewModel::AccountViewModel::AccountViewModel;
    int unfinishedTaskCount() const override { return count_; }
    void setCount(int count)
    {
        count_ = count;
        emit unfinishedTaskCountChanged();
    }

private:
    int count_ = 0;
};

class CountedAccounts : public ViewModel::AccountsViewModel
{
public:
    using ViewModel::AccountsViewModel::AccountsViewModel;

protected:
    QSharedPointer<TandrelBase::ViewModel::AccountViewModel> createAccount(const AccountPtr& account) const override
    {
        return QSharedPointer<CountedCard>::create(account, schedulerSettings());
    }
};

// The tray menu's status line; empty while it is hidden.
QString statusLine(const ViewModel::SettingsViewModel& settings)
{
    for (QAction* action : settings.trayMenu()->actions())
        if (action->isVisible() && !action->isSeparator() && !action->text().contains(QCoreApplication::applicationName()))
            return action->text();
    return QString();
}

} // namespace

class SchedulerAccountsTest : public QObject
{
    Q_OBJECT

    static constexpr const char* kPassword = "s3cret";

    // Logs the stand-in account in on the list's engine and hands it over.
    static QSharedPointer<CountedCard> addAccount(CountedAccounts& accounts, const AccountPtr& account)
    {
        std::atomic<bool> answered{false};
        account->auth(account->userName(), kPassword, [&](const AccountPtr&) { answered = true; });
        if (!QTest::qWaitFor([&] { return answered.load(); }, SchedulerTest::kTimeout) || !account->authorized())
            return nullptr;
        accounts.addAccountAdd(account);
        for (const auto& card : accounts.cards())
            if (card->account() == account)
                return card.dynamicCast<CountedCard>();
        return nullptr;
    }

private slots:
    void statusLineCountsScheduledPublications()
    {
        SchedulerTest::Home home;
        velquor::testkit::InstagramStandIn site;
        velquor::testkit::InstagramStandInLogin login(site);
        velquor::instagram::setSiteAddress(velquor::instagram::SiteAddress::forHost(
            velquor::testkit::InstagramStandIn::domain(), velquor::testkit::InstagramStandIn::host()));
        const auto centre = Notification::UserNotificationCenter::initialize();
        auto settings = QSharedPointer<ViewModel::SettingsViewModel>::create(nullptr);
        settings->restore();
        const auto connection = settings->context()->connectionSettings();
        connection->connectTo[velquor::testkit::InstagramStandIn::host()] = site.connectTo();
        connection->caFile = velquor::testkit::TestCertificates::instance().caFile();

        {
            CountedAccounts accounts(settings, nullptr, nullptr);
            QVERIFY(QTest::qWaitFor([&] { return accounts.initializationStatus() == CountedAccounts::InitializedStatus; },
                                    SchedulerTest::kTimeout));
            QSharedPointer<CountedCard> cards[2];
            int i = 0;
            for (const char* name : {"anna", "bert"})
            {
                velquor::testkit::StandInAccount account;
                account.userName = name;
                account.password = kPassword;
                login.addAccount(account);
                cards[i] = addAccount(accounts, settings->context()->createAccount(name));
                QVERIFY(cards[i++]);
            }
            QCOMPARE(statusLine(*settings), QString());
            cards[0]->setCount(2);
            cards[1]->setCount(3);
            QCOMPARE(accounts.unfinishedTasksCount(), 5);
            QCOMPARE(statusLine(*settings), QString("5 publication(s) scheduled..."));
            cards[0]->setCount(0);
            QCOMPARE(statusLine(*settings), QString("3 publication(s) scheduled..."));
            cards[1]->setCount(0);
            QCOMPARE(statusLine(*settings), QString());
        }
        settings.reset();
        velquor::instagram::setSiteAddress(velquor::instagram::SiteAddress::defaults());
    }
};

SCHEDULER_TEST(SchedulerAccountsTest)

#include "Accounts_test.moc"
