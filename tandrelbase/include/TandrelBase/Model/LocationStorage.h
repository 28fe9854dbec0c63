#pragma once

// The locations the user chose for posts (a list of Instagram places, or a
// circle on the map), each under its title with the time of its last use,
// kept in the tables RecentLocation, Place and LocationShape of "app.db".
// No operation throws: failures are logged.

#include <cstdint>
#include <string>
#include <vector>

#include <boost/optional/optional.hpp>
#include <boost/shared_ptr.hpp>

#include <nlohmann/json_fwd.hpp>

namespace velquor
{
namespace sqlite
{
class Connection;
}
namespace instagramcommunity
{
class Place;
}
} // namespace velquor

namespace TandrelBase
{
namespace Model
{

class LocationStorage
{
public:
    struct Circle
    {
        std::int32_t radius = 0;
        double latitude = 0;
        double longitude = 0;
    };

    struct Location
    {
        std::string title;
        std::int64_t timestamp = 0;
        boost::optional<std::vector<boost::shared_ptr<velquor::instagramcommunity::Place>>> places;
        boost::optional<Circle> shape;
    };

    // Creates the tables and the trigger when they are missing.
    static boost::shared_ptr<LocationStorage>
    create(const boost::shared_ptr<velquor::sqlite::Connection>& connection);

    virtual ~LocationStorage();

    // Replaces any location stored under the same title. A location with
    // neither places nor a shape is refused.
    virtual void addLocation(const Location& location) = 0;
    virtual void updateLocationTimestamp(const std::string& title, std::int64_t timestamp) = 0;
    // Ascending title order. A stored location that cannot be decoded is
    // left out and deleted on its own; a failed read deletes nothing.
    virtual std::vector<Location> locations() = 0;
    virtual void clearRecentLocations() = 0;
    // From the stored schema version (-1: none) to the current one.
    virtual void migrate(int from, int to) = 0;
};

void to_json(nlohmann::json& json, const LocationStorage::Circle& circle);
void from_json(const nlohmann::json& json, LocationStorage::Circle& circle);

} // namespace Model
} // namespace TandrelBase
