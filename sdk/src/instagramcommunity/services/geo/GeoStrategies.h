#pragma once

// The geographic strategies every region operation names, each built once on
// first use on the WGS84 spheroid. Areas come from GeographicLib instead
// (GeoBoundary.cpp).

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

#include <boost/geometry.hpp>

#include <velquor/instagramcommunity/services/geo/GeoBoundary.h>

namespace velquor
{
namespace instagramcommunity
{

// Radians per degree.
constexpr double kDegree = 3.141592653589793 / 180.0;
namespace strategy
{

namespace bg = boost::geometry;
using Spheroid = bg::srs::spheroid<double>;

using Intersection = bg::strategy::intersection::geographic_segments<bg::strategy::vincenty, 4, Spheroid>;
using Within = bg::strategy::within::geographic_winding<GeoPoint, GeoPoint, bg::strategy::vincenty, Spheroid>;
using Side = bg::strategy::side::geographic<bg::strategy::vincenty, Spheroid>;
using Distance = bg::strategy::distance::geographic<bg::strategy::vincenty, Spheroid>;
using DistanceCrossTrack = bg::strategy::distance::geographic_cross_track<bg::strategy::vincenty, Spheroid>;
using Simplify = bg::strategy::simplify::douglas_peucker<GeoPoint, DistanceCrossTrack>;
using Envelope = bg::strategy::envelope::geographic<bg::strategy::vincenty, Spheroid>;
using Disjoint = bg::strategy::disjoint::segment_box_geographic<bg::strategy::vincenty, Spheroid>;
using ConvexHull = bg::strategy::convex_hull::graham_andrew<bg::model::multi_point<GeoPoint>, GeoPoint>;
using Centroid = bg::strategy::centroid::average<GeoPoint, GeoPoint>;

const Intersection& intersection();
const Within& within();
const Distance& distance();
const Simplify& simplify();
const Envelope& envelope();
const Disjoint& disjoint();
const DistanceCrossTrack& distance_cross_track();
const ConvexHull& convex_hull();
const Centroid& centroid();

} // namespace strategy

// Where the point lies against the ring, inside 1, on it 0, outside -1:
// what boost::geometry's point_in_geometry with strategy::within() answers,
// found without the segments that cannot count and with most side tests
// settled by latitude (GeoBoundary.cpp).
int ringPosition(const GeoPoint& point, const GeoBoundary::Ring& ring);

// The count that strategy::within() keeps over a ring's segments, kept here
// so that a plain segment (clear of the poles and the antimeridian, under 89
// degrees of longitude, not ending on the point's meridian) is stepped over
// by comparing what the segment worked out once, where Boost normalises
// every longitude of every step; each other segment takes Boost's own step.
// Both answer as strategy::within() does, side tests included.
class WindingCount
{
public:
    struct Segment
    {
        Segment(const GeoPoint& from, const GeoPoint& to);

        GeoPoint from, to;
        // The longitudes the ring filter lets through, margins included;
        // spans is false when the filter lets every one through.
        double west, east;
        bool spans;
        // The segment takes the plain step (for points it reaches).
        bool plain;
        // to.longitude - from.longitude.
        double span;
        // The side settled by latitude: where it may be, the latitudes
        // beyond which it is, and the longitudes it holds for.
        bool byLatitude;
        double south, north, bulge, innerWest, innerEast;
        // from in radians, and Vincenty's azimuth from it to `to`, found on
        // first need (NaN until then; every thread finds the same value).
        double fromLongitude, fromLatitude;
        struct Azimuth
        {
            Azimuth() = default;
            Azimuth(const Azimuth& other) : value(other.value.load(std::memory_order_relaxed)) {}
            Azimuth& operator=(const Azimuth& other)
            {
                value.store(other.value.load(std::memory_order_relaxed), std::memory_order_relaxed);
                return *this;
            }
            mutable std::atomic<double> value{std::numeric_limits<double>::quiet_NaN()};
        } azimuth;
    };

    // False once the point lies on the segment: the answer is then 0.
    bool step(const GeoPoint& point, const Segment& segment);
    // Inside 1, on the ring 0, outside -1.
    int result() const;

    // The side strategy::within() finds: 1 left, -1 right, 0 on the segment.
    static int side(const GeoPoint& point, const Segment& segment);

private:
    // Boost's step on a segment, whichever it is.
    bool boostStep(const GeoPoint& point, const GeoPoint& from, const GeoPoint& to);

    int count_ = 0, countSouth_ = 0, raw_ = 0, rawAnti_ = 0;
    bool touches_ = false;
};

// ringPosition() against one ring, built once and asked many times: the
// segments that can count for a point are found through buckets of
// longitude, so a point walks only the few whose span holds its longitude or
// the opposite one (and those the filter never skips). Keeps its own copy of
// the segments, so it answers for the ring as it was built.
class RingIndex
{
public:
    explicit RingIndex(const GeoBoundary::Ring& ring);

    int position(const GeoPoint& point) const;

private:
    using Segment = WindingCount::Segment;

    std::size_t bucketOf(double longitude) const;
    template <class Visit> bool visitSpanning(double longitude, Visit&& visit) const;

    bool counts_ = false;
    std::vector<Segment> segments_;
    // Segments the filter never skips, and narrow ones spanning too many buckets.
    std::vector<std::uint32_t> always_, wide_;
    // Bucket b holds items_[starts_[b]] .. items_[starts_[b + 1]], in ring order.
    std::vector<std::uint32_t> starts_, items_;
    double west_ = 0, east_ = 0, scale_ = 0;
    std::size_t lastBucket_ = 0;
};

// What covers() asks of every ring of a region, built once per region.
class CoversIndex
{
public:
    explicit CoversIndex(const GeoBoundary::MultiPolygon& polygons);

    bool covers(const GeoPoint& point) const;

private:
    struct Polygon
    {
        RingIndex outer;
        std::vector<RingIndex> holes;
    };
    std::vector<Polygon> polygons_;
};

// Answered on the plane tangent at the region's middle where that settles
// them, else by Boost and GeographicLib (GeoPlane.cpp):
// bg::simplify(ring, out, tolerance, strategy::simplify()), the same ring
// to the bit;
GeoBoundary::Ring simplifyRing(const GeoBoundary::Ring& ring, double tolerance);
// true only where bg::is_valid(polygons, strategy::intersection()) is true
// (false says nothing);
bool clearlyValid(const GeoBoundary::MultiPolygon& polygons);
// the sign of the ring's geodesic area, clockwise positive, or 0 where the
// plane does not settle it;
int clockwiseSign(const GeoBoundary::Ring& ring);
// the bounds the simplification puts on strategy::Simplify's distance from
// the point to the segment (unbounded where the plane does not reach).
struct DistanceBounds
{
    double low, high;
};
DistanceBounds crossTrackBounds(const GeoPoint& point, const GeoPoint& from, const GeoPoint& to);

// A region's polygons snapped to the grid of an origin, as subtract() cuts
// them, with the simplified form of each of their rings kept once asked for.
class AlignedForm
{
public:
    AlignedForm(GeoBoundary::MultiPolygon polygons, const GeoPoint& origin);

    const GeoBoundary::MultiPolygon& polygons() const { return polygons_; }
    bool alignedTo(const GeoPoint& origin) const;
    // bg::simplify(ring) at subtract()'s tolerance; remembered when the ring
    // is, bit for bit, one of these polygons' rings.
    GeoBoundary::Ring simplified(const GeoBoundary::Ring& ring) const;

private:
    GeoBoundary::MultiPolygon polygons_;
    GeoPoint origin_;
    mutable std::mutex mutex_;
    // One slot per ring: each exterior, then its holes.
    mutable std::vector<std::unique_ptr<const GeoBoundary::Ring>> simplified_;
};

// Forms derived from a region's polygons, made on first use and shared by
// the region's copies; any change to the region leaves them for a fresh set.
// Regions may be read from several threads at once, hence the locks.
class GeoBoundary::Derived
{
public:
    const CoversIndex& covers(const MultiPolygon& polygons);
    // The polygons snapped to origin's grid.
    std::shared_ptr<const AlignedForm> aligned(const MultiPolygon& polygons, const GeoPoint& origin);
    // Only while nobody else holds this set.
    void clear();

private:
    std::mutex mutex_;
    std::atomic<const CoversIndex*> covers_{nullptr};
    std::unique_ptr<const CoversIndex> coversOwner_;
    std::shared_ptr<const AlignedForm> aligned_;
};

} // namespace instagramcommunity
} // namespace velquor
