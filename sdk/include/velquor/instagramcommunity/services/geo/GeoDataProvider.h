#pragma once

// Finds the computer's approximate position by asking one of two
// IP-geolocation services over HTTPS, alternating between them from one
// lookup to the next and trying the other one after a failure.

#include <random>
#include <string>

#include <boost/enable_shared_from_this.hpp>
#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include <velquor/instagramcommunity/common/GeoPosition.h>

namespace velquor
{
namespace http
{
struct HttpSimpleResponse;
} // namespace http

namespace instagramcommunity
{

class WorkerServices;

// The services' addresses are the Core's options (geolocationService,
// geolocationDataService). Service 0 answers {"loc":"<lat>,<lng>"}, service
// 1 {"data":{"geo":{"latitude":…,"longitude":…}}}.

// Reads a reply of the service into position (coordinates only); false,
// position unchanged, when it is unreadable or the result is not valid.
bool parseGeolocationReply(int service, const std::string& body, GeoPosition& position);

class GeoDataProvider
{
public:
    virtual ~GeoDataProvider() = default;
    // Calls back once (unless the Core is gone or disposing) with coordinates
    // read from a reply, or with `position` and the source last asked.
    virtual void lookup(const GeoPosition& position, boost::function<void(const GeoPosition&)> callback) = 0;
};

class GeoDataProviderImpl : public GeoDataProvider, public boost::enable_shared_from_this<GeoDataProviderImpl>
{
public:
    static boost::shared_ptr<GeoDataProviderImpl> create(const boost::shared_ptr<WorkerServices>& core);

    void lookup(const GeoPosition& position, boost::function<void(const GeoPosition&)> callback) override;

protected:
    explicit GeoDataProviderImpl(const boost::shared_ptr<WorkerServices>& core);

private:
    void onReply(const http::HttpSimpleResponse& reply, int service,
                 const boost::function<void(const GeoPosition&)>& callback);

    boost::weak_ptr<WorkerServices> core_;
    int attemptsLeft_ = 2;
    GeoPosition position_;
    std::mt19937 random_;
};

} // namespace instagramcommunity
} // namespace velquor
