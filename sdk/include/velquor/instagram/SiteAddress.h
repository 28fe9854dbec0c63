#pragma once

// Where Instagram's web site is: one process-wide value that every request
// builder and reader takes its addresses from. Tests point it at a stand-in.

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

// Safe from any thread; each call reads the whole value under one lock.
SiteAddress siteAddress();
void setSiteAddress(const SiteAddress& address);

std::string siteDomain();
std::string siteHost();
std::string siteOrigin();
std::string siteRoot();

} // namespace instagram
} // namespace velquor
