/*
 * Maps action types to the labels under which rate limits and daily restrictions are looked up.
 * Related actions share a label and therefore a limit. Types without a case, Block and Unblock
 * among them, become "action.null".
 */
#include <velquor/instagramcommunity/common/InstagramActionType.h>

namespace velquor
{
namespace instagramcommunity
{

std::string actionTypeToString(InstagramActionType type)
{
    switch (type)
    {
    case InstagramActionType::Fake:
        return "action.fake";
    case InstagramActionType::Follow:
    case InstagramActionType::Unfollow:
        return "action.relationship";
    case InstagramActionType::Like:
    case InstagramActionType::Unlike:
    case InstagramActionType::InteractByLike:
        return "action.like";
    case InstagramActionType::Comment:
    case InstagramActionType::RemoveComment:
    case InstagramActionType::InteractByComment:
        return "action.comment";
    case InstagramActionType::TestRateLimits:
        return "action.testratelimits";
    default:
        return "action.null";
    }
}

// Appends the enum's number, which tells apart types sharing a label, such as Follow and Unfollow.
std::string actionTypeToStringEx(InstagramActionType type)
{
    return actionTypeToString(type) + std::to_string(static_cast<int>(type));
}

} // namespace instagramcommunity
} // namespace velquor
