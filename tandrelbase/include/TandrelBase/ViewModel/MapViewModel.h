#pragma once

// The one map model of a run: the area the maps show, the current account's
// own position and the computer's detected one, and whether the default
// tile server answers (checked once per run when its probe host is set).

#include <QElapsedTimer>
#include <QGeoCoordinate>
#include <QGeoShape>
#include <QObject>
#include <QString>

#include <boost/shared_ptr.hpp>

namespace velquor
{
class AsyncHttpRequestPerform;
namespace http
{
struct HttpSimpleResponse;
}
namespace instagramcommunity
{
class Account;
class ApplicationContext;
struct GeoPosition;
} // namespace instagramcommunity
} // namespace velquor

namespace TandrelBase
{
namespace ViewModel
{

class MapViewModel : public QObject
{
    Q_OBJECT

signals:
    void mapViewPortChanged();
    void userLocationChanged();
    void detectedLocationChanged();
    void defaultTileServerAvailableChanged();

public slots:
    void mapOpened();
    void mapClosed();

public:
    // The account's position, and asks the engine for the computer's.
    Q_INVOKABLE void initialize();

private:
    Q_PROPERTY(QGeoShape mapViewPort READ mapViewPort WRITE setMapViewPort NOTIFY mapViewPortChanged)
    Q_PROPERTY(QGeoCoordinate userLocation READ userLocation WRITE setUserLocation NOTIFY userLocationChanged)
    Q_PROPERTY(QGeoCoordinate detectedLocation READ detectedLocation NOTIFY detectedLocationChanged)
    Q_PROPERTY(bool defaultTileServerAvailable READ defaultTileServerAvailable NOTIFY
                   defaultTileServerAvailableChanged)

public:
    // Tries of the tile check before the server counts as unavailable.
    static constexpr int tileCheckAttempts = 6;

    // The probe goes to probeHost ("https://host[:port]"); empty sends
    // nothing and the server stays available.
    MapViewModel(const boost::shared_ptr<velquor::instagramcommunity::ApplicationContext>& engine,
                 const QString& probeHost, QObject* parent = nullptr);
    // The probe host from the settings.
    explicit MapViewModel(const boost::shared_ptr<velquor::instagramcommunity::ApplicationContext>& engine,
                          QObject* parent = nullptr);
    ~MapViewModel() override;

    void setAccount(const boost::shared_ptr<velquor::instagramcommunity::Account>& account);

    QGeoShape mapViewPort() const { return mapViewPort_; }
    void setMapViewPort(const QGeoShape& shape);
    QGeoCoordinate userLocation() const { return userLocation_; }
    // The detected position makes the account follow it again; any other
    // becomes the account's own, never expiring, and is stored.
    void setUserLocation(const QGeoCoordinate& coordinate);
    QGeoCoordinate detectedLocation() const { return detectedLocation_; }
    bool defaultTileServerAvailable() const { return defaultTileServerAvailable_; }

private:
    void currentLocationReceived(const velquor::instagramcommunity::GeoPosition& position);
    void checkDefaultTileServer();
    void parseDefaultTileServerResponse(const velquor::http::HttpSimpleResponse& response);

    boost::shared_ptr<velquor::instagramcommunity::Account> account_;
    boost::shared_ptr<velquor::instagramcommunity::ApplicationContext> engine_;
    QGeoShape mapViewPort_;
    QGeoCoordinate userLocation_;
    QGeoCoordinate detectedLocation_;
    QString probeHost_;
    boost::shared_ptr<velquor::AsyncHttpRequestPerform> tileChecker_;
    int retryCount_ = 0;
    bool defaultTileServerAvailable_ = true;
    QElapsedTimer usageTimer_;
};

} // namespace ViewModel
} // namespace TandrelBase
