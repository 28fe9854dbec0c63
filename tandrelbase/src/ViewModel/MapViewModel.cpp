/*
 * Keeps the state of the map, meaning its view port, the user's position and the detected one, and
 * finds out whether the default tile server can be reached. setAccount must come before
 * initialize, which loads the stored position and asks the engine for the current one;
 * setUserLocation later writes a choice back to the account. The tile probe starts in the
 * constructor and repeats itself after transport failures until its attempts are used up.
 * mapOpened and mapClosed enclose the time reported as usage.
 */
#include "TandrelBase/ViewModel/MapViewModel.h"

#include <cstdint>
#include <limits>

#include <boost/uuid/uuid_io.hpp>

#include <Base/Dispatch.h>
#include <Base/Logger.h>
#include <Feedback/Analytics.h>

#include <velquor/http/AsyncHttpRequestPerform.h>
#include <velquor/http/HttpErrors.h>
#include <velquor/http/HttpSimpleRequest.h>
#include <velquor/instagramcommunity/accounts/AccountPosition.h>
#include <velquor/instagramcommunity/common/Account.h>
#include <velquor/instagramcommunity/common/GeoPosition.h>
#include <velquor/instagramcommunity/core/ApplicationContext.h>
#include <velquor/sqlite/Uuid.h>

#include "TandrelBase/LogChannel.h"
#include "TandrelBase/Model/MapEndpoints.h"

namespace TandrelBase
{
namespace ViewModel
{

namespace
{

const char kAnalyticsCategory[] = "Map";
// A tile of the default street map that every working server has.
const char kProbePath[] = "/tiles/roads/x=618&y=319&z=10";

// Built at first use, so it does not depend on the order in which static objects are initialised.
const Base::Logger<AppTandrelChannel, MapViewModel>& mapLog()
{
    static const Base::Logger<AppTandrelChannel, MapViewModel> log;
    return log;
}

} // namespace

MapViewModel::MapViewModel(const boost::shared_ptr<velquor::instagramcommunity::ApplicationContext>& engine,
                           QObject* parent)
    : MapViewModel(engine, Model::MapEndpoints().tileProbeHost(), parent)
{
}

// Lets the caller name the probe host; an empty one turns the probe off.
MapViewModel::MapViewModel(const boost::shared_ptr<velquor::instagramcommunity::ApplicationContext>& engine,
                           const QString& probeHost, QObject* parent)
    : QObject(parent), engine_(engine), probeHost_(probeHost)
{
    // The probe path begins with a slash, so those at the end of the host are removed to avoid
    // doubling them. A host made only of slashes becomes empty.
    while (probeHost_.endsWith(QLatin1Char('/')))
        probeHost_.chop(1);
    // Left null without an engine or a host, which checkDefaultTileServer takes to mean that there
    // is nothing to probe.
    if (engine_ && !probeHost_.isEmpty())
        tileChecker_ = velquor::AsyncHttpRequestPerform::create(engine_->getAsyncContext());
    checkDefaultTileServer();
}

MapViewModel::~MapViewModel() = default;

void MapViewModel::setAccount(const boost::shared_ptr<velquor::instagramcommunity::Account>& account)
{
    account_ = account;
}

void MapViewModel::initialize()
{
    if (!account_)
        return;
    const velquor::instagramcommunity::GeoPosition stored =
        velquor::instagramcommunity::accountLocation(account_);
    // Set directly and not through setUserLocation, which would write the position just read back
    // to the account.
    userLocation_ = stored.isValid() ? QGeoCoordinate(stored.latitude, stored.longitude) : QGeoCoordinate();
    // A position detected earlier is dropped until currentLocationReceived brings a new one.
    detectedLocation_ = QGeoCoordinate();
    emit userLocationChanged();
    emit detectedLocationChanged();
    if (engine_)
        engine_->queryCurrentLocation(Base::Dispatch::executableInContextThread(
            this, Base::Dispatch::bind(&MapViewModel::currentLocationReceived, this)));
}

// Touches only the detected position; the user's own stays as it was. An invalid answer clears the
// detected one.
void MapViewModel::currentLocationReceived(const velquor::instagramcommunity::GeoPosition& position)
{
    detectedLocation_ =
        position.isValid() ? QGeoCoordinate(position.latitude, position.longitude) : QGeoCoordinate();
    emit detectedLocationChanged();
}

void MapViewModel::setMapViewPort(const QGeoShape& shape)
{
    if (mapViewPort_ == shape)
        return;
    mapViewPort_ = shape;
    emit mapViewPortChanged();
}

void MapViewModel::setUserLocation(const QGeoCoordinate& coordinate)
{
    if (userLocation_ == coordinate)
        return;
    userLocation_ = coordinate;
    emit userLocationChanged();
    // Without an account the position is only kept here.
    if (!account_)
        return;
    // Choosing the detected position means having none of one's own, so the stored one is reset
    // instead of being overwritten with a copy. Two unset coordinates compare equal, so clearing
    // the position while none is detected also resets it.
    if (coordinate == detectedLocation_)
    {
        velquor::instagramcommunity::resetAccountLocation(account_);
        return;
    }
    velquor::instagramcommunity::GeoPosition position;
    // A float keeps about seven significant digits, so a position read back by initialize can
    // differ slightly from the one kept here.
    position.latitude = static_cast<float>(coordinate.latitude());
    position.longitude = static_cast<float>(coordinate.longitude());
    // The largest 64-bit count, so that the position does not expire in practice. Adding to this
    // time point would overflow.
    position.expires = std::chrono::system_clock::time_point(
        std::chrono::system_clock::duration(std::numeric_limits<std::int64_t>::max()));
    position.source = -1;
    velquor::instagramcommunity::setAccountLocation(account_, position);
    if (engine_)
        engine_->updateAccount(account_);
}

void MapViewModel::mapOpened()
{
    if (Feedback::Analytics* analytics = Feedback::Analytics::instance())
        analytics->addEvent(QString::fromLatin1(kAnalyticsCategory), QStringLiteral("Open"));
    usageTimer_.restart();
}

void MapViewModel::mapClosed()
{
    // 0 if the map was never opened. An int holds about 24 days of milliseconds.
    const int elapsed = usageTimer_.isValid() ? static_cast<int>(usageTimer_.elapsed()) : 0;
    if (Feedback::Analytics* analytics = Feedback::Analytics::instance())
        analytics->addEvent(QString::fromLatin1(kAnalyticsCategory), QStringLiteral("Close"),
                            QStringLiteral("usage time (ms)"), elapsed);
}

void MapViewModel::checkDefaultTileServer()
{
    if (!tileChecker_)
    {
        // Random User-Agents are not for the public tile service.
        mapLog().write(QStringLiteral("No tile probe host: the default tile server counts as available"),
                       Base::Log::InfoLevel);
        return;
    }
    velquor::http::HttpSimpleRequest request;
    request.url = probeHost_.toStdString() + kProbePath;
    // Generated for each request, so a repeated probe carries a new value.
    request.headers.SetHeader("User-Agent", boost::uuids::to_string(velquor::generateUuid()));
    tileChecker_->perform(
        request, Base::Dispatch::executableInContextThread(
                     this, Base::Dispatch::bind(&MapViewModel::parseDefaultTileServerResponse, this)));
}

// Completes the loop with checkDefaultTileServer: a failure may start the next probe from here,
// while an answer ends the check and leaves the flag as it is.
void MapViewModel::parseDefaultTileServerResponse(const velquor::http::HttpSimpleResponse& response)
{
    // Only a transport failure counts: any HTTP status means a server
    // answered, and a status other than 200 arrives as an error of the HTTP
    // category.
    if (!response.error || response.error.category() == velquor::http::get_http_error_category())
    {
        mapLog().write(QStringLiteral("Tile probe answered"), Base::Log::InfoLevel);
        return;
    }
    mapLog().write(
        QStringLiteral("Tile probe failed: %1").arg(QString::fromStdString(response.error.message())),
        Base::Log::InfoLevel);
    // With 3 attempts, the first failure finds the count at 0 and the second at 1, and each starts
    // another probe; the third finds 2 and gives up, so three requests are made in all.
    if (retryCount_ < tileCheckAttempts - 1 && defaultTileServerAvailable_)
    {
        ++retryCount_;
        checkDefaultTileServer();
        return;
    }
    // A later check starts with its full number of attempts. Once the flag is false, a failure
    // neither retries nor signals again.
    retryCount_ = 0;
    if (!defaultTileServerAvailable_)
        return;
    defaultTileServerAvailable_ = false;
    emit defaultTileServerAvailableChanged();
}

} // namespace ViewModel
} // namespace TandrelBase
