#pragma once

// An Instagram place (location). An interface: the application's stored
// recent locations implement it too. Immutable once made.

#include <string>

#include <boost/optional/optional.hpp>
#include <boost/shared_ptr.hpp>

#include <velquor/instagram/Descriptions.h>
#include <velquor/instagram/SiteAddress.h>

namespace velquor
{
namespace instagramcommunity
{

class Place
{
public:
    // Never fails; checks nothing.
    // Its page is on `site`.
    static boost::shared_ptr<Place> create(const instagram::PlaceDescription& description,
                                           const instagram::SiteAddress& site);

    virtual int type() const = 0;
    virtual std::string id() const = 0;
    virtual std::string facebookPlaceId() const = 0;
    // The site's page of the place, built from id().
    virtual std::string url() const = 0;
    virtual std::string name() const = 0;
    virtual std::string address() const = 0;
    virtual boost::optional<double> lat() const = 0;
    virtual boost::optional<double> lng() const = 0;
    virtual boost::optional<bool> hasPublicPage() const = 0;
    virtual std::string slug() const = 0;
    virtual ~Place();
};

class PlaceImpl : public Place
{
public:
    PlaceImpl(const instagram::PlaceDescription& description, const instagram::SiteAddress& site);

    int type() const override;
    // The location id, else the Facebook places id.
    std::string id() const override;
    std::string facebookPlaceId() const override;
    std::string url() const override;
    std::string name() const override;
    std::string address() const override;
    boost::optional<double> lat() const override;
    boost::optional<double> lng() const override;
    boost::optional<bool> hasPublicPage() const override;
    std::string slug() const override;

private:
    instagram::PlaceDescription description_;
    instagram::SiteAddress site_;
};

// The site's page of a place id: "<origin>/explore/locations/<id>/".
std::string placeUrl(const instagram::SiteAddress& site, const std::string& id);

} // namespace instagramcommunity
} // namespace velquor
