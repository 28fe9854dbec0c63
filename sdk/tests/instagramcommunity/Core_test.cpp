/*
 * Checks the Core from outside: its data folder and path helpers, its switches and settings, and
 * above all its shut-down. Most checks on threads hold a task at a known point or poll for a
 * condition, and read the outcome from atomics, recorders or the log file. Tests on the fixture
 * share its Core and log; the others build a Core over their own temporary folder and dispose it
 * themselves. After dispose the object can still be called, but it takes no more work.
 */
#include <velquor/instagramcommunity/core/Core.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <boost/asio/io_context.hpp>
#include <boost/regex.hpp>

#include <velquor/Log.h>
#include <velquor/http/HttpApplicationContext.h>
#include <velquor/instagram/InternalSettigns.h>
#include <velquor/instagramcommunity/db/Database.h>
#include <velquor/sqlite/Connection.h>
#include <velquor/sqlite/SQLiteAPI.h>
#include <velquor/testkit/Waiting.h>

#include "CoreTestSupport.h"

namespace velquor
{
namespace instagramcommunity
{
namespace
{

namespace fs = std::filesystem;

// Gives each test a fresh fixture and a short name for its Core. The name is a reference to the
// fixture's own pointer, so it follows a restart, and a reset through it leaves the fixture
// nothing to dispose. The fixture must stay declared first, because the reference binds to its
// member.
class CoreTest : public ::testing::Test
{
protected:
    test::CoreFixture fixture;
    boost::shared_ptr<Core>& core = fixture.core;
};

TEST(CoreDataFolder, MadeWithAllSubfolders)
{
    const testkit::TempDir dir;
    prepareTempPath(dir.path());
    int folders = 0;
    for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
        folders += entry.is_directory() ? 1 : 0;
    // Three top folders (photos, users, classification) and 256 two-digit hex folders, 00 to FF,
    // in each of the first two: 3 + 2 * 256 = 515.
    EXPECT_EQ(515, folders);
    EXPECT_TRUE(fs::is_directory(dir.path() + "/photos/00"));
    EXPECT_TRUE(fs::is_directory(dir.path() + "/users/FF"));
    EXPECT_TRUE(fs::is_directory(dir.path() + "/users/A0"));
    EXPECT_TRUE(fs::is_directory(dir.path() + "/classification"));
    // Existing folders are kept, with what is in them.
    std::ofstream(dir.path() + "/photos/26/kept.jpeg") << "x";
    prepareTempPath(dir.path());
    EXPECT_TRUE(fs::exists(dir.path() + "/photos/26/kept.jpeg"));

    try
    {
        // Caught by hand instead of with EXPECT_THROW because the message is checked too; the
        // failure line is reached only if nothing was thrown.
        prepareTempPath(dir.file("missing"));
        ADD_FAILURE() << "a missing folder was accepted";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ("Path not exist", e.what());
    }
    EXPECT_THROW(Core::create(velquor::Log::createEmpty(), dir.file("context.db"), dir.file("missing")),
                 std::runtime_error);
}

TEST(CoreDataFolder, FileIdsAndLogPath)
{
    // The expected ids match the low byte of the sum of the characters, as two upper-case hex
    // digits. The letters of "scheduling" add up to 1062, or 0x426, giving 26; three times 0x7f is
    // 0x17D, giving 7D. The last entry covers a character that is negative where char is signed.
    const std::pair<const char*, const char*> ids[] = {
        {"scheduling", "26"}, {"", "00"}, {"A", "41"}, {"\x7f\x7f\x7f", "7D"}, {"\xff", "FF"}};
    for (const auto& id : ids)
        EXPECT_EQ(id.second, formatFileId(id.first)) << id.first;

    const std::string path = logPath("/data", "scheduler");
    // The time varies from run to run, so only its digits are matched; the doubled slash after the
    // folder is part of the expected result. An empty folder or name gives an empty path.
    EXPECT_TRUE(boost::regex_match(path, boost::regex(R"(/data//scheduler_\d{8}_\d\d-\d\d-\d\dUTC\.log)")))
        << path;
    EXPECT_EQ("", logPath("", "scheduler"));
    EXPECT_EQ("", logPath("/data", ""));
}

TEST_F(CoreTest, PathsThreadsAndSwitches)
{
    EXPECT_EQ(fixture.dataPath + "/photos/26", core->photoPath("scheduling"));
    EXPECT_EQ(fixture.dataPath + "/users/26", core->userPath("scheduling"));
    EXPECT_EQ(fixture.dataPath + "/photos", core->photoPath());
    // The fixture makes only the empty data folder, so these entries come from creating the Core.
    // Files would be counted as well, so the number also shows that there are none.
    EXPECT_EQ(515, std::distance(fs::recursive_directory_iterator(fixture.dataPath),
                                 fs::recursive_directory_iterator()));

    EXPECT_FALSE(core->inMainThread());
    testkit::Recorder<bool> inMain;
    core->runAsync([this, &inMain] { inMain.add(core->inMainThread()); });
    ASSERT_TRUE(inMain.waitForCount(1));
    EXPECT_TRUE(inMain.values()[0]);

    EXPECT_EQ(core->globalTimingEvents(), core->globalTimingEvents());
    EXPECT_EQ(ActionsIntensity::Optimal, core->actionsItensity());
    EXPECT_EQ(std::chrono::nanoseconds(std::chrono::seconds(15)), core->getStandardActionTimeout());
    const DailyActionsLimits daily = core->dailyActionsLimits();
    EXPECT_EQ(600, daily.likes);
    EXPECT_EQ(320, daily.relationships);
    EXPECT_TRUE(core->getInternalSettings());
    EXPECT_EQ(std::string("Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
                          "Chrome/75.0.3770.80 Safari/537.36"),
              core->getHttpContext().userAgent());

    // The starting values are checked first, so that the checks after the setters show a real
    // change. Direct action mode is switched on and off again: it ends where it began, and the log
    // has to show both steps.
    EXPECT_FALSE(core->debugMode());
    EXPECT_FALSE(core->directActionMode());
    EXPECT_FALSE(core->activityFeedDisabled());
    EXPECT_TRUE(core->unfollowListEnabled());
    EXPECT_FALSE(core->getClassificationEnable());
    core->setDebugMode(true);
    core->setDirectActionMode(true);
    core->setDirectActionMode(false);
    core->setDisableActivityFeed(true);
    core->setVersion("1.0.1.370");
    core->setSettingsFileForClassificatorsUrl("https://example.test/c.json");
    EXPECT_TRUE(core->debugMode());
    EXPECT_FALSE(core->directActionMode());
    EXPECT_TRUE(core->activityFeedDisabled());
    EXPECT_EQ("1.0.1.370", core->version());
    EXPECT_EQ("https://example.test/c.json", core->getSettingsFileForClassificatorsUrl());
    EXPECT_EQ(1, fixture.logCount("Set debug mode: 1"));
    EXPECT_EQ(1, fixture.logCount("Set Direct Action Mode: 1"));
    EXPECT_EQ(1, fixture.logCount("Set Direct Action Mode: 0"));
    EXPECT_EQ(1, fixture.logCount("Application version: 1.0.1.370"));
    EXPECT_EQ(1, fixture.logCount("Init IC Core, database: " + fixture.dbFile));
}

TEST(CoreWithoutDataFolder, MakesNoFoldersAndRelativePaths)
{
    const testkit::TempDir dir;
    const auto core = Core::create(velquor::Log::createEmpty(), dir.file("context.db"));
    EXPECT_EQ("photos", core->photoPath());
    EXPECT_EQ("users/26", core->userPath("scheduling"));
    core->dispose();
    EXPECT_FALSE(fs::exists(dir.file("photos")));
}

TEST_F(CoreTest, SettingsAreSwappedWhileHoldersKeepTheirs)
{
    // This holder keeps the first settings object through all the swaps below, so at the end it
    // must still answer 150 while the Core answers 396.
    const boost::shared_ptr<const CoreSettings> before = core->settings();
    EXPECT_EQ(150, before->hardRateLimits().getRateLimits("action.like"));
    std::atomic<bool> stop{false};
    std::thread reader(
        [&]
        {
            while (!stop)
            {
                // The held pointer keeps one settings object alive while it is read, even if a
                // swap happens meanwhile. Either object satisfies the check, as the limit is 150
                // before the first swap and 396 after it.
                const auto held = core->settings();
                EXPECT_GE(held->hardRateLimits().getRateLimits("action.like"), 150);
            }
        });
    for (int i = 0; i < 200; ++i)
        core->setCoreSettings(CoreSettings::coreSettingsFormJson(nullptr, nullptr, nullptr));
    stop = true;
    reader.join();
    EXPECT_EQ(396, core->settings()->hardRateLimits().getRateLimits("action.like"));
    EXPECT_EQ(150, before->hardRateLimits().getRateLimits("action.like"));
}

TEST_F(CoreTest, DisposeStopsInOrderAndDropsWork)
{
    // A task that is running when dispose begins finishes; the one queued
    // behind it never runs. The running one holds on until the engine main
    // thread's loop is being stopped.
    std::atomic<bool> queuedRan{false};
    // Opened from inside the first task, so that dispose starts only once that task is really
    // running and could not itself be dropped from the queue.
    testkit::Gate running;
    boost::asio::io_context& mainLoop = core->getWorkingService();
    core->runAsync(
        [&running, &mainLoop]
        {
            running.open();
            // Keeps the main thread busy until its loop is stopped, which leaves no moment in
            // which the queued task could start.
            testkit::eventually([&mainLoop] { return mainLoop.stopped(); });
        });
    core->runAsync([&queuedRan] { queuedRan = true; });
    ASSERT_TRUE(running.wait());
    core->dispose();
    EXPECT_FALSE(queuedRan);

    std::atomic<bool> lateRan{false};
    core->runAsync([&lateRan] { lateRan = true; });
    // A refused timer is reported by false, the result passEngineTime relies on to give up at
    // once.
    EXPECT_FALSE(core->runAsyncTimeout(std::chrono::milliseconds(1), [&lateRan] { lateRan = true; }));
    EXPECT_FALSE(core->getInternalSettings());
    EXPECT_FALSE(lateRan);

    const std::string log = fixture.logText();
    const auto stopping = log.find("Stopping working threads... (");
    const auto stopped = log.find("Threads stopped, [");
    // Both lines must be found before their places are compared: a missing second one would give
    // npos, the largest value, and pass the order check.
    EXPECT_NE(std::string::npos, stopping) << log;
    EXPECT_NE(std::string::npos, stopped) << log;
    EXPECT_LT(stopping, stopped);
    EXPECT_EQ(std::string::npos, log.find("unexpected error")) << log;
    // A second dispose does nothing.
    core->dispose();
    EXPECT_EQ(1, fixture.logCount("Threads stopped")) << fixture.logText();
    EXPECT_EQ(std::string::npos, fixture.logText().find("unexpected error")) << fixture.logText();
    // Releases the fixture's own pointer, so the destructor runs here, while the log can still be
    // read.
    core.reset();
    EXPECT_EQ(1, fixture.logCount("Destructor"));
}

TEST_F(CoreTest, DisposeGoesOnWhenTheSaveFails)
{
    // A database that refuses the write: the save fails, the rest of the
    // shut-down still runs.
    {
        // The block closes this second connection and releases its lock before dispose tries to
        // write.
        const sqlite::ConnectionPtr other = sqlite::Connection::open(fixture.dbFile, sqlite::open_read_write);
        sqlite::Connection::LockType lock(*other);
        // Both kinds of write are refused, so the save fails whether a name is new to the table or
        // already there.
        other->execute(
            lock,
            "CREATE TRIGGER refuse_insert BEFORE INSERT ON meta BEGIN SELECT RAISE(ABORT, 'refused'); END;"
            "CREATE TRIGGER refuse_update BEFORE UPDATE ON meta BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    }
    core->dispose();
    EXPECT_EQ(1, fixture.logCount("Core::dispose: unexpected error")) << fixture.logText();
    EXPECT_NE(std::string::npos, fixture.logText().find("INSERT INTO meta")) << fixture.logText();
    EXPECT_EQ(1, fixture.logCount("Threads stopped")) << fixture.logText();
    std::atomic<bool> ran{false};
    core->runAsync([&ran] { ran = true; });
    EXPECT_FALSE(ran);
    // After dispose the HTTP context is gone, and asking for it throws instead of returning a dead
    // reference.
    EXPECT_THROW(core->getHttpContext(), std::runtime_error);
}

TEST(CoreLifeCycle, ManyCreateDisposeCycles)
{
    const testkit::TempDir dir;
    fs::create_directories(dir.file("data"));
    for (int i = 0; i < 50; ++i)
    {
        // The same files are used in every round, so from the second one on the Core opens an
        // existing database and folder tree.
        const auto core = Core::create(velquor::Log::createEmpty(), dir.file("context.db"), dir.file("data"));
        std::atomic<int> ran{0};
        for (int j = 0; j < 5; ++j)
        {
            core->runAsync([&ran] { ++ran; });
            core->runProcessing([&ran] { ++ran; });
        }
        core->globalTimingEvents();
        // Must come before the end of the round: the tasks hold a reference to the counter, which
        // is destroyed before the Core.
        core->dispose();
        // Only an upper bound, 5 * 2 = 10 tasks, because dispose may drop those still queued.
        EXPECT_LE(ran.load(), 10);
    }
}

// The engine's threads as the areas below the Core take them: the Core
// itself while it lives, and gone with it, never kept alive by a weak holder.
TEST(CoreLifeCycle, TheExecutorHandedDownGoesWithTheCore)
{
    const testkit::TempDir dir;
    fs::create_directories(dir.file("data"));
    boost::shared_ptr<Core> core =
        Core::create(velquor::Log::createEmpty(), dir.file("context.db"), dir.file("data"));
    // Held weakly, so that this test does not itself keep the Core alive and spoil the expiry
    // checks below.
    const boost::weak_ptr<AsyncContext> executor = executorOf(core);
    EXPECT_EQ(static_cast<AsyncContext*>(core.get()), executor.lock().get());
    EXPECT_FALSE(executorOf(boost::shared_ptr<EngineServices>()));

    core->dispose();
    const boost::weak_ptr<Core> weak = core;
    core.reset();
    // Polled, since another thread may still hold the Core for a moment after this pointer is
    // released.
    ASSERT_TRUE(testkit::eventually([&weak] { return weak.expired(); }));
    EXPECT_TRUE(executor.expired());
}

} // namespace
} // namespace instagramcommunity
} // namespace velquor
