/*
 * Runs a Core over a temporary folder and lets a test wait on the engine's own threads instead of
 * sleeping. Both waits queue a task that sets a promise and block the caller on its future, so
 * they must not be called on the engine main thread. The fixture disposes one Core before it opens
 * the next over the same files. The settings wrapper answers from its overrides first, then from
 * its base.
 */
#include "CoreTestSupport.h"

#include <filesystem>
#include <future>
#include <memory>
#include <sstream>

#include <velquor/AsyncContext.h>
#include <velquor/Log.h>
#include <velquor/instagramcommunity/db/Database.h>
#include <velquor/sqlite/Metadata.h>
#include <velquor/testkit/TestUtils.h>
#include <velquor/testkit/Waiting.h>

namespace velquor
{
namespace instagramcommunity
{
namespace test
{

namespace
{

// Whether the task holding `ran` set it in time; a task the engine dropped
// breaks the promise instead.
bool came(std::future<void>& done, std::chrono::nanoseconds most)
{
    if (done.wait_for(most) != std::future_status::ready)
        return false;
    try
    {
        done.get();
        return true;
    }
    catch (const std::future_error&)
    {
        return false;
    }
}

} // namespace

bool passEngineTime(AsyncContext& engine, std::chrono::nanoseconds delay, int periods)
{
    // A millisecond more: a timer armed just before with the same delay could
    // have the same deadline, and equal deadlines fire in no set order.
    const std::chrono::nanoseconds marker = delay + std::chrono::milliseconds(1);
    // Each timer is armed only after the previous one has run, so the periods add up: a delay of
    // 10 ms and 3 periods take at least 33 ms.
    for (int i = 0; i < periods; ++i)
    {
        // A promise can be set only once, so each period makes its own; it is shared because the
        // task may still run after the wait has given up.
        auto ran = std::make_shared<std::promise<void>>();
        std::future<void> done = ran->get_future();
        if (!engine.runAsyncTimeout(marker, [ran] { ran->set_value(); }))
            return false;
        if (!came(done, marker + testkit::kDeadline))
            return false;
    }
    return true;
}

bool settleEngine(AsyncContext& engine)
{
    auto ran = std::make_shared<std::promise<void>>();
    std::future<void> done = ran->get_future();
    // The caller holds the engine until this returns.
    AsyncContext* const raw = &engine;
    // Nested because each hop must be queued from within the one before; posted side by side, the
    // tasks could overlap.
    engine.runAsync([raw, ran]
                    { raw->runProcessing([raw, ran] { raw->runAsync([ran] { ran->set_value(); }); }); });
    return came(done, testkit::kDeadline);
}

CoreFixture::CoreFixture()
    : dir("velquor-core"), dbFile(dir.file("context.db")), dataPath(dir.file("data")),
      logFile(dir.file("engine.log"))
{
    std::filesystem::create_directories(dataPath);
    log = velquor::Log::create(logFile);
    core = Core::create(log, dbFile, dataPath);
}

CoreFixture::~CoreFixture()
{
    // Runs before the members are destroyed, so the Core stops while its log and folder still
    // exist.
    stop();
}

boost::shared_ptr<Core> CoreFixture::restart(const CoreOptions& options)
{
    stop();
    core = Core::create(log, dbFile, dataPath, options);
    return core;
}

void CoreFixture::stop()
{
    // Null after an earlier stop or a test's own reset. Dispose comes before the release, since
    // another holder could keep the Core alive.
    if (core)
        core->dispose();
    core.reset();
}

std::string CoreFixture::logText() const
{
    return std::filesystem::exists(logFile) ? testkit::readFile(logFile) : std::string();
}

int CoreFixture::logCount(const std::string& text) const
{
    std::istringstream lines(logText());
    int count = 0;
    for (std::string line; std::getline(lines, line);)
        count += line.find(text) != std::string::npos ? 1 : 0;
    return count;
}

std::string CoreFixture::meta(const std::string& name) const
{
    // A Core of its own reads the file as the next run would.
    Database database(dbFile);
    const auto metadata = database.metadata();
    sqlite::Metadata::LockType lock(*metadata->owner());
    return metadata->get(lock, name, std::string());
}

ShortSettings::ShortSettings(std::unique_ptr<CoreSettings> base)
    : base_(base ? std::move(base) : std::make_unique<CoreSettingsDefaultFromJson>())
{
}

std::unique_ptr<CoreSettings> ShortSettings::withUnit(Duration unit, std::unique_ptr<CoreSettings> base)
{
    auto settings = std::make_unique<ShortSettings>(std::move(base));
    // The getter tests for presence, not value: a unit of zero is returned as zero and does not
    // fall back to the base.
    settings->unit = unit;
    return settings;
}

std::unique_ptr<CoreSettings> ShortSettings::withModerateWait(Duration wait)
{
    auto settings = std::make_unique<ShortSettings>();
    settings->moderateWait = wait;
    return settings;
}

std::unique_ptr<CoreSettings> ShortSettings::withPostsInterval(Duration interval)
{
    auto settings = std::make_unique<ShortSettings>();
    settings->postsInterval = interval;
    return settings;
}

} // namespace test
} // namespace instagramcommunity
} // namespace velquor
