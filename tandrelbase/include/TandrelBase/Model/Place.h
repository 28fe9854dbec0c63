#pragma once

// A self-contained Instagram place (identifier, name, address, coordinates)
// behind the engine's place interface: restored recent locations and place
// suggestions hand these to every screen and engine call that takes a place.

#include <string>

#include <boost/shared_ptr.hpp>

#include <velquor/instagramcommunity/records/Place.h>

namespace TandrelBase
{
namespace Model
{

class Place : public velquor::instagramcommunity::Place
{
public:
    // Its page is on `site`: stored and suggested places belong to no engine,
    // so Instagram's own unless the caller knows better.
    static boost::shared_ptr<Place>
    create(const std::string& id, const std::string& name, const std::string& address, double lat, double lng,
           const velquor::instagram::SiteAddress& site = velquor::instagram::SiteAddress::defaults());

    int type() const override;
    std::string id() const override;
    std::string facebookPlaceId() const override;
    // The place's page on its site.
    std::string url() const override;
    std::string name() const override;
    std::string address() const override;
    boost::optional<double> lat() const override;
    boost::optional<double> lng() const override;
    boost::optional<bool> hasPublicPage() const override;
    std::string slug() const override;

private:
    Place(std::string id, std::string name, std::string address, double lat, double lng,
          velquor::instagram::SiteAddress site);

    std::string id_;
    std::string name_;
    std::string address_;
    double lat_;
    double lng_;
    velquor::instagram::SiteAddress site_;
};

} // namespace Model
} // namespace TandrelBase
