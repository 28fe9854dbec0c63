/*
 * Scatters numbered venues over a disc around a point and answers place searches from them, by
 * text or by nearness. The constructor fills State and registers two routes, the location search
 * and the top search, which hold State weakly and reply 404 once the object is gone. Queued raw
 * bodies take precedence over computed location replies, and the top search returns one settable
 * body. The handlers and the accessors take the same mutex.
 */
#include <velquor/testkit/InstagramStandInPlaces.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <deque>
#include <mutex>
#include <random>

#include <nlohmann/json.hpp>

namespace velquor::testkit
{

namespace
{

using Json = nlohmann::json;
constexpr double kPi = 3.141592653589793;
constexpr double kEarth = 6371008.8;

std::string lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

Json venueJson(const StandInVenue& venue)
{
    return Json{{"name", venue.name}, {"address", venue.address}, {"lat", venue.lat},
                {"lng", venue.lng},   {"external_id", venue.id},  {"external_id_source", "facebook_places"},
                {"minimum_age", 0}};
}

} // namespace

struct InstagramStandInPlaces::State
{
    std::mutex mutex;
    std::vector<StandInVenue> venues;
    std::size_t perReply = 20;
    std::deque<std::string> raw;
    std::size_t coordinateQueries = 0;
    std::string topSearch = R"({"users":[],"places":[],"hashtags":[],"status":"ok"})";
    unsigned requestId = 0;
};

InstagramStandInPlaces::InstagramStandInPlaces(InstagramStandIn& site, double lat, double lng, double radius,
                                               std::size_t count, std::size_t perReply, unsigned seed)
    : state_(std::make_shared<State>())
{
    state_->perReply = perReply;
    // The same seed gives the same venues on a given standard library, so a test can repeat its
    // layout.
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (std::size_t i = 0; i < count; ++i)
    {
        // Uniform over the disc: the square root spreads the distance.
        const double r = radius * std::sqrt(unit(random));
        const double bearing = 2 * kPi * unit(random);
        StandInVenue venue;
        venue.id = std::to_string(100000 + i);
        venue.name = "Place " + std::to_string(i);
        venue.address = std::to_string(i) + " Field Street";
        // Metres over the earth's radius give radians, then degrees: 1000 m due north adds about
        // 0.009 degrees.
        venue.lat = lat + r * std::cos(bearing) / kEarth * 180 / kPi;
        // A degree of longitude shrinks with the cosine of the latitude, so at 60 degrees the same
        // 1000 m due east needs about 0.018 degrees.
        venue.lng = lng + r * std::sin(bearing) / (kEarth * std::cos(lat * kPi / 180)) * 180 / kPi;
        state_->venues.push_back(venue);
    }

    std::weak_ptr<State> weak = state_;
    RouteOptions options;
    options.needsSession = false;
    site.route(
        "GET", "/location_search/",
        [weak](StandInExchange& exchange)
        {
            const auto state = weak.lock();
            if (!state)
                return Reply::withStatus(404);
            std::lock_guard<std::mutex> lock(state->mutex);
            // A queued body is used up by one request, oldest first, before the query is looked
            // at. Such a request does not count as a coordinate query.
            if (!state->raw.empty())
            {
                std::string body = std::move(state->raw.front());
                state->raw.pop_front();
                return InstagramStandIn::jsonReply(std::move(body));
            }
            const std::string query = exchange.request().query();
            std::vector<StandInVenue> chosen;
            // A text search wins over coordinates when both are given. It keeps creation order, so
            // "place 1" finds Place 1, then Place 10 and so on, up to the reply limit.
            if (const auto text = queryParameter(query, "search_query"))
            {
                const std::string needle = lower(*text);
                for (const StandInVenue& venue : state->venues)
                    if (chosen.size() < state->perReply &&
                        lower(venue.name).find(needle) != std::string::npos)
                        chosen.push_back(venue);
            }
            else
            {
                const auto latText = queryParameter(query, "latitude");
                const auto lngText = queryParameter(query, "longitude");
                if (!latText || !lngText)
                    return InstagramStandIn::jsonReply(R"({"status":"fail","message":"no point"})", 400);
                const double lat = std::stod(*latText), lng = std::stod(*lngText);
                // Reached after both coordinates were found and parsed, so a request refused for a
                // missing one is not counted.
                ++state->coordinateQueries;
                chosen = state->venues;
                std::sort(chosen.begin(), chosen.end(),
                          [&](const StandInVenue& a, const StandInVenue& b)
                          { return metres(lat, lng, a.lat, a.lng) < metres(lat, lng, b.lat, b.lng); });
                // The minimum matters because resize() would pad a shorter list with blank venues:
                // 5 venues with a limit of 20 stay 5.
                chosen.resize(std::min(chosen.size(), state->perReply));
            }
            Json venues = Json::array();
            for (const StandInVenue& venue : chosen)
                venues.push_back(venueJson(venue));
            return InstagramStandIn::jsonReply(Json{
                {"venues", venues},
                {"request_id", std::to_string(++state->requestId)},
                {"status", "ok"}}.dump());
        },
        options);
    site.route(
        "GET", "/web/search/topsearch/",
        [weak](StandInExchange&)
        {
            const auto state = weak.lock();
            if (!state)
                return Reply::withStatus(404);
            std::lock_guard<std::mutex> lock(state->mutex);
            return InstagramStandIn::jsonReply(state->topSearch);
        },
        options);
}

void InstagramStandInPlaces::setTopSearchReply(std::string body)
{
    // The body stays in use until it is replaced, unlike the queued replies of setRawReply().
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->topSearch = std::move(body);
}

InstagramStandInPlaces::~InstagramStandInPlaces() = default;

std::vector<StandInVenue> InstagramStandInPlaces::venues() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->venues;
}

void InstagramStandInPlaces::setRawReply(std::string body, std::size_t times)
{
    // Adds to what is already queued: two calls with times 2 and 1 cover the next three location
    // searches, and times 0 adds nothing.
    std::lock_guard<std::mutex> lock(state_->mutex);
    for (std::size_t i = 0; i < times; ++i)
        state_->raw.push_back(body);
}

std::size_t InstagramStandInPlaces::coordinateQueries() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->coordinateQueries;
}

double InstagramStandInPlaces::metres(double lat1, double lng1, double lat2, double lng2)
{
    // Haversine distance on a sphere. One degree of latitude along a meridian comes out at about
    // 111195 m. The constructor places venues with a flat approximation, so this distance from the
    // centre can differ slightly from the one drawn there.
    const double p1 = lat1 * kPi / 180, p2 = lat2 * kPi / 180;
    const double dp = p2 - p1, dl = (lng2 - lng1) * kPi / 180;
    const double a = std::sin(dp / 2) * std::sin(dp / 2) +
                     std::cos(p1) * std::cos(p2) * std::sin(dl / 2) * std::sin(dl / 2);
    // Rounding can push the root just above 1 for points on opposite sides of the earth, where
    // asin() would return NaN.
    return 2 * kEarth * std::asin(std::min(1.0, std::sqrt(a)));
}

} // namespace velquor::testkit
