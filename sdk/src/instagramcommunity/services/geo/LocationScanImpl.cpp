/*
 * Scans a region for places one query at a time and keeps the state between queries. next picks a
 * point in the part still uncovered, queryImpl asks the site for venues near it, and read stores
 * the reply. update then passes the coordinates of that reply to the strategy, which cuts a piece
 * out of the uncovered part, so the calls must run in the order next, query, update. Outcomes
 * travel through members: error_ tells whether the last query worked, response_ holds the whole
 * reply and venues_ the new venues inside the region.
 */
#include "velquor/instagramcommunity/services/geo/LocationScanImpl.h"

#include <cmath>
#include <limits>
#include <locale>
#include <sstream>
#include <stdexcept>

#include <boost/format.hpp>
#include <boost/lexical_cast.hpp>
#include <boost/make_shared.hpp>
#include <nlohmann/json.hpp>

#include <velquor/Log.h>
#include <velquor/base64.h>
#include <velquor/instagram/SiteAddress.h>
#include <velquor/instagramcommunity/accounts/ICHttpRequestPerform.h>
#include <velquor/instagramcommunity/common/Account.h>
#include <velquor/instagramcommunity/common/CoreOptions.h>
#include <velquor/instagramcommunity/common/EngineUtils.h>
#include <velquor/instagramcommunity/common/WorkerServices.h>
#include <velquor/json/NlohmannJson.h>

namespace velquor
{
namespace instagramcommunity
{

namespace
{

using nlohmann::json;

// An absent key leaves out as it was, so the caller's default stands. A JSON null is present but
// not a number, so it throws; true reads as 1.
template <class T> void readNumber(const json& object, const char* key, T& out)
{
    const auto it = object.find(key);
    if (it == object.end())
        return;
    if (it->is_boolean())
        out = it->get<bool>() ? 1 : 0;
    else if (it->is_number())
        out = it->get<double>();
    else
        throw json::type_error::create(302, std::string("\"") + key + "\" is not a number", &*it);
}

// Works like readNumber: absent keeps the old text, while null or a number throws.
void readString(const json& object, const char* key, std::string& out)
{
    const auto it = object.find(key);
    if (it == object.end())
        return;
    if (!it->is_string())
        throw json::type_error::create(302, std::string("\"") + key + "\" is not a string", &*it);
    out = it->get<std::string>();
}

std::string base64(const std::string& text)
{
    return utils::base64_encode(reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<unsigned int>(text.size()));
}

// One JSON value, a leading byte-order mark skipped.
json parseOne(const std::string& content)
{
    // compare stops at the end of short content, so an empty or two-byte reply simply doesn't
    // match.
    const bool bom = content.compare(0, 3, "\xEF\xBB\xBF") == 0;
    velquor::json::checkDepth(content);
    return json::parse(content.begin() + (bom ? 3 : 0), content.end());
}

} // namespace

void from_json(const json& object, Venue& venue)
{
    if (!object.is_object())
        throw json::type_error::create(302, "a venue is not an object", &object);
    // Filled as a local and moved out at the end, so a throw halfway leaves the caller's venue
    // unchanged.
    Venue v;
    readNumber(object, "lat", v.lat);
    readNumber(object, "lng", v.lng);
    readString(object, "address", v.address);
    readString(object, "external_id", v.external_id);
    readString(object, "external_id_source", v.external_id_source);
    readString(object, "name", v.name);
    double age = 0;
    readNumber(object, "minimum_age", age);
    // Out of range would be undefined in the conversion.
    if (!(std::fabs(age) < 2147483648.0))
        throw json::type_error::create(302, "\"minimum_age\" is out of range", &object);
    // The cast drops the fraction, so 17.9 becomes 17. The negated test above also turns away NaN,
    // which fails every comparison.
    v.minimum_age = static_cast<std::int32_t>(age);
    venue = std::move(v);
}

void from_json(const json& object, LocationSearchResponse& response)
{
    if (!object.is_object())
        throw json::type_error::create(302, "a location search reply is not an object", &object);
    LocationSearchResponse r;
    readString(object, "status", r.status);
    readString(object, "request_id", r.request_id);
    const auto venues = object.find("venues");
    // A missing or null list counts as no venues. One malformed venue inside the list throws from
    // its own from_json and rejects the whole reply.
    if (venues != object.end() && !venues->is_null())
    {
        if (!venues->is_array())
            throw json::type_error::create(302, "\"venues\" is not an array", &*venues);
        for (const json& item : *venues)
            r.venues.push_back(item.get<Venue>());
    }
    response = std::move(r);
}

void to_json(json& object, const Venue& venue)
{
    object = json{{"lat", venue.lat},
                  {"lng", venue.lng},
                  {"address", venue.address},
                  {"external_id", venue.external_id},
                  {"external_id_source", venue.external_id_source},
                  {"name", venue.name},
                  {"minimum_age", venue.minimum_age}};
}

// The venues list is converted through the Venue overload above, under the same keys that
// from_json reads.
void to_json(json& object, const LocationSearchResponse& response)
{
    object =
        json{{"status", response.status}, {"request_id", response.request_id}, {"venues", response.venues}};
}

LocationSearchResponse parseLocationSearchResponse(const std::string& content)
{
    return parseOne(content).get<LocationSearchResponse>();
}

// boundary_ keeps the full region for coverage tests and progress, while the strategy starts from
// the same region and shrinks its own copy.
LocationScanImpl::LocationScanImpl(const boost::shared_ptr<WorkerServices>& core,
                                   const boost::shared_ptr<Account>& account, const GeoBoundary& region)
    : core_(core), account_(account), boundary_(region), strategy_(boost::make_shared<DirectStrategy>(region))
{
}

bool LocationScanImpl::next()
{
    return strategy_->next(point_);
}

std::string LocationScanImpl::queryUrl(const instagram::SiteAddress& site, const GeoPoint& point)
{
    std::ostringstream out;
    // The classic locale keeps the decimal point whatever the global locale is. With the default
    // precision of 6, 48.8583701 would go out as 48.8584; 12 digits keep it whole.
    out.imbue(std::locale::classic());
    out.precision(12);
    out << site.origin << "/location_search/?latitude=" << point.latitude << "&longitude=" << point.longitude;
    return out.str();
}

void LocationScanImpl::queryImpl(boost::function<void()> continuation)
{
    const boost::shared_ptr<WorkerServices> core = core_.lock();
    const boost::shared_ptr<Account> account = account_.lock();
    if (!core || !account)
    {
        // Here the continuation runs before queryImpl returns, so a caller must have its own state
        // ready before it starts the query.
        error_ = boost::system::errc::make_error_code(boost::system::errc::owner_dead);
        continuation();
        return;
    }
    const std::string address = queryUrl(core->options().site, point_);
    core->log()->write(LogLevel::Trace, boost::format("ScanLocations::performStep, url = %1%") % address);
    const http::HttpRequestPerformPtr performer = ICHttpRequestPerform::create(core, account);
    // The drivers keep the scan alive through the continuation they pass.
    performer->perform(prepareSimpleGetPageRequest(address, account->cookies()),
                       [this, continuation](const http::HttpSimpleResponse& reply)
                       {
                           // Overwritten by each reply, so a success clears an earlier error; read
                           // may then set it again if the content doesn't parse.
                           error_ = reply.error;
                           url_ = reply.url;
                           if (!error_)
                               read(reply.content);
                           continuation();
                       });
}

void LocationScanImpl::read(const std::string& content)
{
    LocationSearchResponse reply;
    try
    {
        reply = parseLocationSearchResponse(content);
    }
    catch (const std::exception&)
    {
        error_ = boost::system::errc::make_error_code(boost::system::errc::protocol_error);
        return;
    }
    // Reached only after a good parse. The full reply is kept because update uses the coordinates
    // of all its venues, also those filtered out below.
    response_ = std::move(reply);
    std::vector<Venue> fresh;
    for (const Venue& venue : response_.venues)
    {
        if (!boundary_.covers(GeoPoint(venue.lat, venue.lng)))
            continue;
        // insert reports true only the first time an id is seen. If 9 was found by an earlier
        // query, a reply with ids 7, 7, 9 adds just the first 7. Venues outside the boundary never
        // get this far, so their ids aren't marked as seen.
        if (seen_.insert(venue.external_id).second)
            fresh.push_back(venue);
    }
    venues_ = std::move(fresh);
}

void LocationScanImpl::update()
{
    // The strategy's own vector is refilled in place, since doUpdate sorts it and cuts by its
    // nearest points. With no venues it stays empty and doUpdate cuts a circle around the query
    // point instead.
    std::vector<GeoPoint>& points = strategy_->points();
    points.clear();
    points.reserve(response_.venues.size());
    for (const Venue& venue : response_.venues)
        points.emplace_back(venue.lat, venue.lng);
    strategy_->doUpdate();
    const auto* direct = dynamic_cast<const DirectStrategy*>(strategy_.get());
    const boost::shared_ptr<WorkerServices> core = core_.lock();
    if (direct && direct->fellBack() && core)
        core->log()->write(LogLevel::Warning,
                           "ScanLocations::update: no cut accepted, dropped the part around the query point");
}

int LocationScanImpl::progress() const
{
    const double total = boundary_.area();
    // The added 0.5 rounds to the nearest whole number: an area of 200 with 50 uncovered gives
    // 75.5, returned as 75.
    const double percent = (total - strategy_->uncovered().area()) * 100 / total + 0.5;
    // A region of area 0 has nothing left to cover.
    if (!std::isfinite(percent))
        return 100;
    // Clamped before the cast, because converting a double outside the range of int is undefined.
    return static_cast<int>(std::max(-1e9, std::min(1e9, percent)));
}

// Starts the scan over on the same region. Clearing seen_ lets venues found before be reported
// again, and a step of 0 is the scanner's start state.
void LocationScanImpl::reset()
{
    error_ = boost::system::error_code();
    url_.clear();
    venues_.clear();
    seen_.clear();
    strategy_ = boost::make_shared<DirectStrategy>(boundary_);
    coroutine_ = 0;
}

// Stores the region, what is left of it and the ids already reported. The current point, the last
// reply and the step are not stored, so a restored scan goes on by choosing a new point from the
// remainder.
void LocationScanImpl::serialize(KeyValueMap& state) const
{
    state.set("version", "1");
    state.set("boundary", base64(toStoredText(boundary_)));
    state.set("uncovered", base64(toStoredText(strategy_->uncovered())));
    state.set("seen", base64(json(seen_).dump()));
}

void LocationScanImpl::deserialize(const KeyValueMap& state)
{
    const std::string versionText = state.getValueOr("version", std::string());
    // A missing version becomes -1 and fails the check below; text that is not a number makes
    // lexical_cast throw.
    const int version = versionText.empty() ? -1 : boost::lexical_cast<int>(versionText);
    if (version != 1)
        throw std::runtime_error("unexpected class version");
    const auto boundary = state.getOptional("boundary");
    const auto uncovered = state.getOptional("uncovered");
    const auto seen = state.getOptional("seen");
    if (!boundary || !uncovered || !seen)
        throw std::runtime_error("missing key in serialized data");
    boundary_.set(utils::base64_decode(*boundary));
    GeoBoundary remainder;
    remainder.set(utils::base64_decode(*uncovered));
    // The strategy gets only the remainder while boundary_ is the full region, so progress picks
    // up where it was: 30 left of 100 reads as 70 at once.
    strategy_ = boost::make_shared<DirectStrategy>(remainder);
    seen_ = parseOne(utils::base64_decode(*seen)).get<std::set<std::string>>();
}

} // namespace instagramcommunity
} // namespace velquor
