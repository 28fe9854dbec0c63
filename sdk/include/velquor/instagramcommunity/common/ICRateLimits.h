#pragma once

// How many actions of one label an account may perform within a sliding
// interval, and the daily caps derived from such limits.

#include <chrono>
#include <cstdint>
#include <map>
#include <string>

#include <boost/shared_ptr.hpp>
#include <nlohmann/json_fwd.hpp>

namespace velquor
{
namespace instagramcommunity
{

class RateLimits
{
public:
    // Actions of the label allowed per interval.
    virtual int getRateLimits(const std::string& label) const = 0;
    virtual std::chrono::nanoseconds getInterval(const std::string& label) const = 0;
    // The interval of labels without an entry of their own.
    virtual std::chrono::nanoseconds getInterval() const = 0;

protected:
    // Held by shared pointers of the concrete type; never deleted through
    // this interface.
    ~RateLimits() = default;
};

class RateLimitsFromJson : public RateLimits
{
public:
    // "baseRateLimits" {"interval" minutes, "limit"} (60 and 60 when missing
    // or unreadable) and "rateLimits", a list of {"label", "interval",
    // "limit"}; an entry that cannot be read is skipped alone.
    explicit RateLimitsFromJson(const nlohmann::json& value);
    virtual ~RateLimitsFromJson();

    static boost::shared_ptr<RateLimits> createFromJson(const nlohmann::json& value);
    // Throws the JSON library's parse error for text that is not JSON; a
    // leading UTF-8 byte-order mark is skipped.
    static boost::shared_ptr<RateLimits> createFromString(const std::string& text);

    int getRateLimits(const std::string& label) const override;
    std::chrono::nanoseconds getInterval(const std::string& label) const override;
    std::chrono::nanoseconds getInterval() const override;

private:
    std::chrono::nanoseconds baseInterval_;
    int baseLimit_ = 60;
    std::map<std::string, std::chrono::nanoseconds> intervals_;
    std::map<std::string, int> limits_;
};

struct DailyActionsLimits
{
    std::int32_t likes = 0;
    std::int32_t comments = 0;
    std::int32_t relationships = 0;
};

class DailyActionsLimitsCalculator
{
public:
    // Per label max(1, trunc(1 day / interval * limit)) for "action.like",
    // "action.comment" and "action.relationship"; a label whose interval is
    // not positive gets the limit itself as its daily cap.
    static DailyActionsLimits dailyActionsLimits(const RateLimits& limits);
};

} // namespace instagramcommunity
} // namespace velquor
