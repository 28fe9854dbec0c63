/*
 * Gives read-only access to two kinds of record, hashtags and places. A Hashtag forwards its
 * getters to a shared Impl, for which HashtagImpl keeps plain values, while Place::create returns
 * a PlaceImpl directly as the Place. PlaceImpl keeps its own description and site address and
 * works out its id and address from them on request.
 */
#include <velquor/instagramcommunity/records/Hashtag.h>
#include <velquor/instagramcommunity/records/Place.h>

#include <boost/make_shared.hpp>

#include <velquor/instagram/SiteAddress.h>

namespace velquor
{
namespace instagramcommunity
{

Hashtag::Impl::~Impl() = default;

boost::shared_ptr<Hashtag> Hashtag::create(const boost::shared_ptr<Impl>& impl)
{
    // The getters dereference impl without a check, so it must not be empty.
    return boost::make_shared<Hashtag>(impl);
}

Hashtag::Hashtag(const boost::shared_ptr<Impl>& impl) : impl_(impl) {}

Hashtag::~Hashtag() = default;

std::string Hashtag::name() const
{
    return impl_->name();
}

std::string Hashtag::id() const
{
    return impl_->id();
}

boost::optional<long long> Hashtag::mediaCount() const
{
    return impl_->mediaCount();
}

HashtagImpl::HashtagImpl(const std::string& name, const std::string& id,
                         const boost::optional<long long>& mediaCount)
    : name_(name), id_(id), mediaCount_(mediaCount)
{
}

std::string HashtagImpl::name() const
{
    return name_;
}

std::string HashtagImpl::id() const
{
    return id_;
}

boost::optional<long long> HashtagImpl::mediaCount() const
{
    return mediaCount_;
}

Place::~Place() = default;

boost::shared_ptr<Place> Place::create(const instagram::PlaceDescription& description,
                                       const instagram::SiteAddress& site)
{
    return boost::make_shared<PlaceImpl>(description, site);
}

PlaceImpl::PlaceImpl(const instagram::PlaceDescription& description, const instagram::SiteAddress& site)
    : description_(description), site_(site)
{
}

int PlaceImpl::type() const
{
    return description_.type;
}

std::string PlaceImpl::id() const
{
    // Falls back to the Facebook id when the place has none of its own: id "" with facebookPlaceId
    // "42" gives "42".
    return description_.id.empty() ? description_.facebookPlaceId : description_.id;
}

std::string PlaceImpl::facebookPlaceId() const
{
    return description_.facebookPlaceId;
}

std::string PlaceImpl::url() const
{
    // Goes through id() so that the fallback id also reaches the address.
    return placeUrl(site_, id());
}

std::string PlaceImpl::name() const
{
    return description_.name;
}

std::string PlaceImpl::address() const
{
    return description_.address;
}

boost::optional<double> PlaceImpl::lat() const
{
    return description_.lat;
}

boost::optional<double> PlaceImpl::lng() const
{
    return description_.lng;
}

boost::optional<bool> PlaceImpl::hasPublicPage() const
{
    // The description is not consulted, so callers get "unknown" for each place.
    return boost::none;
}

std::string PlaceImpl::slug() const
{
    return description_.slug;
}

std::string placeUrl(const instagram::SiteAddress& site, const std::string& id)
{
    // Joined without escaping or a check: id "42" gives the origin followed by
    // "/explore/locations/42/", and an empty id leaves two slashes at the end.
    return site.origin + "/explore/locations/" + id + "/";
}

} // namespace instagramcommunity
} // namespace velquor
