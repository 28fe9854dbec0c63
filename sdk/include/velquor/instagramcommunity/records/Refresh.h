#pragma once

// Settings and outcome of a user or post refresh.

#include <velquor/http/HttpSimpleRequest.h>

namespace velquor
{
namespace instagramcommunity
{

struct RefreshSettings
{
    // After a user refresh, fetch the profile picture when there is no local
    // copy yet.
    bool downloadThumbnail = false;
    // Post refresh only: refresh the owner too.
    bool refreshOwner = false;
    // Not 0: the page itself; 0: the page's "?__a=1" JSON form.
    unsigned userPage = 1;
    unsigned postPage = 0;
};

struct RefreshResult
{
    http::HttpSimpleResponse response;
};

} // namespace instagramcommunity
} // namespace velquor
