#pragma once

// The state of one scan of a region for Instagram places: the region, the
// places already reported, the strategy owning the uncovered remainder and
// the last reply. Its drivers run it one step at a time (next, query,
// update), so it has no lock; the Core and the account are referred to
// weakly.

#include <set>
#include <string>
#include <utility>
#include <vector>

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/system/error_code.hpp>
#include <boost/weak_ptr.hpp>

#include <velquor/KeyValueMap.h>
#include <velquor/instagram/SiteAddress.h>
#include <velquor/instagramcommunity/services/geo/GeoBoundary.h>
#include <velquor/instagramcommunity/services/geo/LocationScanStrategy.h>
#include <velquor/instagramcommunity/services/geo/LocationSearchResponse.h>

namespace velquor
{
namespace instagramcommunity
{

class Account;
class WorkerServices;

class LocationScanImpl
{
public:
    LocationScanImpl(const boost::shared_ptr<WorkerServices>& core, const boost::shared_ptr<Account>& account,
                     const GeoBoundary& region);

    // The next query point into point(); false once the region is covered.
    bool next();
    // Sends the query for point(); `continuation` runs exactly once with the
    // outcome in error(), url(), response() and venues().
    template <class F> void query(F&& continuation)
    {
        queryImpl(boost::function<void()>(std::forward<F>(continuation)));
    }
    // Hands every venue position of the last reply to the strategy.
    void update();
    // The covered share in percent; 100 for a region of area 0.
    int progress() const;
    void reset();

    // "version" "1", "boundary", "uncovered", "seen" (Base64 texts).
    void serialize(KeyValueMap& state) const;
    // Throws boost::bad_lexical_cast, std::runtime_error ("unexpected class
    // version", "missing key in serialized data"), the WKT reader's and the
    // JSON reader's errors; steps before the failure stay applied.
    void deserialize(const KeyValueMap& state);

    const GeoBoundary& boundary() const { return boundary_; }
    const GeoPoint& point() const { return point_; }
    int& coroutine() { return coroutine_; }
    const boost::system::error_code& error() const { return error_; }
    const std::string& url() const { return url_; }
    // New venues of the last reply: inside the region, never reported before.
    const std::vector<Venue>& venues() const { return venues_; }
    const std::set<std::string>& seen() const { return seen_; }
    const boost::shared_ptr<LocationScanStrategy>& strategy() const { return strategy_; }
    const LocationSearchResponse& response() const { return response_; }
    boost::shared_ptr<WorkerServices> core() const { return core_.lock(); }
    boost::shared_ptr<Account> account() const { return account_.lock(); }

    // The query address for a point: "/location_search/?latitude=…&longitude=…"
    // on the site, 12 significant digits in the classic locale.
    static std::string queryUrl(const instagram::SiteAddress& site, const GeoPoint& point);

private:
    void queryImpl(boost::function<void()> continuation);
    void read(const std::string& content);

    boost::weak_ptr<WorkerServices> core_;
    boost::weak_ptr<Account> account_;
    GeoBoundary boundary_;
    GeoPoint point_;
    int coroutine_ = 0;
    boost::system::error_code error_;
    std::string url_;
    std::vector<Venue> venues_;
    std::set<std::string> seen_;
    boost::shared_ptr<LocationScanStrategy> strategy_;
    LocationSearchResponse response_;
};

} // namespace instagramcommunity
} // namespace velquor
