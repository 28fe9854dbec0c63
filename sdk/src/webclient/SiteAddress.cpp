#include "velquor/instagram/SiteAddress.h"

#include <mutex>

namespace velquor
{
namespace instagram
{
namespace
{

std::mutex& siteMutex()
{
    static std::mutex mutex;
    return mutex;
}

SiteAddress& current()
{
    static SiteAddress address = SiteAddress::defaults();
    return address;
}

} // namespace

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

SiteAddress siteAddress()
{
    std::lock_guard<std::mutex> lock(siteMutex());
    return current();
}

void setSiteAddress(const SiteAddress& address)
{
    std::lock_guard<std::mutex> lock(siteMutex());
    current() = address;
}

std::string siteDomain()
{
    return siteAddress().domain;
}

std::string siteHost()
{
    return siteAddress().host;
}

std::string siteOrigin()
{
    return siteAddress().origin;
}

std::string siteRoot()
{
    return siteAddress().root;
}

} // namespace instagram
} // namespace velquor
