#pragma once

// The engine's tuning settings: pacing of automated actions, rate limits,
// refresh intervals of user lists and two user-application switches. An
// object never changes once built; the Core swaps in a new one as a whole.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

#include <boost/shared_ptr.hpp>
#include <nlohmann/json_fwd.hpp>

#include <velquor/instagramcommunity/common/ICRateLimits.h>
#include <velquor/instagramcommunity/common/ICUsersListsSettings.h>

namespace velquor
{
namespace instagramcommunity
{

enum class ActionsIntensity : int
{
    Safe = 0,
    Optimal = 1,
    Risky = 2,
};

class UserApplicationSettings
{
public:
    virtual ~UserApplicationSettings() = default;
    virtual bool defaultFastSearchEnabled() const = 0;
    virtual bool userRefreshEnabled() const = 0;
};

// true and false.
class UserApplicationSettingsBase : public UserApplicationSettings
{
public:
    bool defaultFastSearchEnabled() const override { return defaultFastSearchEnabled_; }
    bool userRefreshEnabled() const override { return userRefreshEnabled_; }

protected:
    bool defaultFastSearchEnabled_ = true;
    bool userRefreshEnabled_ = false;
};

// A key that is absent, null or not a boolean keeps its default.
class UserApplicationSettingsFromJson : public UserApplicationSettingsBase
{
public:
    explicit UserApplicationSettingsFromJson(const nlohmann::json& json);
    static boost::shared_ptr<UserApplicationSettingsFromJson> create(const nlohmann::json& json);
};

// 60 per hour for every label.
class RateLimitsDefault : public RateLimits
{
public:
    int getRateLimits(const std::string& label) const override;
    std::chrono::nanoseconds getInterval(const std::string& label) const override;
    std::chrono::nanoseconds getInterval() const override;
};

// Six hours at 6.6 times the referenced soft limits (truncated). Holds the
// soft limits it refers to, so they live as long as it does.
class HardRateLimits : public RateLimits
{
public:
    explicit HardRateLimits(boost::shared_ptr<const RateLimits> soft);

    int getRateLimits(const std::string& label) const override;
    std::chrono::nanoseconds getInterval(const std::string& label) const override;
    std::chrono::nanoseconds getInterval() const override;

private:
    boost::shared_ptr<const RateLimits> soft_;
};

class CoreSettings
{
public:
    virtual ~CoreSettings() = default;

    // Attempts after which a failing automated action is abandoned.
    virtual int actionErrorRetryCount() const = 0;
    // Hourly window checked before each action.
    virtual const RateLimits& softRateLimits() const = 0;
    // Six-hour window; also the base of the daily limits.
    virtual const RateLimits& hardRateLimits() const = 0;
    // The unit of the pacing stage's retry delays.
    virtual std::chrono::nanoseconds regularHttpModerateDuration() const = 0;
    virtual std::chrono::nanoseconds moderateWaitDuration() const = 0;
    // How long an action label waits after Instagram called it spam: 6 hours.
    virtual std::chrono::nanoseconds spamWaitDuration() const;
    // The largest thumbnail the search stages download.
    virtual std::uint64_t thumbnailMaxBytes() const = 0;
    virtual int getDurationMultiplier(int n) const = 0;
    virtual std::chrono::nanoseconds eventsControlIntervalGlobal() const = 0;
    virtual std::chrono::nanoseconds actionsIntensitySafe() const = 0;
    virtual std::chrono::nanoseconds actionsIntensityOptimal() const = 0;
    virtual std::chrono::nanoseconds actionsIntensityRisky() const = 0;
    virtual std::chrono::nanoseconds updatePostsInterval() const = 0;
    virtual const UsersListsSettings& usersListsSettings() const = 0;
    virtual const UserApplicationSettings& userApplicationSettings() const = 0;

    // The delay between actions at the intensity; throws
    // std::invalid_argument "Invalid ActionsIntensity" outside 0 to 2.
    std::chrono::nanoseconds getActionDelay(ActionsIntensity intensity) const;

    // The built-in texts.
    static std::unique_ptr<CoreSettings> coreSettingsDefaultFromJson();
    // Over the three parts of a restriction-settings document; an empty part
    // (null, {} or []) keeps the built-in objects. Lets the readers' JSON
    // errors pass.
    static std::unique_ptr<CoreSettings> coreSettingsFormJson(const nlohmann::json& rateLimits,
                                                              const nlohmann::json& usersListSettings,
                                                              const nlohmann::json& userApplicationSettings);
};

class CoreSettingsBase : public CoreSettings
{
public:
    CoreSettingsBase();

    int actionErrorRetryCount() const override;
    const RateLimits& softRateLimits() const override;
    const RateLimits& hardRateLimits() const override;
    // 70 s unless set.
    std::chrono::nanoseconds regularHttpModerateDuration() const override;
    void setRegularHttpModerateDuration(std::chrono::nanoseconds unit);
    // 300 s unless set.
    std::chrono::nanoseconds moderateWaitDuration() const override;
    void setModerateWaitDuration(std::chrono::nanoseconds wait);
    // 6 hours unless set.
    std::chrono::nanoseconds spamWaitDuration() const override;
    void setSpamWaitDuration(std::chrono::nanoseconds wait);
    // 16 MiB unless set.
    std::uint64_t thumbnailMaxBytes() const override;
    void setThumbnailMaxBytes(std::uint64_t bytes);
    // 1 for n <= 0, else 2^min(n - 1, 5).
    int getDurationMultiplier(int n) const override;
    std::chrono::nanoseconds eventsControlIntervalGlobal() const override;
    std::chrono::nanoseconds actionsIntensitySafe() const override;
    std::chrono::nanoseconds actionsIntensityOptimal() const override;
    std::chrono::nanoseconds actionsIntensityRisky() const override;
    std::chrono::nanoseconds updatePostsInterval() const override;
    const UsersListsSettings& usersListsSettings() const override;
    const UserApplicationSettings& userApplicationSettings() const override;

protected:
    boost::shared_ptr<const RateLimits> softRateLimits_;
    boost::shared_ptr<const RateLimits> hardRateLimits_;
    boost::shared_ptr<const UsersListsSettings> usersListsSettings_;
    boost::shared_ptr<const UserApplicationSettings> userApplicationSettings_;
    // Set before the settings are handed to the Core, read by its threads.
    std::atomic<std::int64_t> regularHttpModerateDuration_;
    std::atomic<std::uint64_t> thumbnailMaxBytes_;
    std::atomic<std::int64_t> moderateWaitDuration_;
    std::atomic<std::int64_t> spamWaitDuration_;
};

class CoreSettingsFromJson : public CoreSettingsBase
{
public:
    CoreSettingsFromJson(const nlohmann::json& rateLimits, const nlohmann::json& usersListSettings,
                         const nlohmann::json& userApplicationSettings);
};

class CoreSettingsDefaultFromJson : public CoreSettingsFromJson
{
public:
    CoreSettingsDefaultFromJson();
};

} // namespace instagramcommunity
} // namespace velquor
