#pragma once

// What a check of a user or a post found out.

namespace velquor
{
namespace instagramcommunity
{

enum class CheckResult : int
{
    NotFound = 0,
    Accessible = 1,
    // The page was read but gave no id (or the check failed otherwise).
    NoUserId = 2,
    PrivateNotFollowed = 3,
    // HTTP 404.
    PageNotFound = 4,
    TooManyRequests = 5,
};

} // namespace instagramcommunity
} // namespace velquor
