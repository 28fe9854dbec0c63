/*
 * Reads the network addresses the scheduler talks to from the settings and passes them on to the
 * HTTP and Instagram layers. read() fills a plain value object, with built-in addresses where a
 * setting is blank; the applyTo overloads then copy it into the options of a core or a connection,
 * leaving alone whatever has no value here. An Instagram origin that is not HTTPS is replaced in
 * site() without a message, and applyProcessWide() is where the log tells of it.
 */
#include "Scheduler/NetworkEndpoints.h"

#include <QSettings>
#include <QUrl>

#include <velquor/http/HttpConnectionSettings.h>
#include <velquor/instagram/SiteAddress.h>
#include <velquor/instagramcommunity/core/Core.h>

#include <Base/Logger.h>
#include <Feedback/EndpointKeys.h>
#include <Feedback/Links.h>
#include <TandrelBase/Model/MapEndpoints.h>

#include "Scheduler/LogChannel.h"

namespace Scheduler
{

namespace
{

// Made at first use, so it does not depend on the order in which static objects are initialized.
const Base::Logger<Quillmoor::LogChannel, NetworkEndpoints>& endpointsLog()
{
    static const Base::Logger<Quillmoor::LogChannel, NetworkEndpoints> log;
    return log;
}

QString endpoint(const QSettings& settings, const char* key, const QString& fallback)
{
    // Trimmed before the test, so a value of blanks counts as unset and takes the fallback.
    const QString value = settings.value(Feedback::endpointSetting(key)).toString().trimmed();
    return value.isEmpty() ? fallback : value;
}

// The registrable domain: the host's last two labels.
std::string domainOf(const std::string& host)
{
    const auto last = host.rfind('.');
    if (last == std::string::npos || last == 0)
        return host;
    const auto previous = host.rfind('.', last - 1);
    return previous == std::string::npos ? host : host.substr(previous + 1);
}

} // namespace

NetworkEndpoints NetworkEndpoints::read()
{
    const QSettings settings;
    NetworkEndpoints result;
    result.instagramOrigin =
        endpoint(settings, Feedback::Endpoint::instagram, QStringLiteral("https://www.instagram.com"));
    result.ipGeolocation =
        endpoint(settings, Feedback::Endpoint::ipGeolocation, QStringLiteral("https://ipinfo.io/json"));
    result.ipGeolocationData = endpoint(settings, Feedback::Endpoint::ipGeolocationData,
                                        QStringLiteral("https://tools.keycdn.com/geo.json"));
    result.makerSite = endpoint(settings, Feedback::Endpoint::site, QString());

    // One string or a list, each entry "host=address:port"; a quoted INI
    // value comes as one string however many entries it holds.
    QStringList entries;
    // "a=1:443,b=2:443" as one string gives two entries here; a value already split by QSettings
    // passes through item by item.
    for (const QString& item : settings.value(QStringLiteral("Network/connectTo")).toStringList())
        entries += item.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString& entry : entries)
    {
        // Without a "=" this is -1, and left() and mid() both give the whole entry; the test for
        // equals <= 0 rejects that, as well as an entry that starts with "=".
        const int equals = entry.indexOf(QLatin1Char('='));
        const QString host = entry.left(equals).trimmed().toLower();
        const QString target = entry.mid(equals + 1).trimmed();
        if (equals <= 0 || target.isEmpty())
        {
            endpointsLog().write(
                QStringLiteral("Network/connectTo: \"%1\" is not host=address:port").arg(entry),
                Base::Log::WarningLevel);
            continue;
        }
        // Host names are lower-cased above, so "A" and "a" share one key, and the later entry
        // wins.
        result.connectTo[host.toStdString()] = target.toStdString();
    }
    result.extraCaFile = settings.value(QStringLiteral("Network/extraCaFile")).toString().toStdString();
    return result;
}

velquor::instagram::SiteAddress NetworkEndpoints::site() const
{
    // Instagram is reached over HTTPS only: another scheme keeps the real site.
    const QUrl origin(instagramOrigin);
    if (origin.scheme() != QLatin1String("https") || origin.host().isEmpty())
        return velquor::instagram::SiteAddress::defaults();
    QString host = origin.host().toLower();
    if (origin.port() > 0)
        host += QLatin1Char(':') + QString::number(origin.port());
    return velquor::instagram::SiteAddress::forHost(domainOf(origin.host().toLower().toStdString()),
                                                    host.toStdString());
}

void NetworkEndpoints::applyProcessWide() const
{
    const QUrl origin(instagramOrigin);
    if (origin.scheme() != QLatin1String("https") || origin.host().isEmpty())
    {
        endpointsLog().write(
            QStringLiteral("Endpoints/instagram: \"%1\" is no https origin; Instagram's own is used")
                .arg(instagramOrigin),
            Base::Log::WarningLevel);
    }
    TandrelBase::Model::MapEndpoints::configureNetwork();
    if (makerSite.isEmpty())
        endpointsLog().write(
            QStringLiteral("Endpoints/site is empty: the maker's pages and services are off"),
            Base::Log::InfoLevel);
}

void NetworkEndpoints::applyTo(velquor::instagramcommunity::CoreOptions& options) const
{
    options.site = site();
    // An empty value keeps the default already in the options, here and for the data service
    // below.
    if (!ipGeolocation.isEmpty())
        options.geolocationService = ipGeolocation.toStdString();
    if (!ipGeolocationData.isEmpty())
        options.geolocationDataService = ipGeolocationData.toStdString();
}

void NetworkEndpoints::applyTo(velquor::http::HttpConnectionSettings& settings) const
{
    if (!connectTo.empty())
        settings.connectTo = connectTo;
    if (!extraCaFile.empty())
        settings.caFile = extraCaFile;
}

// The maker's ping page comes first, then the site's root. Without a Links instance or a ping
// address, the root is the one probe left.
QStringList reachabilityProbes(const velquor::instagram::SiteAddress& site)
{
    QStringList probes;
    const QString ping = Feedback::Links::instance() ? Feedback::Links::instance()->webPingUrl() : QString();
    for (const QString& probe : {ping, QString::fromStdString(site.root)})
        if (!probe.isEmpty())
            probes.append(probe);
    return probes;
}

} // namespace Scheduler
