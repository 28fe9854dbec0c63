#pragma once

// Where a location scan queries next and how much of its region a reply
// covers. A strategy owns the uncovered remainder of the region and is only
// touched by its scan's steps.

#include <vector>

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include <velquor/instagramcommunity/services/geo/GeoBoundary.h>

namespace velquor
{
namespace instagramcommunity
{

class LocationScanStrategy
{
public:
    static boost::shared_ptr<LocationScanStrategy> createDirect(const GeoBoundary& region);
    static boost::shared_ptr<LocationScanStrategy> createAppleGrub(const GeoBoundary& region);

    explicit LocationScanStrategy(const GeoBoundary& region) : uncovered_(region) {}
    virtual ~LocationScanStrategy() = default;

    // The next query point; false (point unchanged) when there is none.
    virtual bool next(GeoPoint& point) = 0;
    // Shrinks the remainder by what the reply's venue positions in points() cover.
    virtual void doUpdate() {}

    std::vector<GeoPoint>& points() { return points_; }
    const GeoBoundary& uncovered() const { return uncovered_; }

protected:
    std::vector<GeoPoint> points_;
    GeoBoundary uncovered_;
};

// Queries the southernmost vertex of the remainder; after a reply cuts out
// the polygon of the nearest places, or a circle around the queried point,
// keeping the remainder valid and moving the next point elsewhere.
class DirectStrategy : public LocationScanStrategy
{
public:
    // Bounds on one update: past them the remainder's polygon that holds the
    // queried point is dropped, so every scan ends.
    static constexpr int kMaxAttempts = 200;

    explicit DirectStrategy(const GeoBoundary& region);
    DirectStrategy(const DirectStrategy&) = delete;
    DirectStrategy& operator=(const DirectStrategy&) = delete;

    bool next(GeoPoint& point) override;
    void doUpdate() override;

    bool next(const GeoBoundary& area, GeoPoint& point) const;
    // Strictly smaller latitude first.
    static const boost::function<bool(const GeoPoint&, const GeoPoint&)>& predicate();

    // Whether the last update gave up and dropped a polygon.
    bool fellBack() const { return fellBack_; }

private:
    class Partitioner
    {
    public:
        explicit Partitioner(std::vector<GeoPoint>& points) : points_(points) {}
        // Sorts the distinct points by distance from q; n = their count.
        void reset(const GeoPoint& q);
        // The count of nearest points for the next attempt; 0 for a circle.
        std::size_t take();

    private:
        std::vector<GeoPoint>& points_;
        unsigned index_ = 0;
    };

    Partitioner partitioner_;
    bool fellBack_ = false;
};

// Stand-by: never proposes a point.
class AppleGrubStrategy : public LocationScanStrategy
{
public:
    using LocationScanStrategy::LocationScanStrategy;
    bool next(GeoPoint&) override { return false; }
};

} // namespace instagramcommunity
} // namespace velquor
