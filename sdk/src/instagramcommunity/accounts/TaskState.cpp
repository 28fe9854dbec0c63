/*
 * Turns task states and wait reasons into text through two toString() overloads, chosen by the
 * enum type of the argument. Both are plain lookups without shared state, and both answer with a
 * fallback text for a value that has no case of its own.
 */
#include <velquor/instagramcommunity/accounts/TaskState.h>

namespace velquor
{
namespace instagramcommunity
{

std::string toString(TaskState::Value value)
{
    switch (value)
    {
    case TaskState::Undefined:
        return "Undefined";
    case TaskState::WaitingForStart:
        return "WaitingForStart";
    case TaskState::InProgress:
        return "InProgress";
    case TaskState::Paused:
        return "Paused";
    case TaskState::Wait:
        return "Wait";
    case TaskState::FINISHED:
        return "FINISHED";
    case TaskState::DELETED:
        return "DELETED";
    case TaskState::FatalError:
        return "FatalError";
    case TaskState::AccessError:
        return "AccessError";
    case TaskState::InDeletingProcess:
        return "InDeletingProcess";
    case TaskState::InPausingProcess:
        return "InPausingProcess";
    // Reached by a number cast to the enum without a matching case, so the caller gets printable
    // text instead of an error.
    default:
        return "unexpected state";
    }
}

std::string toString(TaskState::WaitReason reason)
{
    switch (reason)
    {
    case TaskState::UndefinedReason:
        // Shorter than the enumerator's name and equal to the text for the state Undefined, so the
        // text alone does not tell a state from a reason.
        return "Undefined";
    case TaskState::WaitAuthorization:
        return "WaitAuthorization";
    case TaskState::DailyLimitReached:
        return "DailyLimitReached";
    case TaskState::InstagamError:
        return "InstagamError";
    case TaskState::OneHourLimitReached:
        return "OneHourLimitReached";
    case TaskState::SixHourLimitReached:
        return "SixHourLimitReached";
    case TaskState::MaxFollowsReached:
        return "MaxFollowsReached";
    case TaskState::MarkAsSpam:
        return "MarkAsSpam";
    default:
        return "unexpected wait reason";
    }
}

} // namespace instagramcommunity
} // namespace velquor
