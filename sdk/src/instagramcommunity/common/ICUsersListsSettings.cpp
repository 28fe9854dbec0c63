#include <velquor/instagramcommunity/common/ICUsersListsSettings.h>

#include <algorithm>
#include <cmath>

#include <boost/lexical_cast/try_lexical_convert.hpp>
#include <boost/make_shared.hpp>
#include <nlohmann/json.hpp>

#include <velquor/json/NlohmannJson.h>

namespace velquor
{
namespace instagramcommunity
{

namespace
{

// The stored counts are unsigned 32-bit: larger ones clamp to the largest.
const double kCountMost = 4294967295.0;

// The largest count of Unit that fits the 32-bit range and a duration in
// nanoseconds (2^32 - 1 minutes would not).
template <class Unit> double mostOf()
{
    const double fits =
        static_cast<double>(std::chrono::duration_cast<Unit>(std::chrono::nanoseconds::max()).count());
    return std::min(kCountMost, std::trunc(fits));
}

// The member read as a number or numeric text, when it is one, finite and
// not negative.
bool readNonNegative(const nlohmann::json& json, const char* key, double& value)
{
    if (!json::exists(json, key))
        return false;
    const nlohmann::json& member = json[key];
    if (member.is_string() && member.get_ref<const std::string&>().find('-') != std::string::npos)
        return false;
    const double read = json::tryGetLexicalCast<double>(json, key, -1.0);
    if (!std::isfinite(read) || !(read >= 0.0))
        return false;
    value = read;
    return true;
}

// Whole minutes; a text must hold a whole number, a JSON number loses its
// fraction.
std::chrono::nanoseconds wholeMinutes(const nlohmann::json& json, const char* key,
                                      std::chrono::nanoseconds current)
{
    double value = 0;
    if (!readNonNegative(json, key, value))
        return current;
    if (json[key].is_string())
    {
        unsigned long long count = 0;
        if (!boost::conversion::try_lexical_convert(json[key].get_ref<const std::string&>(), count))
            return current;
        value = static_cast<double>(count);
    }
    const double count = std::min(std::trunc(value), mostOf<std::chrono::minutes>());
    return std::chrono::minutes(static_cast<std::int64_t>(count));
}

// Fractional minutes truncated to whole units of Unit.
template <class Unit>
std::chrono::nanoseconds fractionalMinutes(const nlohmann::json& json, const char* key,
                                           std::chrono::nanoseconds current)
{
    double value = 0;
    if (!readNonNegative(json, key, value))
        return current;
    const double perMinute =
        static_cast<double>(std::chrono::duration_cast<Unit>(std::chrono::minutes(1)).count());
    const double count = std::min(std::trunc(value * perMinute), mostOf<Unit>());
    return Unit(static_cast<std::int64_t>(count));
}

} // namespace

UsersListsSettingsBase::UsersListsSettingsBase()
    : updateFollowingInterval_(std::chrono::minutes(60)), updateFollowersInterval_(std::chrono::minutes(180)),
      updateUserInterval_(std::chrono::seconds(60)), updateUserIntervalInit_(std::chrono::milliseconds(1200)),
      updateUserIntervalLoading_(std::chrono::milliseconds(6000))
{
}

UsersListsSettingsFromJson::UsersListsSettingsFromJson(const nlohmann::json& json)
{
    updateFollowingInterval_ = wholeMinutes(json, "updateFollowingInterval", updateFollowingInterval_);
    updateFollowersInterval_ = wholeMinutes(json, "updateFollowersInterval", updateFollowersInterval_);
    if (json::exists(json, "updateUsersEnabled") && json["updateUsersEnabled"].is_boolean())
        updateUsersEnabled_ = json["updateUsersEnabled"].get<bool>();
    updateUserInterval_ =
        fractionalMinutes<std::chrono::seconds>(json, "updateUserInterval", updateUserInterval_);
    updateUserIntervalInit_ =
        fractionalMinutes<std::chrono::milliseconds>(json, "updateUserIntervalInit", updateUserIntervalInit_);
    updateUserIntervalLoading_ = fractionalMinutes<std::chrono::milliseconds>(
        json, "updateUserIntervalLoading", updateUserIntervalLoading_);
}

boost::shared_ptr<UsersListsSettings> UsersListsSettingsFromJson::create(const nlohmann::json& json)
{
    return boost::make_shared<UsersListsSettingsFromJson>(json);
}

} // namespace instagramcommunity
} // namespace velquor
