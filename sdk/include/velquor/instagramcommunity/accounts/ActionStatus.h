#pragma once

// The last refusal Instagram gave per action label, when, and how many times
// in a row; in memory only. Every call holds the lock from start to end.

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace velquor
{
namespace instagramcommunity
{

class ActionStatus
{
public:
    enum Status : int
    {
        NoError = 0,
        TooManyRequestsError = 1,
        BadRequestError = 2,
        MaxFollowsError = 4,
        SpamError = 5,
    };

    struct StatusTime
    {
        Status status;
        // Seconds since 1970.
        long time;
        // Times in a row the same status was set.
        std::int32_t count;
    };

    ActionStatus();
    ~ActionStatus();

    // {NoError, now, 0} for a label never set.
    StatusTime get(const std::string& label) const;
    void set(const std::string& label, Status status, long time);
    void set(const std::string& label, Status status);

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::string, StatusTime> statuses_;
};

} // namespace instagramcommunity
} // namespace velquor
