#pragma once

// The type codes of Instagram actions, stored as integers in the action-task
// rows, and the event labels under which performed actions are counted.

#include <string>

namespace velquor
{
namespace instagramcommunity
{

enum class InstagramActionType : int
{
    Null = 0,
    Fake = 1,
    Follow = 101,
    Unfollow = 102,
    Block = 103,
    Unblock = 104,
    Like = 1101,
    Unlike = 1102,
    InteractByLike = 1201,
    Comment = 2101,
    RemoveComment = 2102,
    InteractByComment = 2201,
    ClassificateUser = 3201,
    TestRateLimits = 10001,
};

// "action.relationship", "action.like", "action.comment", "action.fake",
// "action.testratelimits"; "action.null" for every other code, block and
// unblock included.
std::string actionTypeToString(InstagramActionType type);
// The label followed by the code in decimal ("action.like1101").
std::string actionTypeToStringEx(InstagramActionType type);

} // namespace instagramcommunity
} // namespace velquor
