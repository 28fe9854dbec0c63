/*
 * Supplies the limits, delays and switches that callers read, from constants, setters or JSON.
 * Construction is layered: the base constructor fills in constant defaults, CoreSettingsFromJson
 * then replaces the sections whose JSON is not empty, and CoreSettingsDefaultFromJson feeds that
 * same path with the built-in texts. Hard limits are derived from the soft ones when no hard list
 * is given, so the soft limits have to be settled first. Waits that can change at run time are
 * kept in atomics as nanosecond counts. Settings is a separate chained builder for addresses,
 * paths and names.
 */
#include <velquor/instagramcommunity/common/CoreSettings.h>
#include <velquor/instagramcommunity/common/Settings.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <boost/make_shared.hpp>
#include <nlohmann/json.hpp>

#include <velquor/json/NlohmannJson.h>

namespace velquor
{
namespace instagramcommunity
{

namespace
{

using std::chrono::hours;
using std::chrono::nanoseconds;
using std::chrono::seconds;

// Minutes in these texts, as in the remote files.
const char kBuiltInRateLimits[] = R"({
  "softRateLimits": {"baseRateLimits": {"interval": 60, "limit": 60}},
  "hardRateLimits": [{
    "baseRateLimits": {"interval": 360, "limit": 360},
    "rateLimits": [
      {"label": "action.relationship", "interval": 360, "limit": 80},
      {"label": "action.follow", "interval": 360, "limit": 80},
      {"label": "action.unfollow", "interval": 360, "limit": 80},
      {"label": "action.block", "interval": 360, "limit": 80},
      {"label": "action.unblock", "interval": 360, "limit": 80},
      {"label": "action.comment", "interval": 360, "limit": 150},
      {"label": "action.like", "interval": 360, "limit": 150}
    ]
  }]
})";

// Fractions serve the short waits: 0.02 of a minute is 1.2 seconds and 0.1 is 6 seconds.
const char kBuiltInUsersLists[] = R"({
  "updateFollowingInterval": 60, "updateFollowersInterval": 180, "updateUsersEnabled": false,
  "updateUserInterval": 1, "updateUserIntervalInit": 0.02, "updateUserIntervalLoading": 0.1
})";

const char kBuiltInUserApplication[] = R"({"defaultFastSearchEnabled": true, "userRefreshEnabled": false})";

// Null, {} and [] count as "nothing given", which leaves the defaults in place. Numbers, booleans
// and strings do not.
bool isEmpty(const nlohmann::json& value)
{
    return value.is_null() || ((value.is_object() || value.is_array()) && value.empty());
}

// Picks the document by the address of the text, not its content, so callers must pass one of the
// three arrays above. A copy of the same text would match neither comparison and get the user
// application settings.
const nlohmann::json& builtIn(const char* text)
{
    // Parsed once; a failure here is a fault of the program itself.
    static const nlohmann::json rateLimits = nlohmann::json::parse(kBuiltInRateLimits);
    static const nlohmann::json usersLists = nlohmann::json::parse(kBuiltInUsersLists);
    static const nlohmann::json userApplication = nlohmann::json::parse(kBuiltInUserApplication);
    if (text == kBuiltInRateLimits)
        return rateLimits;
    return text == kBuiltInUsersLists ? usersLists : userApplication;
}

} // namespace

// Each setter in this group stores a copy and returns the same object, so calls chain, as in
// s.tempPath(a).logName(b). The URL lists are replaced whole, not appended to.
Settings& Settings::internalSettingsUrl(const std::vector<std::string>& urls)
{
    internalSettingsUrl_ = urls;
    return *this;
}

Settings& Settings::restrictionSettingsUrl(const std::vector<std::string>& urls)
{
    restrictionSettingsUrl_ = urls;
    return *this;
}

Settings& Settings::tempPath(const std::string& path)
{
    tempPath_ = path;
    return *this;
}

Settings& Settings::logName(const std::string& name)
{
    logName_ = name;
    return *this;
}

Settings& Settings::dbFile(const std::string& path)
{
    dbFile_ = path;
    return *this;
}

Settings& Settings::version(const std::string& text)
{
    version_ = text;
    return *this;
}

Settings& Settings::settingsFileForClassificatorsUrl(const std::string& url)
{
    settingsFileForClassificatorsUrl_ = url;
    return *this;
}

Settings& Settings::disableActivityFeed(bool value)
{
    disableActivityFeed_ = value;
    return *this;
}

UserApplicationSettingsFromJson::UserApplicationSettingsFromJson(const nlohmann::json& json)
{
    // The member is itself passed as the third argument before it is assigned, so it needs an
    // initial value by the time this body runs.
    defaultFastSearchEnabled_ =
        json::tryGet<bool>(json, "defaultFastSearchEnabled", defaultFastSearchEnabled_);
    userRefreshEnabled_ = json::tryGet<bool>(json, "userRefreshEnabled", userRefreshEnabled_);
}

boost::shared_ptr<UserApplicationSettingsFromJson>
UserApplicationSettingsFromJson::create(const nlohmann::json& json)
{
    return boost::make_shared<UserApplicationSettingsFromJson>(json);
}

// The label makes no difference here: 60 per 3600 seconds, the same as the soft base limits in the
// built-in JSON.
int RateLimitsDefault::getRateLimits(const std::string&) const
{
    return 60;
}

nanoseconds RateLimitsDefault::getInterval(const std::string&) const
{
    return seconds(3600);
}

nanoseconds RateLimitsDefault::getInterval() const
{
    return seconds(3600);
}

// Shares the soft limits and asks them on each call instead of copying numbers. The pointer must
// not be null, since getRateLimits dereferences it.
HardRateLimits::HardRateLimits(boost::shared_ptr<const RateLimits> soft) : soft_(std::move(soft)) {}

int HardRateLimits::getRateLimits(const std::string& label) const
{
    // The window here is six default soft windows, 21600 against 3600 seconds, and 6.6 allows a
    // tenth more than six times the soft limit. A soft limit of 60 gives 396; the cast drops
    // fractions, so 7 gives 46.2 and then 46.
    return static_cast<int>(static_cast<double>(soft_->getRateLimits(label)) * 6.6);
}

nanoseconds HardRateLimits::getInterval(const std::string&) const
{
    return seconds(21600);
}

nanoseconds HardRateLimits::getInterval() const
{
    return seconds(21600);
}

// The switch has no default, so a compiler can warn about a forgotten enumerator; a value outside
// the enum ends in the throw.
nanoseconds CoreSettings::getActionDelay(ActionsIntensity intensity) const
{
    switch (intensity)
    {
    case ActionsIntensity::Safe:
        return actionsIntensitySafe();
    case ActionsIntensity::Optimal:
        return actionsIntensityOptimal();
    case ActionsIntensity::Risky:
        return actionsIntensityRisky();
    }
    throw std::invalid_argument("Invalid ActionsIntensity");
}

std::unique_ptr<CoreSettings> CoreSettings::coreSettingsDefaultFromJson()
{
    return std::unique_ptr<CoreSettings>(new CoreSettingsDefaultFromJson());
}

// An empty argument leaves its section at the constant defaults, not at the built-in JSON. The two
// differ: the hard base limit is 396 in the first and 360 in the second.
std::unique_ptr<CoreSettings>
CoreSettings::coreSettingsFormJson(const nlohmann::json& rateLimits, const nlohmann::json& usersListSettings,
                                   const nlohmann::json& userApplicationSettings)
{
    return std::unique_ptr<CoreSettings>(
        new CoreSettingsFromJson(rateLimits, usersListSettings, userApplicationSettings));
}

// hardRateLimits_ is built from softRateLimits_, and members are initialised in the order the
// class declares them, so the soft pointer has to be declared first. 16u << 20 is 16777216 bytes.
CoreSettingsBase::CoreSettingsBase()
    : softRateLimits_(boost::make_shared<RateLimitsDefault>()),
      hardRateLimits_(boost::make_shared<HardRateLimits>(softRateLimits_)),
      usersListsSettings_(boost::make_shared<UsersListsSettingsBase>()),
      userApplicationSettings_(boost::make_shared<UserApplicationSettingsBase>()),
      regularHttpModerateDuration_(nanoseconds(seconds(70)).count()), thumbnailMaxBytes_(16u << 20),
      moderateWaitDuration_(nanoseconds(seconds(300)).count()),
      spamWaitDuration_(nanoseconds(hours(6)).count())
{
}

int CoreSettingsBase::actionErrorRetryCount() const
{
    return 2;
}

// The reference points into an object held by these settings, so it must not outlive them.
const RateLimits& CoreSettingsBase::softRateLimits() const
{
    return *softRateLimits_;
}

const RateLimits& CoreSettingsBase::hardRateLimits() const
{
    return *hardRateLimits_;
}

nanoseconds CoreSettingsBase::regularHttpModerateDuration() const
{
    return nanoseconds(regularHttpModerateDuration_.load());
}

// The atomic holds a plain integer, so the duration goes in as a nanosecond count and the getter
// wraps it again. Another thread sees the old or the new value, but changing two settings is not
// one step.
void CoreSettingsBase::setRegularHttpModerateDuration(nanoseconds unit)
{
    regularHttpModerateDuration_ = unit.count();
}

std::uint64_t CoreSettingsBase::thumbnailMaxBytes() const
{
    return thumbnailMaxBytes_;
}

void CoreSettingsBase::setThumbnailMaxBytes(std::uint64_t bytes)
{
    thumbnailMaxBytes_ = bytes;
}

nanoseconds CoreSettingsBase::moderateWaitDuration() const
{
    return nanoseconds(moderateWaitDuration_.load());
}

void CoreSettingsBase::setModerateWaitDuration(nanoseconds wait)
{
    moderateWaitDuration_ = wait.count();
}

nanoseconds CoreSettings::spamWaitDuration() const
{
    return hours(6);
}

nanoseconds CoreSettingsBase::spamWaitDuration() const
{
    return nanoseconds(spamWaitDuration_.load());
}

void CoreSettingsBase::setSpamWaitDuration(nanoseconds wait)
{
    spamWaitDuration_ = wait.count();
}

int CoreSettingsBase::getDurationMultiplier(int n) const
{
    // Doubles per step and stops at 32: n of 1, 2 and 3 gives 1, 2 and 4, while 6 and above give
    // 32. Zero or less gives 1, so a delay multiplied by the result never shrinks.
    if (n <= 0)
        return 1;
    return static_cast<int>(std::pow(2.0, std::min(n - 1, 5)));
}

nanoseconds CoreSettingsBase::eventsControlIntervalGlobal() const
{
    // 63 days: 5443200 / 86400 = 63.
    return seconds(5443200);
}

nanoseconds CoreSettingsBase::actionsIntensitySafe() const
{
    return seconds(30);
}

nanoseconds CoreSettingsBase::actionsIntensityOptimal() const
{
    return seconds(15);
}

nanoseconds CoreSettingsBase::actionsIntensityRisky() const
{
    return seconds(7);
}

nanoseconds CoreSettingsBase::updatePostsInterval() const
{
    return seconds(3600);
}

const UsersListsSettings& CoreSettingsBase::usersListsSettings() const
{
    return *usersListsSettings_;
}

const UserApplicationSettings& CoreSettingsBase::userApplicationSettings() const
{
    return *userApplicationSettings_;
}

CoreSettingsFromJson::CoreSettingsFromJson(const nlohmann::json& rateLimits,
                                           const nlohmann::json& usersListSettings,
                                           const nlohmann::json& userApplicationSettings)
{
    if (!isEmpty(rateLimits))
    {
        bool hardGiven = false;
        if (json::exists(rateLimits, "softRateLimits"))
            softRateLimits_ = RateLimitsFromJson::createFromJson(rateLimits["softRateLimits"]);
        if (json::exists(rateLimits, "hardRateLimits"))
        {
            const nlohmann::json& hard = rateLimits["hardRateLimits"];
            // Of the hard limits, just the first array element is used. An empty array or another
            // type counts as not given.
            if (hard.is_array() && !hard.empty())
            {
                hardRateLimits_ = RateLimitsFromJson::createFromJson(hard.front());
                hardGiven = true;
            }
        }
        // The object made by the base constructor still points to the default soft limits, so it
        // has to be rebuilt after the new ones are read. Otherwise a soft limit of 100 from JSON
        // would sit beside a hard limit of 396 instead of 660.
        if (!hardGiven)
            hardRateLimits_ = boost::make_shared<HardRateLimits>(softRateLimits_);
    }
    if (!isEmpty(usersListSettings))
        usersListsSettings_ = UsersListsSettingsFromJson::create(usersListSettings);
    if (!isEmpty(userApplicationSettings))
        userApplicationSettings_ = UserApplicationSettingsFromJson::create(userApplicationSettings);
}

CoreSettingsDefaultFromJson::CoreSettingsDefaultFromJson()
    : CoreSettingsFromJson(builtIn(kBuiltInRateLimits), builtIn(kBuiltInUsersLists),
                           builtIn(kBuiltInUserApplication))
{
}

} // namespace instagramcommunity
} // namespace velquor
