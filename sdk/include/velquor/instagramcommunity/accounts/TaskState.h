#pragma once

// The state of a search task, an action task or a task queue.

#include <string>

namespace velquor
{
namespace instagramcommunity
{

struct TaskState
{
    enum Value : int
    {
        Undefined = 0,
        WaitingForStart = 1,
        InProgress = 2,
        Paused = 3,
        Wait = 5,
        FINISHED = 6,
        DELETED = 7,
        FatalError = 8,
        AccessError = 9,
        InDeletingProcess = 10,
        InPausingProcess = 11,
        InLine = 12,
        InPuttingInLineProcess = 13,
    };

    enum WaitReason : int
    {
        UndefinedReason = 0,
        WaitAuthorization = 1,
        DailyLimitReached = 2,
        InstagamError = 3,
        OneHourLimitReached = 4,
        SixHourLimitReached = 5,
        MaxFollowsReached = 6,
        MarkAsSpam = 7,
    };

    TaskState(Value value = Undefined, WaitReason waitReason = UndefinedReason)
        : value(value), waitReason(waitReason)
    {
    }

    Value value;
    WaitReason waitReason;
};

// Once reported, a task reports nothing more until restarted or updated.
inline bool isFinal(const TaskState& state)
{
    return state.value == TaskState::FINISHED || state.value == TaskState::DELETED ||
           state.value == TaskState::FatalError || state.value == TaskState::AccessError;
}

// The texts the engine writes into its logs; "unexpected state" and
// "unexpected wait reason" for values without a name.
std::string toString(TaskState::Value value);
std::string toString(TaskState::WaitReason reason);

inline bool operator==(const TaskState& a, const TaskState& b)
{
    return a.value == b.value && a.waitReason == b.waitReason;
}
inline bool operator!=(const TaskState& a, const TaskState& b)
{
    return !(a == b);
}

} // namespace instagramcommunity
} // namespace velquor
