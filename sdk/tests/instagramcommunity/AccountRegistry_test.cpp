// The Core's accounts registry over a real context.db: adding, restoring,
// enabling and removing accounts, the loading progress, the info request and
// the pass-throughs to the post schedulers.

#include <atomic>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "accounts/details/AccountImpl.h"
#include <velquor/Redaction.h>
#include <velquor/Utils.h>
#include <velquor/http/HttpApplicationContext.h>
#include <velquor/http/HttpConnectionSettings.h>
#include <velquor/instagram/SiteAddress.h>
#include <velquor/instagramcommunity/accounts/AccountContext.h>
#include <velquor/instagramcommunity/accounts/RelationshipUsers.h>
#include <velquor/instagramcommunity/records/User.h>
#include <velquor/instagramcommunity/scheduling/PostScheduler.h>
#include <velquor/testkit/InstagramStandInLogin.h>
#include <velquor/testkit/LoopbackServer.h>
#include <velquor/testkit/ProxyDaemons.h>
#include <velquor/testkit/TestCertificates.h>
#include <velquor/testkit/Waiting.h>

#include "DatabaseTestSupport.h"
#include "StandInTestSupport.h"

using namespace velquor::instagramcommunity;
namespace testkit = velquor::testkit;

namespace
{

// How quote() writes a uuid column.
std::string blob(const boost::uuids::uuid& id)
{
    // The digits must be upper case, because the tests search a dump for this text and the search
    // respects case. A byte 0xAF gives index 10 from its high four bits and 15 from its low four,
    // so it is written as AF.
    static const char digits[] = "0123456789ABCDEF";
    std::string text = "X'";
    for (const std::uint8_t byte : id)
    {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text + "'";
}

// Fixture in which each test starts with an opened Core on an empty registry. Accounts enter it
// through addAccount() or load(), and restart() shows what has survived in the database alone.
class Registry : public test::DatabaseTest
{
protected:
    void SetUp() override
    {
        // The base fixture is set up first, and the data directory must exist before restart()
        // opens a Core over it.
        DatabaseTest::SetUp();
        std::filesystem::create_directories(path("data"));
        restart();
    }

    // A new Core over the same files, reaching the site stand-in.
    void restart()
    {
        open(path("data"), test::onTheStandIn());
        const auto settings = core_->getHttpContext().connectionSettings();
        settings->connectTo[testkit::InstagramStandIn::host()] = site_.connectTo();
        settings->caFile = testkit::TestCertificates::instance().caFile();
    }

    // Runs loadAccounts() on the main thread, since the Core refuses it on others, and returns the
    // progress values in the order they were reported. The callback writes to a local vector by
    // reference, so it may only be called while the load is running.
    std::vector<unsigned> load()
    {
        std::vector<unsigned> reports;
        onMainThread(
            [&]
            {
                core_->loadAccounts(
                    [&](unsigned progress, CoreLoadingState state)
                    {
                        EXPECT_EQ(CoreLoadingState::Accounts, state);
                        reports.push_back(progress);
                    });
            });
        return reports;
    }

    // Null when the registry has no context for the account, so callers assert the result before
    // using it where that is in doubt. The returned pointer keeps the context alive while it is
    // held.
    boost::shared_ptr<AccountContext> context(const boost::shared_ptr<Account>& account)
    {
        return core_->accountContext(account).lock();
    }

    // Counts log lines that begin with the given text; an empty start matches every line. This
    // name hides the base fixture's row counter, which is why the tests spell out
    // test::DatabaseTest::count for tables.
    int count(int level, const std::string& category, const std::string& start)
    {
        int n = 0;
        for (const std::string& line : logLines(level, category))
            n += line.rfind(start, 0) == 0;
        return n;
    }

    // Must stay declared before login_, which is constructed from it.
    testkit::InstagramStandIn site_;
    testkit::InstagramStandInLogin login_{site_};
};

} // namespace

TEST_F(Registry, UnregisteredAccountsGetNeutralResultsSilently)
{
    EXPECT_EQ(0u, core_->accountsCount());
    EXPECT_TRUE(core_->accounts().empty());
    // Created against the Core but never passed to addAccount(), so the registry does not know it.
    // It has to get the same answers as a null account.
    const boost::shared_ptr<AccountImpl> stranger = AccountImpl::create(core_, "stranger");
    for (const boost::shared_ptr<Account>& account :
         {boost::shared_ptr<Account>(), boost::shared_ptr<Account>(stranger)})
    {
        SCOPED_TRACE(account ? "never added" : "null");
        EXPECT_TRUE(core_->accountContext(account).expired());
        EXPECT_FALSE(core_->accountEnabled(account));
        // Not registered is not being removed.
        EXPECT_FALSE(core_->accountDisposing(account));
        // Passes both for a null result and for an object of another type; only the wrapper type
        // is ruled out. followers(), in contrast, must return an object.
        EXPECT_FALSE(boost::dynamic_pointer_cast<RelationshipUsersWrapper>(core_->following(account)));
        EXPECT_TRUE(core_->followers(account));
        // An unknown account shares the cache that a null account gets, rather than being given
        // one of its own.
        EXPECT_EQ(core_->userCache(boost::shared_ptr<Account>()), core_->userCache(account));
        EXPECT_TRUE(core_->searchTasks(account).empty());
        EXPECT_TRUE(core_->actionTasks(account).empty());
        // These two calls have no neutral value to return, so they throw, and failureOf() hands
        // back the message.
        EXPECT_EQ("Core: broken account context", test::failureOf([&] { core_->events(account); }));
        EXPECT_EQ("Core: broken account context",
                  test::failureOf([&] { core_->actionsQueueAccountPtr(account); }));
        EXPECT_FALSE(core_->postScheduler(account));
        EXPECT_EQ(PostSchedulerState::None, core_->postSchedulerState(account));
        EXPECT_FALSE(core_->addScheduledPost(account, PostParameters()));
        EXPECT_FALSE(core_->removeScheduledPost(account, boost::shared_ptr<Post>()));
        EXPECT_TRUE(core_->getScheduledPosts(account).empty());
        EXPECT_FALSE(core_->subscribeOnSchedulerStateChanges(account, [](PostSchedulerState) {}).connected());
        EXPECT_FALSE(core_->updateAccount(account));
    }
    EXPECT_TRUE(logLines(2, "Core").empty());
    EXPECT_EQ(0, count(2, "", ""));
    // Asking about an unknown account must not create a row for it either.
    EXPECT_EQ(0, test::DatabaseTest::count("Account"));
}

TEST_F(Registry, AddRestoreAndRemoveLeaveNoRowBehind)
{
    const boost::shared_ptr<AccountImpl> added = AccountImpl::create(core_, "Anna");
    ASSERT_TRUE(core_->addAccount(added));
    ASSERT_TRUE(added->identifier());
    // Copied out because the id is the only link to the account after the restart, when the old
    // objects no longer belong to the current Core.
    const boost::uuids::uuid id = *added->identifier();
    EXPECT_EQ(1u, core_->accountsCount());
    EXPECT_EQ(added, core_->findAccount(id));
    EXPECT_TRUE(core_->accountEnabled(added));
    EXPECT_FALSE(core_->accountDisposing(added));
    const boost::shared_ptr<AccountContext> first = context(added);
    ASSERT_TRUE(first);
    EXPECT_EQ(added->user(), first->selfUser());
    EXPECT_TRUE(first->activityPoll());

    // The same account again reuses its context and its rows.
    ASSERT_TRUE(core_->addAccount(added));
    // Compares pointers: a second add must not replace the context, or holders of the first one
    // would be left with a stale object.
    EXPECT_EQ(first, context(added));
    EXPECT_EQ(1u, core_->accountsCount());
    EXPECT_EQ(1, test::DatabaseTest::count("Account"));
    // The name is stored here in lower case, while the account itself keeps "Anna", as the checks
    // after the restart show. A single row also proves that the second add did not duplicate it.
    EXPECT_EQ(std::vector<std::string>{"anna|6"},
              rows("SELECT username, relationshipType FROM RelationshipUsers"));

    // The flag has to reach the database at once, because the restart below reads it back from
    // there.
    core_->setAccountEnabled(added, false);
    EXPECT_FALSE(first->enabled());
    EXPECT_EQ("0", value("SELECT enabled FROM Account"));

    restart();
    EXPECT_EQ(0u, core_->accountsCount());
    // A single row takes the whole share in one step, so the only report is 49.
    EXPECT_EQ(std::vector<unsigned>{49}, load());
    ASSERT_EQ(1u, core_->accountsCount());
    const boost::shared_ptr<Account> restored = core_->findAccount(id);
    ASSERT_TRUE(restored);
    EXPECT_EQ("Anna", restored->userName());
    EXPECT_FALSE(core_->accountEnabled(restored));
    ASSERT_TRUE(context(restored)->selfUser());
    EXPECT_EQ("Anna", context(restored)->selfUser()->userName());

    // Rows the account owns elsewhere go with it.
    const boost::uuids::uuid search = addSearch(id);
    addTask(id);
    // Proves that the dump writes ids in the form blob() produces. Without this, the searches
    // after the removal would find nothing even if the rows were still there.
    EXPECT_NE(std::string::npos, dump().find(blob(search)));

    // True means only that the removal has begun. The account counts as disposing straight away,
    // while its departure from the registry has to be waited for.
    EXPECT_TRUE(core_->removeAccount(restored));
    EXPECT_TRUE(core_->accountDisposing(restored));
    ASSERT_TRUE(testkit::eventually([&] { return core_->accountsCount() == 0; }));
    // The closing log line is awaited as well as the count, so that the log and the database are
    // examined only once the removal has finished.
    ASSERT_TRUE(testkit::eventually([&] { return count(4, "Core", "0 accounts remain") == 1; }));
    // Removed and gone from the registry, it stays on its way out.
    EXPECT_TRUE(core_->accountDisposing(restored));
    EXPECT_EQ(1, count(4, "Core", "Logout complete"));
    EXPECT_EQ(1, count(4, "Core", "Remove account from database"));
    const std::string all = dump();
    EXPECT_EQ(std::string::npos, all.find(blob(id)));
    EXPECT_EQ(std::string::npos, all.find(blob(search)));
    EXPECT_EQ(0, test::DatabaseTest::count("Account"));
    EXPECT_EQ(0, test::DatabaseTest::count("RelationshipUsers"));

    // A second removal is refused rather than repeated, and the one log line names the account as
    // it was typed.
    EXPECT_FALSE(core_->removeAccount(restored));
    EXPECT_EQ(1, count(3, "", "Can't remove account: not found: Anna"));
}

TEST_F(Registry, AnUnwritableRowRegistersNothing)
{
    // Makes SQLite itself reject the insert, so addAccount() meets a real database error. The
    // failure must leave no registry entry, no context and no relationship rows.
    exec("CREATE TRIGGER refuse BEFORE INSERT ON Account BEGIN SELECT RAISE(ABORT, 'refused'); END");
    const boost::shared_ptr<AccountImpl> account = AccountImpl::create(core_, "anna");
    EXPECT_FALSE(core_->addAccount(account));
    EXPECT_EQ(0u, core_->accountsCount());
    EXPECT_TRUE(core_->accountContext(account).expired());
    EXPECT_EQ(1, count(2, "", "Can't add account entry to database: "));
    EXPECT_EQ(0, test::DatabaseTest::count("RelationshipUsers"));
    // The registry never took this account, so no removal will dispose of it and the test does so
    // itself.
    account->dispose();
}

TEST_F(Registry, LoadingReportsProgressWithinItsShare)
{
    // One table size with the exact progress values expected, in order, and the number of accounts
    // that must end up registered.
    struct Case
    {
        const char* name;
        int rows;
        std::vector<unsigned> reports;
        unsigned registered;
    };
    // Ten values, 11 to 47. The expected numbers fit a start of 7 and a share of 42: ten rows give
    // 42 / 10, rounded down to 4 per row, so the last report is 47 and not 49. Three rows give 14
    // each: 21, 35, 49.
    std::vector<unsigned> every4;
    for (unsigned p = 11; p <= 47; p += 4)
        every4.push_back(p);
    // With more rows than the share has points, progress moves by one and is reported for every
    // second row, so a hundred rows give 50 reports.
    std::vector<unsigned> hundred;
    for (unsigned p = 8; p <= 49; ++p)
        hundred.push_back(p);
    // 8 to 49 is 42 values; the remaining 8 reports repeat 49, because progress must not leave its
    // share.
    hundred.resize(50, 49);
    const Case cases[] = {
        {"three rows", 3, {21, 35, 49}, 3},
        {"ten rows", 10, every4, 10},
        {"a hundred rows", 100, hundred, 100},
        {"no rows", 0, {}, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Clears the rows of the previous case. The restart then empties the registry too, so the
        // count covers this case only.
        exec("DELETE FROM Account");
        for (int i = 0; i < c.rows; ++i)
            addAccount("user" + std::to_string(i));
        restart();
        EXPECT_EQ(c.reports, load());
        EXPECT_EQ(c.registered, core_->accountsCount());
    }
    // A row whose id cannot be read is left out with one line; the other
    // rows still load.
    addAccount("anna");
    // An empty blob cannot hold the sixteen bytes of a uuid. The table was left empty by the last
    // case, so "anna" is the only row that can load.
    exec("INSERT INTO Account (id, user, enabled) VALUES (X'', 'ghost', 1)");
    restart();
    // failureOf() returns this text when nothing was thrown, so the bad row must not end the load
    // with an exception.
    EXPECT_EQ("no failure", test::failureOf([&] { load(); }));
    EXPECT_EQ(1u, core_->accountsCount());
    int skipped = 0;
    for (const std::string& line : logLines(2, "Database"))
        skipped += line.find("Unreadable row X'' of Account skipped") != std::string::npos;
    EXPECT_EQ(1, skipped);
    // Called directly on the test's thread, unlike load(), which goes through the main thread. The
    // empty callback is never reached.
    EXPECT_EQ("Core::loadAccounts: invalid thread",
              test::failureOf([&] { core_->loadAccounts(OnLoadingProgress()); }));
}

TEST_F(Registry, InfoRequestGoesThroughTheAccountsProxyWithoutItsSession)
{
    testkit::LoopbackServer info;
    std::string reply = "address 203.0.113.7 ";
    reply.append(400, 'x');
    // The handler and the host must be in place before the proxy is set, since setting it is what
    // sends the request.
    info.on("GET", "/getinfo", testkit::Reply::withBody(reply));
    core_->setInfoServiceHost("127.0.0.1", info.port());
    const boost::shared_ptr<AccountImpl> account = AccountImpl::create(core_, "anna");
    ASSERT_TRUE(core_->addAccount(account));

    testkit::Tinyproxy first;
    // No queryInfo() is called here: the change of proxy alone triggers the request.
    account->connectionSettings()->setProxy(first.settings());
    ASSERT_TRUE(info.waitForRequests(1));
    // The proxy logs the port it was asked to reach, which shows that the request did not go to
    // the service directly.
    EXPECT_TRUE(first.waitForLog(std::to_string(info.port())));
    const testkit::RecordedRequest request = info.lastRequest();
    EXPECT_EQ("GET", request.method);
    // Returns those of the listed headers that the request carried. An empty result means that
    // neither the session cookies nor the headers meant for the site reached the info service.
    EXPECT_TRUE(request
                    .headerNamesAmong({"Cookie", "X-CSRFToken", "X-Instagram-AJAX", "X-IG-App-ID",
                                       "X-Requested-With", "Referer", "Origin"})
                    .empty());
    ASSERT_TRUE(testkit::eventually([&] { return count(4, "", "info request for account anna: ") == 1; }));
    // The reply is cut for the log, with its full length.
    for (const std::string& line : logLines(4, ""))
    {
        if (line.rfind("info request for account anna: ", 0) == 0)
        {
            // The reply is 420 characters long, so the whole line is compared with quoteForLog()'s
            // form of it rather than with the raw text.
            EXPECT_EQ("info request for account anna: " + velquor::quoteForLog(reply), line);
        }
    }

    // A changed proxy asks again, through the new one.
    testkit::Tinyproxy second;
    account->connectionSettings()->setProxy(second.settings());
    ASSERT_TRUE(info.waitForRequests(2));
    EXPECT_TRUE(second.waitForLog(std::to_string(info.port())));
    // Its reply is logged before the account goes.
    ASSERT_TRUE(testkit::eventually([&] { return count(4, "", "info request for account anna: ") == 2; }));

    // An error reply is not logged.
    info.on("GET", "/getinfo", testkit::Reply::withStatus(500));
    // Asks by hand this time, as the proxy has not changed.
    context(account)->queryInfo();
    ASSERT_TRUE(info.waitForRequests(3));
    EXPECT_TRUE(core_->removeAccount(account));
    ASSERT_TRUE(testkit::eventually([&] { return core_->accountsCount() == 0; }));
    // Still the two lines from the successful replies. The count is taken after the account has
    // left the registry, not right after the server saw the third request.
    EXPECT_EQ(2, count(4, "", "info request for account anna: "));
}

TEST_F(Registry, NoInfoHostNoRequest)
{
    testkit::LoopbackServer info;
    const boost::shared_ptr<AccountImpl> account = AccountImpl::create(core_, "anna");
    ASSERT_TRUE(core_->addAccount(account));
    // No host has been set yet, so this must send nothing.
    context(account)->queryInfo();
    core_->setInfoServiceHost("127.0.0.1", info.port());
    // An empty host switches the requests off again after one was set, so the query that follows
    // must be silent too.
    core_->setInfoServiceHost("");
    context(account)->queryInfo();
    // The next query with a host is the first the service sees: its answer
    // comes after any request the two before would have sent.
    info.on("GET", "/getinfo", testkit::Reply::withBody("{}"));
    core_->setInfoServiceHost("127.0.0.1", info.port());
    context(account)->queryInfo();
    ASSERT_TRUE(testkit::eventually([&] { return count(4, "", "info request for account anna: ") == 1; }));
    // Of the three queries only the last one may arrive.
    EXPECT_EQ(1u, info.requests().size());
}

TEST_F(Registry, SchedulerCallsReachTheAccountsOwnScheduler)
{
    const boost::shared_ptr<AccountImpl> account = AccountImpl::create(core_, "anna");
    ASSERT_TRUE(core_->addAccount(account));
    EXPECT_EQ(PostSchedulerState::Stopped, core_->postSchedulerState(account));
    // Kept to compare by address later: starting and resuming must act on this scheduler and not
    // put another in its place.
    const boost::shared_ptr<PostScheduler> scheduler = context(account)->postScheduler();
    // Collects the states passed to the subscriber, so the test can wait for a notification that
    // may arrive after the call that caused it has returned.
    testkit::Recorder<int> states;
    const auto connection = core_->subscribeOnSchedulerStateChanges(
        account, [&states](PostSchedulerState state) { states.add(static_cast<int>(state)); });
    EXPECT_TRUE(connection.connected());
    core_->startPostsScheduler(account);
    // The state itself must have changed by the time the start call returns; only the notification
    // below is waited for.
    EXPECT_EQ(PostSchedulerState::InProgress, core_->postSchedulerState(account));
    EXPECT_TRUE(states.waitFor(static_cast<int>(PostSchedulerState::InProgress)));
    core_->resumePostsScheduler(account);
    EXPECT_EQ(scheduler, context(account)->postScheduler());
    // The one the façade hands out.
    EXPECT_EQ(scheduler, core_->postScheduler(account));
    // Posts are refused until the scheduler publishes.
    EXPECT_FALSE(core_->addScheduledPost(account, PostParameters()));
    // A null post is refused in the same way, with false and no exception.
    EXPECT_FALSE(core_->replaceScheduledPost(account, boost::shared_ptr<Post>(), PostParameters()));
    EXPECT_FALSE(core_->removeScheduledPost(account, boost::shared_ptr<Post>()));
    EXPECT_TRUE(core_->getScheduledPosts(account).empty());

    core_->setSchedulerPostingPriority(SchedulerPostingPriority::PostingTime);
    core_->setSchedulerBehaviorAfterError(SchedulerBehaviorAfterError::Suspend);
    // An empty task on the main thread gives anything the two setters queued there earlier the
    // chance to run before the values are read.
    onMainThread([] {});
    EXPECT_EQ(SchedulerPostingPriority::PostingTime, core_->schedulerPostingPriority());
    EXPECT_EQ(SchedulerBehaviorAfterError::Suspend, core_->schedulerBehaviorAfterError());
    // The options are set on the Core for all accounts, yet they must also reach a scheduler that
    // already exists.
    EXPECT_EQ(SchedulerPostingPriority::PostingTime, scheduler->schedulerPostingPriority());
    EXPECT_EQ(SchedulerBehaviorAfterError::Suspend, scheduler->schedulerBehaviorAfterError());
    EXPECT_TRUE(logLines(2, "Core").empty());
}

// Two threads add, switch, look up and remove accounts while a third keeps changing a setting and
// has the main thread list the accounts. It checks each caller's own results and the final total,
// not any order between threads.
TEST_F(Registry, GuiThreadsAndTheEngineThreadShareTheMap)
{
    std::atomic<bool> stop{false};
    std::thread engine(
        [&]
        {
            // Runs until the other threads are done, so their calls overlap with it the whole
            // time.
            while (!stop)
            {
                core_->setSchedulerPostingPriority(SchedulerPostingPriority::PostingTime);
                onMainThread([&] { core_->accounts(); });
            }
        });
    std::vector<std::thread> gui;
    for (int t = 0; t < 2; ++t)
        gui.emplace_back(
            [&, t]
            {
                for (int i = 0; i < 10; ++i)
                {
                    // The thread number is part of the name, from user0-0 to user1-9, so no two
                    // accounts share a name and each thread can rely on the state of its own.
                    const auto account =
                        AccountImpl::create(core_, "user" + std::to_string(t) + "-" + std::to_string(i));
                    EXPECT_TRUE(core_->addAccount(account));
                    core_->setAccountEnabled(account, i % 2 == 0);
                    EXPECT_EQ(i % 2 == 0, core_->accountEnabled(account));
                    EXPECT_TRUE(core_->findAccount(*account->identifier()));
                    core_->postSchedulerState(account);
                    core_->accountsCount();
                    // Removes i = 0, 3, 6 and 9, which is four of the ten accounts of each thread.
                    if (i % 3 == 0)
                    {
                        EXPECT_TRUE(core_->removeAccount(account));
                    }
                }
            });
    // The account threads are joined before the stop flag is set; the other way round they could
    // run on without competition.
    for (std::thread& thread : gui)
        thread.join();
    stop = true;
    engine.join();
    // Two threads with ten accounts each, less four removed by each, leave 12. The count is
    // awaited because removals may still be finishing after the threads have ended.
    ASSERT_TRUE(testkit::eventually([&] { return core_->accountsCount() == 12; }));
}
