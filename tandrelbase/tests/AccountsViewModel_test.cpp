/*
 * Checks the accounts list against the real engine: loading and its failure, which account is
 * current after a start or a removal, which cards run, the summed tasks, the sleep lock and the
 * network notification. A test usually prepares accounts through the fixture, drives the list,
 * waits on the event loop for the engine's answers, then reads the list's models, cards and
 * notifications. Tests that restart destroy the list and then the settings object, so that the
 * next engine works from the stored data. Two tests alter the database with sqlite to make the
 * engine fail.
 */
#include "TandrelBase/ViewModel/AccountsViewModel.h"

#include <QSignalSpy>

#include <Base/NetworkReachability.h>
#include <Base/NotifyList.h>
#include <Base/NotifyListModel.h>
#include <Base/SystemSleep.h>
#include <Notification/UserNotification.h>
#include <velquor/http/HttpApplicationContext.h>
#include <velquor/instagramcommunity/common/Account.h>
#include <velquor/instagramcommunity/common/InstagramActionType.h>
#include <velquor/instagramcommunity/core/ApplicationContext.h>
#include <velquor/testkit/LoopbackServer.h>

#include <gtest/gtest.h>

#include "AccountsTestSupport.h"
#include "FakeLogin1.h"

namespace TandrelBase
{
namespace test
{
namespace
{

using ViewModel::AccountsViewModel;
using ViewModel::AccountViewModel;

// User names in row order, read through the model's role Qt::UserRole + 2. It takes the abstract
// model, so filtered lists can be read the same way; a change of the role numbers has to be
// followed here.
QStringList names(const QAbstractItemModel* model)
{
    QStringList result;
    for (int row = 0; row < model->rowCount(); ++row)
        result << model->index(row, 0).data(Qt::UserRole + 2).toString();
    return result;
}

// Empty when there is no current account, which compares equal to the "" of a RemovalCase.
QString currentName(const AccountsViewModel& accounts)
{
    return accounts.current() ? accounts.current()->username() : QString();
}

class AccountsViewModelTest : public AccountsFixture
{
};

// Sleep locks go to a fake login manager on a private system bus.
class SleepAccountsTest : public AccountsFixture
{
protected:
    void SetUp() override
    {
        AccountsFixture::SetUp();
        QString reason;
        // Where no private bus can start, the skip keeps the test body from running; TearDown
        // still runs.
        if (!bus_.start(&reason))
            GTEST_SKIP() << reason.toStdString();
    }

    void TearDown() override
    {
        // The sleep state is static and would outlast the test, for instance after a failed
        // assertion. It is released here while bus_, a member, is still alive.
        Base::SystemSleep::setPrevented(false);
        AccountsFixture::TearDown();
    }

    velquor::test::PrivateSystemBus bus_;
};

// Sleep is held exactly while the setting is on and tasks wait; switching
// the setting off releases it at once.
TEST_F(SleepAccountsTest, SleepIsPreventedWhileEnabledAndTasksWait)
{
    auto accounts = loadedAccounts();
    ASSERT_TRUE(settings_->isPreventSleepAvailable());
    addSiteAccount("anna");
    const auto card = addLoggedIn(*accounts, "anna");
    ASSERT_TRUE(card);

    // updatePreventSleep is called by hand after each change of the task count, while switching
    // the setting has to work without it. In turn: 2 tasks with the setting off hold nothing,
    // switching on holds, 0 tasks release, 1 task holds again, and switching off releases although
    // that task still waits.
    card->setUnfinished(2);
    accounts->updatePreventSleep();
    EXPECT_FALSE(Base::SystemSleep::isPrevented()); // the setting is off
    settings_->setPreventSleepEnabled(true);
    EXPECT_TRUE(Base::SystemSleep::isPrevented());
    // Shows that the request reached the login manager, and that the earlier update with the
    // setting off had asked for nothing.
    EXPECT_EQ(bus_.login()->inhibits(), 1);
    card->setUnfinished(0);
    accounts->updatePreventSleep();
    EXPECT_FALSE(Base::SystemSleep::isPrevented());
    card->setUnfinished(1);
    accounts->updatePreventSleep();
    EXPECT_TRUE(Base::SystemSleep::isPrevented());
    settings_->setPreventSleepEnabled(false);
    EXPECT_FALSE(Base::SystemSleep::isPrevented());
}

TEST_F(AccountsViewModelTest, LoadingReportsProgressThenFillsTheListWithTheFirstNameCurrent)
{
    // Stored out of alphabetical order, so that "alpha" as current and "beta", "gamma" as the rest
    // can only come from sorting by name.
    storeAccounts({"beta", "alpha", "gamma"});
    // No account remembered from an earlier run.
    QSettings().remove(QStringLiteral("Accounts/current"));

    // loadedAccounts would return only after loading; here the progress signal has to be connected
    // and the empty list seen before that.
    settings_ = startEngine();
    TestAccounts accounts(settings_);
    std::vector<uint> progress;
    QObject::connect(&accounts, &AccountsViewModel::loadProgressChanged,
                     [&] { progress.push_back(accounts.loadProgress()); });
    // Nothing is listed before the engine says it has finished.
    EXPECT_EQ(accounts.accountCount(), 0);
    EXPECT_EQ(accounts.current(), nullptr);
    ASSERT_TRUE(
        waitFor([&] { return accounts.initializationStatus() == AccountsViewModel::InitializedStatus; }));
    ASSERT_FALSE(progress.empty());
    // Repeated values pass, a step back does not: 0, 50, 50 is sorted, 60, 40 is not. A successful
    // load ends by its status with the last report below 100; a failed one shows 100, as the
    // failure test below expects.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_LT(progress.back(), 100u);

    // A wait of its own, since the cards need not be in the list at the moment the status changes.
    ASSERT_TRUE(waitFor([&] { return accounts.accountCount() == 3; }));
    EXPECT_EQ(currentName(accounts), QStringLiteral("alpha"));
    // The other accounts, by name; the current one is never among them.
    EXPECT_EQ(names(accounts.filteredAccounts()), (QStringList{"beta", "gamma"}));
    // Each of the two others is in one of these lists, whichever it is; the current account is in
    // neither.
    EXPECT_EQ(accounts.enabledAccounts()->rowCount() + accounts.disabledAccounts()->rowCount(), 2);
    // Only the current card runs.
    for (const auto& card : accounts.cards())
        EXPECT_EQ(card->isPaused(), card->username() != QStringLiteral("alpha"))
            << card->username().toStdString();
}

// A restart comes back to the account last made current (the one added
// last, then one chosen); one that is gone since gives way to the first by
// name.
TEST_F(AccountsViewModelTest, ARestartComesBackToTheAccountLastChosen)
{
    // Accounts are added in this order, so "gamma" is the last one made current and the one the
    // first restart has to find.
    storeAccounts({"beta", "alpha", "gamma"});
    const auto start = [this]
    {
        settings_ = startEngine();
        auto accounts = std::make_unique<TestAccounts>(settings_);
        // Null tells the caller that the three accounts did not appear in time; each use asserts
        // the result before reading it.
        if (!waitFor([&] { return accounts->accountCount() == 3; }))
            accounts.reset();
        return accounts;
    };
    {
        auto accounts = start();
        ASSERT_TRUE(accounts);
        EXPECT_EQ(currentName(*accounts), QStringLiteral("gamma"));
        for (const auto& card : accounts->cards())
            if (card->username() == QStringLiteral("beta"))
                accounts->setCurrent(card.data());
        ASSERT_EQ(currentName(*accounts), QStringLiteral("beta"));
        accounts.reset();
        settings_.reset();
    }
    {
        auto accounts = start();
        ASSERT_TRUE(accounts);
        // Nothing chose an account in this run, so "beta" can only come from what the run before
        // remembered.
        EXPECT_EQ(currentName(*accounts), QStringLiteral("beta"));
        // Only the chosen card runs.
        for (const auto& card : accounts->cards())
            EXPECT_EQ(card->isPaused(), card->username() != QStringLiteral("beta"))
                << card->username().toStdString();
        accounts.reset();
        settings_.reset();
    }
    // No stored account has this name, which stands for one that has gone. It is written while no
    // list exists that could replace it.
    QSettings().setValue(QStringLiteral("Accounts/current"), QStringLiteral("delta"));
    auto accounts = start();
    ASSERT_TRUE(accounts);
    EXPECT_EQ(currentName(*accounts), QStringLiteral("alpha"));
}

TEST_F(AccountsViewModelTest, NoAccountsLeavesNoCurrentAccount)
{
    // SetUp removed the data folder, so this engine starts with nothing stored; loadedAccounts
    // also checks that such a load still ends as initialized.
    auto accounts = loadedAccounts();
    EXPECT_EQ(accounts->accountCount(), 0);
    EXPECT_EQ(accounts->current(), nullptr);
}

// A loading that fails ends in its own status rather than at 100 % for
// good; Retry, once the cause is mended, loads what failed: the action
// tasks come in and the accounts are not loaded a second time.
TEST_F(AccountsViewModelTest, FailedLoadingIsReportedAndRetryLoadsWhatFailed)
{
    {
        auto stored = loadedAccounts();
        addSiteAccount("anna");
        const auto card = addLoggedIn(*stored, "anna");
        ASSERT_TRUE(card);
        // The stored task gives the broken table a row, whose return at the end shows that the
        // retry read that table.
        ASSERT_TRUE(settings_->context()->createActionTask(
            card->account(), velquor::instagramcommunity::InstagramActionType::Follow));
        stored.reset();
        settings_.reset();
    }
    // The table's own CREATE statement is kept because CREATE TABLE AS SELECT copies the rows but
    // not the keys and constraints.
    const QStringList schema =
        sqlite(databasePath(), "SELECT sql FROM sqlite_master WHERE name = 'ActionTask'");
    ASSERT_EQ(schema.size(), 1);
    // A table the engine cannot read its action tasks from; the rows wait aside.
    ASSERT_EQ(sqlite(databasePath(), "CREATE TABLE Aside AS SELECT * FROM ActionTask; DROP TABLE ActionTask; "
                                     "CREATE TABLE ActionTask (id BLOB PRIMARY KEY);"),
              QStringList());

    // Not loadedAccounts, which expects loading to succeed and would fail the test here.
    settings_ = startEngine();
    TestAccounts accounts(settings_);
    ASSERT_TRUE(
        waitFor([&] { return accounts.initializationStatus() == AccountsViewModel::LoadFailedStatus; }));
    // Progress is full after a failure too, so only the status tells the two endings apart.
    EXPECT_EQ(accounts.loadProgress(), 100u);
    // The accounts' own table was left alone, yet no card is listed until the whole load has
    // succeeded.
    EXPECT_EQ(accounts.accountCount(), 0);

    // Retry without a mend fails again.
    accounts.retryLoading();
    // The retry has to leave the failed status before it returns. Otherwise the next wait would be
    // met at once by the old failure and prove nothing.
    EXPECT_NE(accounts.initializationStatus(), AccountsViewModel::LoadFailedStatus);
    ASSERT_TRUE(
        waitFor([&] { return accounts.initializationStatus() == AccountsViewModel::LoadFailedStatus; }));

    // Rebuilds the table from its kept statement, then copies the rows back; SELECT * fits because
    // Aside has the same columns in the same order.
    ASSERT_EQ(sqlite(databasePath(), "DROP TABLE ActionTask; " + schema.front() +
                                         "; INSERT INTO ActionTask SELECT * FROM Aside; DROP TABLE Aside;"),
              QStringList());
    accounts.retryLoading();
    ASSERT_TRUE(
        waitFor([&] { return accounts.initializationStatus() == AccountsViewModel::InitializedStatus; }));
    ASSERT_TRUE(waitFor([&] { return accounts.accountCount() == 1; }));
    EXPECT_EQ(currentName(accounts), QStringLiteral("anna"));
    const auto engine = settings_->context();
    // One account, not two: the retry did not load it again beside the one already read. The one
    // task below is the part that had failed.
    ASSERT_EQ(engine->accounts().size(), 1u);
    EXPECT_EQ(engine->actionTasks(accounts.current()->account()).size(), 1u);
}

TEST_F(AccountsViewModelTest, AddingRefusesANameThatDiffersOnlyInCase)
{
    auto accounts = loadedAccounts();
    addSiteAccount("Alice");
    addLoggedIn(*accounts, "Alice");
    EXPECT_FALSE(accounts->addAccountCanAdd("alice"));
    EXPECT_FALSE(accounts->addAccountCanAdd("ALICE"));
    // Shares its first four letters with "Alice" but is another name, so the refusal compares
    // whole names.
    EXPECT_TRUE(accounts->addAccountCanAdd("alicia"));
}

// An account the engine cannot store gets no card and a notification.
TEST_F(AccountsViewModelTest, AnAccountTheEngineRefusesGetsNoCard)
{
    auto accounts = loadedAccounts();
    addSiteAccount("anna");
    // Created once the engine has started, as a trigger needs the Account table and the data
    // folder began empty. From here on each insert into Account is aborted.
    ASSERT_EQ(sqlite(databasePath(),
                     "CREATE TRIGGER refuse BEFORE INSERT ON Account BEGIN SELECT RAISE(ABORT, "
                     "'refused'); END;"),
              QStringList());
    const auto engine = settings_->context();
    // The login is written out because addLoggedIn waits for the list to grow by one and would
    // report a failure when it does not.
    const auto account = engine->createAccount("anna");
    std::atomic<bool> answered{false};
    account->auth("anna", kPassword,
                  [&](const boost::shared_ptr<velquor::instagramcommunity::Account>&) { answered = true; });
    ASSERT_TRUE(waitFor([&] { return answered.load(); }));
    ASSERT_TRUE(account->authorized());

    accounts->addAccountAdd(account);
    // Lets events already queued be handled, so that the zero count below is not just read too
    // early.
    QCoreApplication::processEvents();
    EXPECT_EQ(accounts->accountCount(), 0);
    EXPECT_EQ(accounts->current(), nullptr);
    const auto shown = centre_->notifications();
    ASSERT_EQ(shown->count(), 1);
    EXPECT_EQ(shown->at<Notification::UserNotification>(0)->title(),
              QStringLiteral("Account can't be added"));
}

struct RemovalCase
{
    // Becomes the end of the test's name, where GoogleTest takes only letters, digits and
    // underscores.
    const char* name;
    std::vector<std::string> accounts; // engine order
    std::string current;
    std::string removed;
    QString currentAfter; // "" none
};

class AccountRemovalTest : public AccountsFixture, public ::testing::WithParamInterface<RemovalCase>
{
};

TEST_P(AccountRemovalTest, TheNextAccountInListOrderBecomesCurrent)
{
    const RemovalCase& c = GetParam();
    auto accounts = loadedAccounts();
    for (const std::string& name : c.accounts)
    {
        addSiteAccount(name);
        addLoggedIn(*accounts, name);
    }
    QSharedPointer<AccountViewModel> removed;
    for (const auto& card : accounts->cards())
    {
        // Set explicitly, because adding an account makes it current and would leave the last one
        // added.
        if (card->username().toStdString() == c.current)
            accounts->setCurrent(card.data());
        if (card->username().toStdString() == c.removed)
            removed = card;
    }
    ASSERT_TRUE(removed);
    removed->remove();
    ASSERT_TRUE(waitFor([&] { return accounts->accountCount() == int(c.accounts.size()) - 1; }));
    // Checked without another wait: once the list is one shorter, the new current account has to
    // be in place.
    EXPECT_EQ(currentName(*accounts), c.currentAfter);
    // The engine lets the account go once its logout has ended.
    EXPECT_TRUE(waitFor([&] { return settings_->context()->accounts().size() == c.accounts.size() - 1; }));
    // Null only in the case that removes the sole account; otherwise the successor has to be
    // running, not just selected.
    if (accounts->current())
    {
        EXPECT_FALSE(accounts->current()->isPaused());
    }
}

// With ann, bob and cid, removing the current bob passes on to cid, the next in order. Removing
// the current cid, which has none after it, falls back to bob. Removing cid while ann is current
// changes nothing, and removing the only account leaves an empty name.
INSTANTIATE_TEST_SUITE_P(
    Cases, AccountRemovalTest,
    ::testing::Values(RemovalCase{"CurrentSecondOfThree", {"ann", "bob", "cid"}, "bob", "bob", "cid"},
                      RemovalCase{"CurrentThirdOfThree", {"ann", "bob", "cid"}, "cid", "cid", "bob"},
                      RemovalCase{"NotCurrent", {"ann", "bob", "cid"}, "ann", "cid", "ann"},
                      RemovalCase{"TheOnlyOne", {"ann"}, "ann", "ann", ""}),
    [](const ::testing::TestParamInfo<RemovalCase>& info) { return std::string(info.param.name); });

// A card runs only while it is current and the list is not paused; the test changes each of the
// two conditions in turn.
TEST_F(AccountsViewModelTest, PausingStopsEveryCardAndResumingRunsOnlyTheCurrent)
{
    auto accounts = loadedAccounts();
    for (const char* name : {"ann", "bob"})
    {
        addSiteAccount(name);
        addLoggedIn(*accounts, name);
    }
    // A copy, so that indexes 0 and 1 mean the same two cards throughout, whatever the list does
    // when the current one changes.
    const auto cards = accounts->cards();
    accounts->setCurrent(cards[0].data());
    accounts->setPaused(true);
    for (const auto& card : cards)
        EXPECT_TRUE(card->isPaused());
    accounts->setPaused(false);
    EXPECT_FALSE(cards[0]->isPaused());
    EXPECT_TRUE(cards[1]->isPaused());
    // A new current card runs, the old one stops; while paused, neither runs.
    accounts->setCurrent(cards[1].data());
    EXPECT_TRUE(cards[0]->isPaused());
    EXPECT_FALSE(cards[1]->isPaused());
    accounts->setPaused(true);
    accounts->setCurrent(cards[0].data());
    EXPECT_TRUE(cards[0]->isPaused());
    EXPECT_TRUE(cards[1]->isPaused());
}

TEST_F(AccountsViewModelTest, UnfinishedTasksAreSummedAfterEachChange)
{
    auto accounts = loadedAccounts();
    addSiteAccount("ann");
    addSiteAccount("bob");
    const auto ann = addLoggedIn(*accounts, "ann");
    const auto bob = addLoggedIn(*accounts, "bob");
    ann->setUnfinished(2);
    bob->setUnfinished(3);
    // 2 + 3, then 0 + 3 below. No event loop runs in between, so the sum has to be right as soon
    // as setUnfinished returns.
    EXPECT_EQ(accounts->unfinishedTasksCount(), 5);
    ann->setUnfinished(0);
    EXPECT_EQ(accounts->unfinishedTasksCount(), 3);
}

// Losing the network twice shows one pinned notification; regaining it
// closes that notification.
TEST_F(AccountsViewModelTest, NetworkLossShowsOnePinnedNotificationUntilItReturns)
{
    // Read by the probe's handler, which need not run on the test's thread, hence atomic. The
    // handler answers 503 while it is false and 200 once it is true.
    std::atomic<bool> up{false};
    velquor::testkit::LoopbackServer probe;
    probe.on("*", "/probe",
             [&](const velquor::testkit::RecordedRequest&)
             { return velquor::testkit::Reply::withStatus(up ? 200 : 503); });
    // Declared before reachability, which uses it, and so destroyed after it.
    velquor::http::HttpApplicationContext http{[](boost::exception_ptr) {}};
    // The hour-long intervals keep timed checks out of the test, which asks for its checks through
    // checkNow.
    const auto reachability = Base::NetworkReachability::initialize(
        http, {QString::fromStdString(probe.url("/probe"))}, std::chrono::hours(1), std::chrono::hours(1));
    auto accounts = loadedAccounts();
    QSignalSpy updates(accounts.get(), &AccountsViewModel::networkReachableChanged);

    // `count` is the total of updates since the spy was made, not the number of new ones, so
    // successive calls pass 1, 2 and 3.
    const auto check = [&](int count)
    {
        reachability->checkNow();
        return waitFor([&] { return updates.count() >= count; });
    };
    const QString id = QStringLiteral("db91105b-b6aa-48d5-bd8e-d52c612d694f");
    ASSERT_TRUE(check(1));
    // The network is still down, so this also needs the list to report a check that changed
    // nothing.
    ASSERT_TRUE(check(2));
    EXPECT_FALSE(accounts->isNetworkReachable());
    EXPECT_TRUE(centre_->contains(id));
    // Still one after two losses: the second did not add another notification beside the first.
    ASSERT_EQ(centre_->notifications()->count(), 1);
    const auto shown = centre_->notifications()->at<Notification::UserNotification>(0);
    EXPECT_TRUE(shown->isPinned());
    EXPECT_EQ(shown->title(), QStringLiteral("Failed to establish connection"));
    EXPECT_EQ(shown->actionText(), QStringLiteral("Refresh"));

    // Takes effect with the next probe; the notification stays until check(3) has brought the new
    // result.
    up = true;
    ASSERT_TRUE(check(3));
    EXPECT_TRUE(accounts->isNetworkReachable());
    EXPECT_FALSE(centre_->contains(id));
}

} // namespace
} // namespace test
} // namespace TandrelBase
