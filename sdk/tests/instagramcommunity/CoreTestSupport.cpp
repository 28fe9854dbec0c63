#include "CoreTestSupport.h"

#include <filesystem>
#include <sstream>

#include <velquor/Log.h>
#include <velquor/instagramcommunity/db/Database.h>
#include <velquor/sqlite/Metadata.h>
#include <velquor/testkit/TestUtils.h>

namespace velquor
{
namespace instagramcommunity
{
namespace test
{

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
