#pragma once

// Where Instagram's web site is. Each engine holds its own (its options) and
// hands it to the sessions, login performers and request builders it makes;
// tests point it at a stand-in.

#include <string>

namespace velquor
{
namespace instagram
{

struct SiteAddress
{
    // The registrable domain, two labels ("instagram.com").
    std::string domain;
    // The web host the requests address ("www.instagram.com").
    std::string host;
    // "https://" and the host, no trailing slash.
    std::string origin;
    // The origin and "/".
    std::string root;

    // Instagram's own addresses.
    static SiteAddress defaults();
    // A site at `host` over HTTPS, within `domain`.
    static SiteAddress forHost(const std::string& domain, const std::string& host);
};

bool operator==(const SiteAddress& a, const SiteAddress& b);
inline bool operator!=(const SiteAddress& a, const SiteAddress& b)
{
    return !(a == b);
}

} // namespace instagram
} // namespace velquor
