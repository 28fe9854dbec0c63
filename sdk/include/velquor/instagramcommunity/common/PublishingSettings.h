#pragma once

#include <string>

namespace velquor
{
namespace instagramcommunity
{

// What the post worker sends that Instagram's web application fixes: the web
// application id (16 decimal digits) and the browser it presents itself as.
struct PublishingSettings
{
    std::string appId = "1217981644879628";
    std::string userAgent =
        "Mozilla/5.0 (iPhone; CPU iPhone OS 11_0 like Mac OS X) AppleWebKit/604.1.38 (KHTML, "
        "like Gecko) Version/11.0 Mobile/15A372 Safari/604.1";

    static PublishingSettings defaults() { return PublishingSettings(); }
};

} // namespace instagramcommunity
} // namespace velquor
