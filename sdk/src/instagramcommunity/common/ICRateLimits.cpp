/*
 * Reads per-label rate limits from JSON and projects them onto a full day. Each label has an
 * interval and a limit, and labels that aren't listed use the base pair. The calculator asks any
 * RateLimits for the three action labels and scales each limit from its own interval to 24 hours.
 */
#include <velquor/instagramcommunity/common/ICRateLimits.h>

#include <cmath>
#include <limits>

#include <boost/make_shared.hpp>
#include <boost/optional/optional.hpp>
#include <nlohmann/json.hpp>

#include <velquor/json/NlohmannJson.h>

#include "common/details/JsonText.h"

namespace velquor
{
namespace instagramcommunity
{

namespace
{

const std::chrono::nanoseconds kMinute(60000000000LL);

std::chrono::nanoseconds minutes(int count)
{
    return kMinute * static_cast<std::int64_t>(count);
}

// A JSON number as int, a fraction truncated; nothing for any other value
// and for numbers outside the int range.
boost::optional<int> numberAsInt(const nlohmann::json& entry, const char* key)
{
    const auto found = entry.find(key);
    // Numeric text such as "60" is refused here, unlike in the base limits, which go through a
    // lexical cast.
    if (found == entry.end() || !found->is_number())
        return boost::none;
    if (found->is_number_float())
    {
        const double value = found->get<double>();
        // The bounds lie one outside the int range because the fraction is cut off afterwards:
        // 2147483647.9 becomes 2147483647, while 2147483648.0 is refused. The negated form also
        // refuses NaN.
        if (!(value > std::numeric_limits<int>::min() - 1.0 && value < std::numeric_limits<int>::max() + 1.0))
            return boost::none;
        return static_cast<int>(value);
    }
    // Tested before the signed read, since an unsigned value above the signed 64-bit range would
    // come out wrong there.
    if (found->is_number_unsigned())
    {
        const auto value = found->get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(std::numeric_limits<int>::max()))
            return boost::none;
        return static_cast<int>(value);
    }
    const auto value = found->get<std::int64_t>();
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        return boost::none;
    return static_cast<int>(value);
}

} // namespace

RateLimitsFromJson::RateLimitsFromJson(const nlohmann::json& value) : baseInterval_(minutes(60))
{
    // The const operator[] needs an existing key, so presence is checked first. Within the base
    // object, interval and limit each fall back to 60 on their own.
    if (json::exists(value, "baseRateLimits"))
    {
        const nlohmann::json& base = value["baseRateLimits"];
        baseInterval_ = minutes(json::tryGetLexicalCast<int>(base, "interval", 60));
        baseLimit_ = json::tryGetLexicalCast<int>(base, "limit", 60);
    }
    if (!json::exists(value, "rateLimits"))
        return;

    const nlohmann::json& list = value["rateLimits"];
    auto read = [this](const nlohmann::json& entry)
    {
        if (!entry.is_object())
            return;
        const std::string label = json::tryGet(entry, "label", "");
        const boost::optional<int> interval = numberAsInt(entry, "interval");
        const boost::optional<int> limit = numberAsInt(entry, "limit");
        // An incomplete entry is skipped whole, so a label is in both maps or in neither.
        if (label.empty() || !interval || !limit)
            return;
        // A label that occurs twice keeps the values of its last complete entry.
        intervals_[label] = minutes(*interval);
        limits_[label] = *limit;
    };
    // For an object the member values are read and their keys ignored, so {"a": {"label":
    // "action.like", "interval": 60, "limit": 30}} sets action.like.
    if (list.is_array() || list.is_object())
    {
        for (const nlohmann::json& entry : list)
            read(entry);
    }
    else
        read(list);
}

RateLimitsFromJson::~RateLimitsFromJson() = default;

boost::shared_ptr<RateLimits> RateLimitsFromJson::createFromJson(const nlohmann::json& value)
{
    return boost::make_shared<RateLimitsFromJson>(value);
}

boost::shared_ptr<RateLimits> RateLimitsFromJson::createFromString(const std::string& text)
{
    // Errors from parsing reach the caller; no default limits are substituted.
    return createFromJson(details::parseJsonText(text));
}

int RateLimitsFromJson::getRateLimits(const std::string& label) const
{
    const auto found = limits_.find(label);
    return found == limits_.end() ? baseLimit_ : found->second;
}

std::chrono::nanoseconds RateLimitsFromJson::getInterval(const std::string& label) const
{
    const auto found = intervals_.find(label);
    return found == intervals_.end() ? baseInterval_ : found->second;
}

std::chrono::nanoseconds RateLimitsFromJson::getInterval() const
{
    return baseInterval_;
}

DailyActionsLimits DailyActionsLimitsCalculator::dailyActionsLimits(const RateLimits& limits)
{
    // Days per interval times the limit, rounded down. A limit of 60 in 60 minutes gives 24 * 60 =
    // 1440; a limit of 1 in 100 minutes gives 14.4, so 14.
    auto daily = [&limits](const std::string& label) -> std::int32_t
    {
        const std::int64_t interval = limits.getInterval(label).count();
        const double limit = static_cast<std::int32_t>(limits.getRateLimits(label));
        // A window of no length would divide by zero: the limit itself is
        // then the best reading of what the maker meant.
        const double x = interval > 0 ? 86400000000000.0 / static_cast<double>(interval) * limit : limit;
        // The result is never below 1, even for a zero or negative limit.
        if (!(x >= 1.0))
            return 1;
        // Saturates first, because converting a double outside the int32 range is undefined.
        if (x >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
            return std::numeric_limits<std::int32_t>::max();
        return static_cast<std::int32_t>(x);
    };
    DailyActionsLimits result;
    result.likes = daily("action.like");
    result.comments = daily("action.comment");
    result.relationships = daily("action.relationship");
    return result;
}

} // namespace instagramcommunity
} // namespace velquor
