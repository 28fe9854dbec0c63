/*
 * Holds one place as a fixed set of values handed over at creation and answers the place interface
 * from them. Only the page address is computed, from the stored site and id; queries with no data
 * behind them return constants.
 */
#include "TandrelBase/Model/Place.h"

#include <utility>

namespace TandrelBase
{
namespace Model
{

Place::Place(std::string id, std::string name, std::string address, double lat, double lng,
             velquor::instagram::SiteAddress site)
    : id_(std::move(id)), name_(std::move(name)), address_(std::move(address)), lat_(lat), lng_(lng),
      site_(std::move(site))
{
}

boost::shared_ptr<Place> Place::create(const std::string& id, const std::string& name,
                                       const std::string& address, double lat, double lng,
                                       const velquor::instagram::SiteAddress& site)
{
    return boost::shared_ptr<Place>(new Place(id, name, address, lat, lng, site));
}

int Place::type() const
{
    return 0;
}

std::string Place::id() const
{
    return id_;
}

std::string Place::facebookPlaceId() const
{
    return std::string();
}

std::string Place::url() const
{
    return velquor::instagramcommunity::placeUrl(site_, id());
}

std::string Place::name() const
{
    return name_;
}

std::string Place::address() const
{
    return address_;
}

// The optional is filled even for 0.0, so a place on the equator still counts as having a
// latitude.
boost::optional<double> Place::lat() const
{
    return lat_;
}

boost::optional<double> Place::lng() const
{
    return lng_;
}

// This is a known "no", not "unknown": the optional is set, so callers must read its value rather
// than test whether it is present.
boost::optional<bool> Place::hasPublicPage() const
{
    return false;
}

std::string Place::slug() const
{
    return std::string();
}

} // namespace Model
} // namespace TandrelBase
