#pragma once

// Where the map views fetch tiles, geocoding and places, read once from the
// settings group "Endpoints" ("mapTiles", "geocoding", "places", "routing"),
// and the host the map model probes for the default tile server
// ("mapTileProbe", empty by default: no probe).
// Unset keys take the public OpenStreetMap services over https: the tile
// server, Nominatim for geocoding and places, OSRM for routing. Every
// request names the application ("TandrelScheduler/<version>") as the
// services' usage policy asks. Also the QML singleton "MapEndpoints".

#include <QObject>
#include <QString>

namespace TandrelBase
{
namespace Model
{

class MapEndpoints : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString userAgent READ userAgent CONSTANT)
    Q_PROPERTY(QString tileUrl READ tileUrl CONSTANT)
    Q_PROPERTY(QString geocodingHost READ geocodingHost CONSTANT)
    Q_PROPERTY(QString placesHost READ placesHost CONSTANT)
    Q_PROPERTY(QString routingHost READ routingHost CONSTANT)
    Q_PROPERTY(QString cacheDirectory READ cacheDirectory CONSTANT)

public:
    explicit MapEndpoints(QObject* parent = nullptr);

    QString userAgent() const { return userAgent_; }
    // The tile server's address; the plug-in adds "<z>/<x>/<y>.png".
    QString tileUrl() const { return tileUrl_; }
    QString geocodingHost() const { return geocodingHost_; }
    QString placesHost() const { return placesHost_; }
    QString routingHost() const { return routingHost_; }
    QString tileProbeHost() const { return tileProbeHost_; }
    // "map-cache" in the data folder.
    QString cacheDirectory() const { return cacheDirectory_; }

    // Adds the certificate authorities of "Network/extraCaFile" to Qt's
    // default TLS configuration, which the map plug-in's requests use.
    // False when the file is set but holds no certificate.
    static bool configureNetwork();

private:
    QString userAgent_;
    QString tileUrl_;
    QString geocodingHost_;
    QString placesHost_;
    QString routingHost_;
    QString tileProbeHost_;
    QString cacheDirectory_;
};

} // namespace Model
} // namespace TandrelBase
