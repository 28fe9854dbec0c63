#pragma once

// The addresses the scheduler calls that are not the maker's pages: every
// one a key of the settings group "Endpoints" with the real address as its
// default, read once at start; plus the connection settings of the group
// "Network" that tests use to reach servers on 127.0.0.1.
//
//   Endpoints/instagram           Instagram's web origin ("https://www.instagram.com")
//   Endpoints/ipGeolocation       the first IP-geolocation service
//   Endpoints/ipGeolocationData   the second one
//   Endpoints/site                the maker's site; empty: its services are off
//   Network/connectTo             "host=address:port" entries, as curl's --connect-to
//   Network/extraCaFile           a PEM file of authorities trusted besides the system's

#include <map>
#include <string>

#include <QString>
#include <QStringList>

#include <velquor/instagram/SiteAddress.h>

namespace velquor
{
namespace http
{
class HttpConnectionSettings;
}
namespace instagramcommunity
{
struct CoreOptions;
}
} // namespace velquor

namespace Scheduler
{

struct NetworkEndpoints
{
    QString instagramOrigin;
    QString ipGeolocation;
    QString ipGeolocationData;
    QString makerSite;
    std::map<std::string, std::string> connectTo;
    std::string extraCaFile;

    // From the application's settings; unusable entries are logged and left
    // at their defaults.
    static NetworkEndpoints read();

    // Instagram's site of "Endpoints/instagram"; Instagram's own when that
    // is no https origin.
    velquor::instagram::SiteAddress site() const;
    // The map's addresses and Qt's extra authorities. Logs once when the
    // Instagram origin is unusable and when the maker's services are off.
    void applyProcessWide() const;
    // connectTo and the extra authorities.
    void applyTo(velquor::http::HttpConnectionSettings& settings) const;
    // The site and the geolocation services the engine's Core asks; an empty
    // geolocation address keeps the Core's default.
    void applyTo(velquor::instagramcommunity::CoreOptions& options) const;
};

// What the network reachability monitor probes, in order: the maker's ping
// when the link table has one, then the home page of Instagram's site.
QStringList reachabilityProbes(const velquor::instagram::SiteAddress& site);

} // namespace Scheduler
