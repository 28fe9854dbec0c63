/*
 * Collects the addresses, User-Agent and cache path used for maps, and adds extra certificate
 * authorities to Qt's TLS defaults. The constructor reads the settings once, so a later change to
 * them reaches only a newly built object. configureNetwork touches none of those members: it
 * changes process-wide state, so it has to run before the connections that need the extra
 * authorities.
 */
#include "TandrelBase/Model/MapEndpoints.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QStandardPaths>

#include <Base/Logger.h>
#include <Feedback/EndpointKeys.h>

#include "TandrelBase/LogChannel.h"

namespace TandrelBase
{
namespace Model
{

namespace
{

// A setting that is missing, empty or only spaces yields the fallback; spaces around a real value
// are trimmed.
QString mapEndpoint(const QSettings& settings, const char* key, const QString& fallback = QString())
{
    const QString value = settings.value(Feedback::endpointSetting(key)).toString().trimmed();
    return value.isEmpty() ? fallback : value;
}

} // namespace

MapEndpoints::MapEndpoints(QObject* parent) : QObject(parent)
{
    // QSettings finds its store through the application's organisation and application names, so
    // these must be set before this object is built.
    const QSettings settings;
    userAgent_ = QStringLiteral("TandrelScheduler/") + QCoreApplication::applicationVersion();
    tileUrl_ = mapEndpoint(settings, Feedback::Endpoint::mapTiles,
                           QStringLiteral("https://tile.openstreetmap.org/"));
    // The plug-in's own public services; an empty parameter would break it.
    geocodingHost_ = mapEndpoint(settings, Feedback::Endpoint::geocoding,
                                 QStringLiteral("https://nominatim.openstreetmap.org"));
    placesHost_ = mapEndpoint(settings, Feedback::Endpoint::places,
                              QStringLiteral("https://nominatim.openstreetmap.org"));
    // A configured value replaces the whole string, path and closing slash included, not just the
    // host.
    routingHost_ = mapEndpoint(settings, Feedback::Endpoint::routing,
                               QStringLiteral("https://router.project-osrm.org/route/v1/driving/"));
    // The probe sends a random User-Agent: never to the public service.
    tileProbeHost_ = mapEndpoint(settings, Feedback::Endpoint::mapTileProbe);
    cacheDirectory_ = QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
                          .filePath(QStringLiteral("map-cache"));
}

bool MapEndpoints::configureNetwork()
{
    const QString path = QSettings().value(QStringLiteral("Network/extraCaFile")).toString();
    if (path.isEmpty())
        return true;
    const QList<QSslCertificate> extra = QSslCertificate::fromPath(path, QSsl::Pem);
    if (extra.isEmpty())
    {
        static const Base::Logger<AppTandrelChannel, MapEndpoints> log;
        log.write(QStringLiteral("No certificate in %1").arg(path), Base::Log::ErrorLevel);
        return false;
    }
    // Extending a copy of the current default keeps the authorities and options already in it.
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificates(extra);
    QSslConfiguration::setDefaultConfiguration(configuration);
    return true;
}

} // namespace Model
} // namespace TandrelBase
