/*
 * Looks up an approximate position by asking one of two HTTP services and reading latitude and
 * longitude from the JSON reply. A lookup picks a service, sends the request, and hands the reply
 * to onReply, which either reports the position through the callback or schedules another lookup
 * on the executor. The chosen service travels in the position's source field, which is how a retry
 * knows to switch to the other one. The position and the attempt counter live in the provider, so
 * overlapping lookups on one provider would overwrite each other's state.
 */
#include "velquor/instagramcommunity/common/GeoPosition.h"
#include "velquor/instagramcommunity/services/geo/GeoDataProvider.h"

#include <cmath>
#include <cstdint>
#include <istream>
#include <ostream>

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <boost/format.hpp>
#include <boost/lexical_cast.hpp>
#include <boost/make_shared.hpp>

#include <velquor/AsyncContext.h>
#include <velquor/Log.h>
#include <velquor/Redaction.h>
#include <velquor/Utils.h>
#include <velquor/http/HttpSimpleRequest.h>
#include <velquor/instagramcommunity/accounts/ICHttpRequestPerform.h>
#include <velquor/instagramcommunity/common/CoreOptions.h>
#include <velquor/instagramcommunity/common/EngineUtils.h>
#include <velquor/instagramcommunity/common/GeoPosition.h>
#include <velquor/instagramcommunity/common/WorkerServices.h>

#include "common/details/JsonWalk.h"

namespace velquor
{
namespace instagramcommunity
{

namespace
{

// lexical_cast takes no surrounding spaces, so the text is trimmed first: "52.5, 13.4" splits into
// "52.5" and " 13.4". Text that is not wholly a number throws boost::bad_lexical_cast.
float toFloat(std::string text)
{
    boost::algorithm::trim(text);
    return boost::lexical_cast<float>(text);
}

} // namespace

bool parseGeolocationReply(int service, const std::string& body, GeoPosition& position)
{
    // Values are gathered in a copy, so a reply that fails halfway leaves the caller's position
    // untouched.
    GeoPosition copy = position;
    const bool read =
        walkJsonScalars(body,
                        [&](const std::string& path, const std::string& value)
                        {
                            // Service 0 sends both coordinates as one "latitude,longitude" string;
                            // the other service sends them as two separate fields.
                            if (service == 0 && path == "ROOT.LOC")
                            {
                                std::vector<std::string> parts;
                                boost::algorithm::split(parts, value, [](char c) { return c == ','; });
                                if (parts.size() == 2)
                                {
                                    copy.latitude = toFloat(parts[0]);
                                    copy.longitude = toFloat(parts[1]);
                                }
                            }
                            else if (service != 0 && path == "ROOT.DATA.GEO.LATITUDE")
                                copy.latitude = toFloat(value);
                            else if (service != 0 && path == "ROOT.DATA.GEO.LONGITUDE")
                                copy.longitude = toFloat(value);
                        });
    if (!read || !copy.isValid())
        return false;
    position.latitude = copy.latitude;
    position.longitude = copy.longitude;
    return true;
}

boost::shared_ptr<GeoDataProviderImpl>
GeoDataProviderImpl::create(const boost::shared_ptr<WorkerServices>& core)
{
    // make_shared constructs the object from outside the class, so this local type gives it a
    // public constructor to call.
    struct MakeSharedHelper : GeoDataProviderImpl
    {
        explicit MakeSharedHelper(const boost::shared_ptr<WorkerServices>& core) : GeoDataProviderImpl(core)
        {
        }
    };
    return boost::make_shared<MakeSharedHelper>(core);
}

GeoDataProviderImpl::GeoDataProviderImpl(const boost::shared_ptr<WorkerServices>& core)
    : core_(core), random_(std::random_device{}())
{
}

void GeoDataProviderImpl::lookup(const GeoPosition& position,
                                 boost::function<void(const GeoPosition&)> callback)
{
    // The provider does not keep the worker services alive; once they are gone the lookup ends
    // without calling the callback.
    const boost::shared_ptr<WorkerServices> core = core_.lock();
    if (!core)
        return;
    position_ = position;
    // A negative source draws 0 or 1 at random; otherwise the other service is taken, 0 giving 1
    // and 1 giving 0.
    const int service =
        position.source < 0 ? std::uniform_int_distribution<int>(0, 1)(random_) : (position.source + 1) % 2;
    position_.source = service;
    const http::HttpSimpleRequest request = prepareSimpleGetPageRequest(
        service == 0 ? core->options().geolocationService : core->options().geolocationDataService, {});
    const http::HttpRequestPerformPtr performer =
        ICHttpRequestPerform::create(core, boost::shared_ptr<Account>());
    // The handler holds a reference to the provider, keeping it alive until the reply arrives.
    // This needs the provider to be owned by a shared_ptr, as create() returns it.
    const boost::shared_ptr<GeoDataProviderImpl> self = shared_from_this();
    performer->perform(request, [self, service, callback](const http::HttpSimpleResponse& reply)
                       { self->onReply(reply, service, callback); });
}

void GeoDataProviderImpl::onReply(const http::HttpSimpleResponse& reply, int service,
                                  const boost::function<void(const GeoPosition&)>& callback)
{
    const boost::shared_ptr<WorkerServices> core = core_.lock();
    if (!core)
        return;
    if (reply.error)
    {
        core->log()->write(LogLevel::Warning,
                           boost::format("GeoDataProvider::lookup: http error: %1% (%2%), endpoint %3%") %
                               reply.error % reply.error.message() % service);
    }
    else if (parseGeolocationReply(service, reply.content, position_))
    {
        if (callback)
            callback(position_);
        return;
    }
    else
    {
        core->log()->write(
            LogLevel::Warning,
            boost::format("GeoDataProvider::lookup: can't parse json data, source = %1%, data = %2%") %
                service % quoteForLog(reply.content));
    }

    // The second failure ends the lookup with the caller's position at once.
    if (--attemptsLeft_ <= 0)
    {
        // The coordinates are still those passed in, since a failed parse writes nothing, but
        // source now names the last service tried.
        if (callback)
            callback(position_);
        return;
    }
    const boost::shared_ptr<GeoDataProviderImpl> self = shared_from_this();
    // This copy carries the service that just failed as its source, so the next lookup turns to
    // the other one.
    const GeoPosition position = position_;
    core->executor().runAsync([self, position, callback] { self->lookup(position, callback); });
}

} // namespace instagramcommunity
} // namespace velquor
