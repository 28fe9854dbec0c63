/*
 * Builds the address record from a domain and a host; origin and the slash-terminated root are
 * derived from the host alone, so the domain appears in neither URL.
 */
#include "velquor/instagram/SiteAddress.h"

namespace velquor
{
namespace instagram
{
SiteAddress SiteAddress::defaults()
{
    return forHost("instagram.com", "www.instagram.com");
}

SiteAddress SiteAddress::forHost(const std::string& domain, const std::string& host)
{
    SiteAddress address;
    address.domain = domain;
    address.host = host;
    address.origin = "https://" + host;
    address.root = address.origin + "/";
    return address;
}

bool operator==(const SiteAddress& a, const SiteAddress& b)
{
    return a.domain == b.domain && a.host == b.host && a.origin == b.origin && a.root == b.root;
}

} // namespace instagram
} // namespace velquor
