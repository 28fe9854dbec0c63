#pragma once

// A temporary engine data folder with its database, and a Core over them
// whose log goes to a file the test can read.

#include <chrono>
#include <memory>
#include <string>

#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>

#include <velquor/instagramcommunity/common/CoreSettings.h>
#include <velquor/instagramcommunity/core/Core.h>
#include <velquor/testkit/TempDir.h>

namespace velquor
{
namespace instagramcommunity
{
namespace test
{

// Returns once a timer armed now on the engine with that delay has run its
// task, `periods` times one after another; false when the engine dropped it
// or the deadline passed. Timers fire in the order of their deadlines and
// their tasks run in order on the engine main thread, so by then every step
// an engine timer armed earlier with no longer a delay has run, and a chain
// of such steps has taken `periods` more steps: how a test shows that
// nothing happened in a quiet period, on the engine's own clock, however
// slow the machine.
bool passEngineTime(AsyncContext& engine, std::chrono::nanoseconds delay, int periods = 1);

// Returns once a task of this call ran on the engine main thread, then on the
// processing pool, then on the main thread again: what the steps that have
// already ended handed on has run by then. False when the engine dropped it.
bool settleEngine(AsyncContext& engine);

class CoreFixture
{
public:
    CoreFixture();
    ~CoreFixture();

    // A new Core over the same files; the previous one is disposed first.
    boost::shared_ptr<Core> restart(const CoreOptions& options = CoreOptions());
    // Disposes the Core, if any, and drops it.
    void stop();

    std::string logText() const;
    // Lines of the log holding text.
    int logCount(const std::string& text) const;
    // The raw value under a name of the database's meta table.
    std::string meta(const std::string& name) const;

    testkit::TempDir dir;
    std::string dbFile;
    std::string dataPath;
    std::string logFile;
    boost::shared_ptr<velquor::Log> log;
    boost::shared_ptr<Core> core;
};

// The engine's settings with some of their waits shortened, so that retries,
// failure waits and polls run in milliseconds; every other value is the
// base's (the built-in texts unless another base is given).
class ShortSettings : public CoreSettings
{
public:
    using Duration = std::chrono::nanoseconds;

    // The retry unit (regularHttpModerateDuration).
    static std::unique_ptr<CoreSettings> withUnit(Duration unit,
                                                  std::unique_ptr<CoreSettings> base = nullptr);
    // The failure wait (moderateWaitDuration).
    static std::unique_ptr<CoreSettings> withModerateWait(Duration wait);
    // The stored posts' update interval (updatePostsInterval).
    static std::unique_ptr<CoreSettings> withPostsInterval(Duration interval);

    explicit ShortSettings(std::unique_ptr<CoreSettings> base = nullptr);

    int actionErrorRetryCount() const override { return base_->actionErrorRetryCount(); }
    const RateLimits& softRateLimits() const override { return base_->softRateLimits(); }
    const RateLimits& hardRateLimits() const override { return base_->hardRateLimits(); }
    Duration regularHttpModerateDuration() const override
    {
        return unit ? *unit : base_->regularHttpModerateDuration();
    }
    Duration moderateWaitDuration() const override
    {
        return moderateWait ? *moderateWait : base_->moderateWaitDuration();
    }
    std::uint64_t thumbnailMaxBytes() const override { return base_->thumbnailMaxBytes(); }
    int getDurationMultiplier(int n) const override { return base_->getDurationMultiplier(n); }
    Duration eventsControlIntervalGlobal() const override { return base_->eventsControlIntervalGlobal(); }
    Duration actionsIntensitySafe() const override { return base_->actionsIntensitySafe(); }
    Duration actionsIntensityOptimal() const override { return base_->actionsIntensityOptimal(); }
    Duration actionsIntensityRisky() const override { return base_->actionsIntensityRisky(); }
    Duration updatePostsInterval() const override
    {
        return postsInterval ? *postsInterval : base_->updatePostsInterval();
    }
    const UsersListsSettings& usersListsSettings() const override { return base_->usersListsSettings(); }
    const UserApplicationSettings& userApplicationSettings() const override
    {
        return base_->userApplicationSettings();
    }

    // Set before the settings are handed to the Core.
    boost::optional<Duration> unit;
    boost::optional<Duration> moderateWait;
    boost::optional<Duration> postsInterval;

private:
    std::unique_ptr<CoreSettings> base_;
};

} // namespace test
} // namespace instagramcommunity
} // namespace velquor
