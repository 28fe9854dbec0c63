#pragma once

// The reply record of Instagram's location search, shared by the region
// scan and the search by text, with its JSON reader and writer.

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace velquor
{
namespace instagramcommunity
{

// Latitude and longitude come first, in the order of a GeoPoint.
struct Venue
{
    double lat = 0.0;
    double lng = 0.0;
    std::string address;
    std::string external_id;
    std::string external_id_source;
    std::string name;
    std::int32_t minimum_age = 0;
};

struct LocationSearchResponse
{
    std::vector<Venue> venues;
    std::string request_id;
    std::string status;
};

// Absent keys take the defaults above; a key of the wrong type (null
// included) throws nlohmann::json::type_error.
void from_json(const nlohmann::json& json, Venue& venue);
void from_json(const nlohmann::json& json, LocationSearchResponse& response);
void to_json(nlohmann::json& json, const Venue& venue);
void to_json(nlohmann::json& json, const LocationSearchResponse& response);

// One JSON value (a leading UTF-8 byte-order mark skipped, nothing but white
// space after it) read as a reply; throws nlohmann's errors.
LocationSearchResponse parseLocationSearchResponse(const std::string& content);

} // namespace instagramcommunity
} // namespace velquor
