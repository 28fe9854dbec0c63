// The staged loading of a Core against the settings server and the site
// stand-in: the order of its reports, joining callers, failures, dispose
// during a run and the database cleanup that follows a run.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "accounts/details/AccountImpl.h"
#include <velquor/testkit/Waiting.h>

#include "StandInTestSupport.h"
#include "common/details/LoadingProgress.h"
#include "core/details/StagedLoading.h"

namespace velquor
{
namespace instagramcommunity
{

// Reaches into a run under way, as a stage's callback on a wrong thread would.
class LoadingTestAccess
{
public:
    static void resumeOnThisThread(Core& core) { core.loading_->resume(); }
};

namespace
{

using std::chrono::milliseconds;
using Progress = std::pair<unsigned, CoreLoadingState>;
using S = CoreLoadingState;

bool ended(const std::vector<Progress>& reports)
{
    return !reports.empty() && (reports.back().second == S::Finished || reports.back().second == S::Failed);
}

std::string text(const std::vector<Progress>& reports)
{
    std::string all;
    for (const Progress& report : reports)
        all += std::to_string(report.first) + ":" + std::to_string(static_cast<int>(report.second)) + " ";
    return all;
}

class Loading : public test::StandInTest
{
protected:
    void SetUp() override
    {
        StandInTest::SetUp();
        settings_.serve(*core_);
    }

    // A new Core over the same files, reaching both stand-ins.
    void restart(const CoreOptions& options = CoreOptions())
    {
        open(path("data"), options);
        reachTheStandIn();
        settings_.serve(*core_);
    }

    void addAccount(const std::string& name)
    {
        testkit::StandInProfile profile;
        profile.user = testkit::StandInUser(name);
        profiles_.addProfile(profile);
        ASSERT_TRUE(core_->addAccount(AccountImpl::create(core_, name)));
    }

    std::function<void(unsigned, CoreLoadingState)> recordInto(testkit::Recorder<Progress>& reports)
    {
        return [&reports](unsigned progress, CoreLoadingState state) { reports.add({progress, state}); };
    }

    // Loads and waits for the run's end.
    std::vector<Progress> load()
    {
        testkit::Recorder<Progress> reports;
        core_->load(recordInto(reports));
        EXPECT_TRUE(reports.waitUntil(ended));
        return reports.values();
    }

    int logged(const std::string& start)
    {
        int n = 0;
        for (const std::string& line : logLines())
            n += line.find(start) != std::string::npos;
        return n;
    }

    // The thread-id field of the first log line holding text.
    std::string threadOf(const std::string& text)
    {
        for (const std::string& line : logLines())
            if (line.find(text) != std::string::npos)
            {
                const std::size_t open = line.find('(');
                return line.substr(open, line.find(')') - open);
            }
        return "<none>";
    }

    // Waits for a call on another thread than the engine's.
    template <class F> bool returnsOnAnotherThread(F&& f)
    {
        auto done = std::async(std::launch::async, std::forward<F>(f));
        return done.wait_for(testkit::kDeadline) == std::future_status::ready;
    }

    test::SettingsStandIn settings_;
};

TEST(LoadingProgressHelpers, StepsDividersAndBounds)
{
    struct Case
    {
        unsigned from, to, count, step, divider;
    };
    // The refresh share with 2, 10 and 100 accounts, the other shares, and
    // the degenerate intervals.
    const Case cases[] = {
        {50, 54, 2, 2, 1},  {50, 54, 10, 1, 2},      {50, 54, 100, 1, 25}, {7, 49, 2, 21, 1},
        {7, 49, 100, 1, 2}, {55, 67, 0, 1, 1},       {54, 50, 3, 1, 1},    {50, 50, 5, 1, 1},
        {68, 87, 19, 1, 1}, {68, 87, 10000, 1, 526},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.from) + ".." + std::to_string(c.to) + " x" + std::to_string(c.count));
        const unsigned step = calcProgressStep(c.from, c.to, c.count);
        EXPECT_EQ(c.step, step);
        EXPECT_EQ(c.divider, calcSimpleDividerForProgressInterval(c.from, c.to, c.count, step));
    }

    unsigned progress = 50;
    EXPECT_EQ(50u, trySetProgress(7, progress));
    EXPECT_EQ(50u, trySetProgress(101, progress));
    EXPECT_EQ(98u, trySetProgress(98, progress));
    progress = 95;
    EXPECT_EQ(97u, tryIncreaseProgress(3, progress, 97));
    EXPECT_EQ(97u, progress);
}

TEST_F(Loading, AFullRunReportsEveryStageAndStoresTheRefreshedUsers)
{
    addAccount("anna");
    addAccount("boris");
    restart();

    // The internal settings wait until a second call is queued.
    testkit::Gate joined;
    settings_.server.on("GET", test::SettingsStandIn::kInternalPath,
                        [&joined](const testkit::RecordedRequest&)
                        {
                            joined.wait();
                            return testkit::Reply::withBody("{}");
                        });
    testkit::Recorder<Progress> first;
    testkit::Recorder<Progress> second;
    core_->load(recordInto(first));
    ASSERT_TRUE(settings_.server.waitForRequests(1));
    // Queued behind the waiting stage: it joins once the internal settings
    // are in, before the restriction settings are asked for.
    core_->load(recordInto(second));
    joined.open();
    ASSERT_TRUE(first.waitUntil(ended));
    ASSERT_TRUE(second.waitUntil(ended));

    const std::vector<Progress> expected = {
        {0, S::Started},       {1, S::ConnectionSettings}, {3, S::RemoteSettings}, {5, S::RemoteSettings},
        {7, S::Accounts},      {28, S::Accounts},          {49, S::Accounts},      {50, S::RefreshUsers},
        {52, S::RefreshUsers}, {54, S::RefreshUsers},      {55, S::SearchTasks},   {68, S::ActionTasks},
        {88, S::CacheCleanup}, {91, S::CacheCleanup},      {94, S::CacheCleanup},  {97, S::CacheCleanup},
        {98, S::Finishing},    {100, S::Finished},
    };
    EXPECT_EQ(text(expected), text(first.values()));
    // The second caller gets its own start and the run's later reports.
    const std::vector<Progress> joinedReports(expected.begin() + 4, expected.end());
    std::vector<Progress> expectedSecond = {{0, S::Started}};
    expectedSecond.insert(expectedSecond.end(), joinedReports.begin(), joinedReports.end());
    EXPECT_EQ(text(expectedSecond), text(second.values()));
    EXPECT_EQ(1, logged("Normal loading process..."));
    EXPECT_EQ(1, logged("Loading in progress, add additional handler..."));
    EXPECT_EQ(2u, settings_.server.requests().size());

    // Each own user was refreshed, its picture downloaded, recorded and kept
    // by the cache cleanup that ran after it.
    EXPECT_EQ(2, test::DatabaseTest::count("DownloadedMedia"));
    for (const std::string& picture : rows("SELECT path FROM DownloadedMedia"))
        EXPECT_TRUE(std::filesystem::exists(picture)) << picture;
    EXPECT_EQ(2, std::stoi(value("SELECT count(*) FROM User WHERE downloadedThumbnailId IN "
                                 "(SELECT id FROM DownloadedMedia)")));
    EXPECT_NE("<no row>", value("SELECT value FROM meta WHERE name = 'lastCleanup'"));

    // A later call gets the end at once; no second run.
    EXPECT_EQ(text({{0, S::Started}, {100, S::Finished}}), text(load()));
    EXPECT_EQ(1, logged("Data already loaded"));
    EXPECT_EQ(2u, settings_.server.requests().size());
}

TEST_F(Loading, WithoutAccountsTheRefreshIsSkipped)
{
    const std::vector<Progress> reports = load();
    const std::string all = text(reports);
    EXPECT_NE(std::string::npos, all.find("50:5 55:6 68:7 ")) << all;
    EXPECT_EQ(Progress(100, S::Finished), reports.back());
    EXPECT_EQ(0u, profiles_.pictures().requests().size());
}

TEST_F(Loading, OneWarmUpServesEveryAccountOfTheRun)
{
    // Each account's stored sets are read by several loads; the file is
    // warmed up once for all of them. The cache cleanup, which warms up on
    // its own, is not due.
    for (const char* name : {"anna", "boris", "clara"})
        addAccount(name);
    exec("DELETE FROM meta WHERE name = 'lastCleanup'");
    exec("INSERT INTO meta (name, value) VALUES ('lastCleanup', CAST(strftime('%s', 'now') AS INTEGER))");
    restart();
    const std::uint64_t opened = core_->database().warmUpCount();
    EXPECT_EQ(Progress(100, S::Finished), load().back());
    EXPECT_EQ(3u, core_->accountsCount());
    EXPECT_EQ(opened + 1, core_->database().warmUpCount());
}

TEST_F(Loading, AFailingStageEndsTheRunOnceAndFreesTheAccounts)
{
    CoreOptions options;
    options.databaseCleanupDelay = milliseconds(0);
    addAccount("anna");
    restart(options);
    // The action stage cannot read its table (a row it cannot read would
    // only be left out).
    exec("ALTER TABLE Action RENAME TO ActionAside");
    const std::vector<Progress> reports = load();
    ASSERT_GE(reports.size(), 2u);
    EXPECT_EQ(Progress(68, S::ActionTasks), reports[reports.size() - 2]);
    EXPECT_EQ(Progress(100, S::Failed), reports.back());
    EXPECT_EQ(1, logged("loading error: "));

    // Another thread reaches the accounts map again.
    EXPECT_TRUE(returnsOnAnotherThread([this] { return core_->accounts().size(); }));
    EXPECT_EQ(1u, core_->accountsCount());
    const boost::shared_ptr<Account> account = core_->accounts().front();
    const std::size_t settingsAsked = settings_.server.requests().size();
    EXPECT_EQ(0, logged("Cleaning database..."));

    // Once the row is mended the next load starts at the stage that failed:
    // neither the settings nor the accounts are loaded twice.
    exec("ALTER TABLE ActionAside RENAME TO Action");
    const std::vector<Progress> again = load();
    ASSERT_GE(again.size(), 3u);
    EXPECT_EQ(Progress(0, S::Started), again.front());
    EXPECT_EQ(Progress(68, S::ActionTasks), again[1]);
    EXPECT_EQ(Progress(100, S::Finished), again.back());
    EXPECT_EQ(0, logged("Data already loaded"));
    EXPECT_EQ(settingsAsked, settings_.server.requests().size());
    ASSERT_EQ(1u, core_->accountsCount());
    EXPECT_EQ(account, core_->accounts().front());
    // Now loaded: a further call ends at once.
    EXPECT_EQ(text({{0, S::Started}, {100, S::Finished}}), text(load()));
}

TEST_F(Loading, TheRunsReportsReachTheAccountsWhileOtherThreadsWaitForTheEnd)
{
    addAccount("anna");
    restart();
    testkit::Gate settingsHeld;
    settings_.server.on("GET", test::SettingsStandIn::kInternalPath,
                        [&settingsHeld](const testkit::RecordedRequest&)
                        {
                            settingsHeld.wait();
                            return testkit::Reply::withBody("{}");
                        });
    // Each report calls back into the registry on the engine main thread,
    // from inside the run.
    testkit::Recorder<Progress> reports;
    testkit::Recorder<std::string> seen;
    core_->load(
        [&](unsigned progress, CoreLoadingState state)
        {
            const std::vector<boost::shared_ptr<Account>> all = core_->accounts();
            const bool found = !all.empty() && core_->findAccount(*all.front()->identifier()) &&
                               core_->accountContext(all.front()).lock();
            seen.add(std::to_string(progress) + ":" + std::to_string(core_->accountsCount()) + ":" +
                     std::to_string(all.size()) + (found ? ":found" : ""));
            reports.add({progress, state});
        });
    ASSERT_TRUE(settings_.server.waitForRequests(1));

    // Asked before the stored accounts are in: the answer waits for them.
    std::atomic<bool> asking{false};
    auto waited = std::async(std::launch::async,
                             [&]
                             {
                                 asking = true;
                                 return core_->accountsCount();
                             });
    ASSERT_TRUE(testkit::eventually([&] { return asking.load(); }));
    settingsHeld.open();
    ASSERT_TRUE(reports.waitUntil(ended));
    EXPECT_EQ(Progress(100, S::Finished), reports.values().back());
    ASSERT_EQ(std::future_status::ready, waited.wait_for(testkit::kDeadline));
    EXPECT_EQ(1u, waited.get());

    const std::vector<std::string> calls = seen.values();
    EXPECT_EQ("0:0:0", calls.front());
    EXPECT_NE(calls.end(), std::find(calls.begin(), calls.end(), "49:1:1:found"));
    EXPECT_EQ("100:1:1:found", calls.back());
    // Dispose from another thread finds the accounts free.
    EXPECT_TRUE(returnsOnAnotherThread([this] { core_->dispose(); }));
}

TEST_F(Loading, AResumeOnAWrongThreadFailsTheRunThere)
{
    CoreOptions options;
    options.remoteSettingsPause = std::chrono::hours(1);
    restart(options);
    settings_.server.on("GET", test::SettingsStandIn::kInternalPath, testkit::Reply::withStatus(503));
    testkit::Recorder<Progress> reports;
    core_->load(recordInto(reports));
    ASSERT_TRUE(settings_.server.waitForRequests(1));
    ASSERT_TRUE(reports.waitFor({3, S::RemoteSettings}));

    LoadingTestAccess::resumeOnThisThread(*core_);
    ASSERT_TRUE(reports.waitUntil(ended));
    EXPECT_EQ(Progress(100, S::Failed), reports.values().back());
    EXPECT_EQ(1, logged("Core::loadProcess: invalid thread"));
    EXPECT_TRUE(returnsOnAnotherThread([this] { return core_->accounts().size(); }));

    // The pause between attempts is an hour: returning at all shows that
    // dispose did not wait for it.
    EXPECT_TRUE(returnsOnAnotherThread([this] { core_->dispose(); }));
    const std::vector<Progress> all = reports.values();
    EXPECT_EQ(1, std::count_if(all.begin(), all.end(),
                               [](const Progress& p)
                               { return p.second == S::Failed || p.second == S::Finished; }));
}

TEST_F(Loading, DisposeWhileTheSettingsServerRefusesEndsTheRunAtOnce)
{
    // A pause between attempts that dispose must not wait for.
    CoreOptions options;
    options.remoteSettingsPause = std::chrono::hours(1);
    restart(options);
    settings_.server.on("GET", test::SettingsStandIn::kInternalPath, testkit::Reply::withStatus(503));
    testkit::Recorder<Progress> reports;
    core_->load(recordInto(reports));
    ASSERT_TRUE(settings_.server.waitForRequests(1));

    const int stopped = logged("Threads stopped");
    EXPECT_TRUE(returnsOnAnotherThread([this] { core_->dispose(); }));
    ASSERT_TRUE(ended(reports.values())) << text(reports.values());
    EXPECT_EQ(Progress(100, S::Failed), reports.values().back());
    EXPECT_EQ(1u, settings_.server.requests().size());
    EXPECT_EQ(stopped + 1, logged("Threads stopped"));
}

TEST_F(Loading, TheDatabaseIsCleanedOnceAfterARunOnTheSecondPool)
{
    CoreOptions options;
    options.databaseCleanupDelay = milliseconds(50);
    restart(options);
    addUser("orphan");
    ASSERT_EQ(Progress(100, S::Finished), load().back());
    ASSERT_TRUE(testkit::eventually([this] { return logged("Database has been cleaned") == 1; }));
    EXPECT_EQ(1, logged("Cleaning database..."));
    EXPECT_EQ(0, test::DatabaseTest::count("User"));
    EXPECT_NE(threadOf("Loading data"), threadOf("Cleaning database..."));
    // A later load schedules nothing more.
    load();
    core_->dispose();
    EXPECT_EQ(1, logged("Cleaning database..."));
}

TEST_F(Loading, DisposedBeforeTheDelayTheDatabaseIsNotCleaned)
{
    // Dispose must not wait for the cleanup an hour away.
    CoreOptions options;
    options.databaseCleanupDelay = std::chrono::hours(1);
    restart(options);
    addUser("orphan");
    ASSERT_EQ(Progress(100, S::Finished), load().back());
    EXPECT_TRUE(returnsOnAnotherThread([this] { core_->dispose(); }));
    EXPECT_EQ(0, logged("Cleaning database..."));
    EXPECT_EQ(1, test::DatabaseTest::count("User"));
}

} // namespace
} // namespace instagramcommunity
} // namespace velquor
