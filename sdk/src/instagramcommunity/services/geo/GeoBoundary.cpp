#include "velquor/instagramcommunity/services/geo/GeoBoundary.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <locale>
#include <ostream>
#include <sstream>

#include <boost/geometry/formulas/vincenty_direct.hpp>
#include <boost/geometry/formulas/vincenty_inverse.hpp>

#include <GeographicLib/Geodesic.hpp>
#include <GeographicLib/PolygonArea.hpp>

#include "services/geo/GeoStrategies.h"

namespace velquor
{
namespace instagramcommunity
{

namespace bg = boost::geometry;

const bg::srs::spheroid<double> GeoPoint::spheroid(6378137.0, 6356752.314245179);

namespace strategy
{
namespace
{
Spheroid wgs84()
{
    return Spheroid(6378137.0, 6356752.314245179);
}
} // namespace

const Intersection& intersection()
{
    static const Intersection s(wgs84());
    return s;
}

const Within& within()
{
    static const Within s(wgs84());
    return s;
}

const Distance& distance()
{
    static const Distance s(wgs84());
    return s;
}

const DistanceCrossTrack& distance_cross_track()
{
    static const DistanceCrossTrack s(wgs84());
    return s;
}

const Simplify& simplify()
{
    static const Simplify s;
    return s;
}

const Envelope& envelope()
{
    static const Envelope s(wgs84());
    return s;
}

const Disjoint& disjoint()
{
    static const Disjoint s(wgs84());
    return s;
}

const ConvexHull& convex_hull()
{
    static const ConvexHull s;
    return s;
}

const Centroid& centroid()
{
    static const Centroid s;
    return s;
}

} // namespace strategy

namespace
{

constexpr double kPi = 3.141592653589793;

GeoPoint directEnd(const GeoPoint& from, double metres, double azimuth,
                   const bg::srs::spheroid<double>& spheroid)
{
    const auto r = bg::formula::vincenty_direct<double>::apply(
        from.longitude * kDegree, from.latitude * kDegree, metres, azimuth, spheroid);
    return GeoPoint(r.lat2 / kDegree, r.lon2 / kDegree);
}

// Signed, clockwise positive. Boost's area series loses relative accuracy
// on small rings (30 % at 50 m, and near a pole even the sign), which would
// skew a scan's progress; GeographicLib's keeps it at any size. A closing
// vertex adds an empty edge, an open ring is closed implicitly.
double ringArea(const GeoBoundary::Ring& ring)
{
    if (ring.size() < 3)
        return 0;
    GeographicLib::PolygonArea polygon(GeographicLib::Geodesic::WGS84());
    for (const GeoPoint& p : ring)
        polygon.AddPoint(p.latitude, p.longitude);
    double perimeter = 0, area = 0;
    polygon.Compute(true, true, perimeter, area);
    return area;
}

template <class Ring> void closeRing(Ring& ring)
{
    if (ring.size() >= 3 && !bg::equals(ring.front(), ring.back()))
        ring.push_back(ring.front());
}

// The side test of strategy::within() for Boost's own steps, as the plain
// step finds it.
class LatitudeSide : public strategy::Side
{
public:
    explicit LatitudeSide(const strategy::Spheroid& spheroid) : strategy::Side(spheroid) {}

    int apply(const GeoPoint& s1, const GeoPoint& s2, const GeoPoint& p) const
    {
        return WindingCount::side(p, WindingCount::Segment(s1, s2));
    }
};

using LatitudeWinding = bg::strategy::within::detail::spherical_winding_base<LatitudeSide, void>;

// The segment's longitudes that the filter below lets through, or false
// when it walks the segment for every point: an end at a pole, a span of 90
// degrees or more, or one that crosses the antimeridian. (NaN fails too.)
bool filterSpan(const GeoPoint& s1, const GeoPoint& s2, double& west, double& east)
{
    constexpr double kMargin = 1e-7;
    const double w = std::min(s1.longitude, s2.longitude), e = std::max(s1.longitude, s2.longitude);
    west = w - kMargin;
    east = e + kMargin;
    return (w >= -179) & (e <= 179) & (e - w < 90) & (std::abs(s1.latitude) < 89) &
           (std::abs(s2.latitude) < 89);
}

// True when the winding step of a ring's segment can neither count nor
// touch: the segment passes the filter above and neither the point's
// longitude nor the opposite one lies within its span or close to its ends.
bool passesBy(const WindingCount::Segment& s, double longitude, double opposite)
{
    // Most segments pass by: every test is taken, without branches.
    return s.spans & ((longitude < s.west) | (longitude > s.east)) &
           ((opposite < s.west) | (opposite > s.east));
}

// Only longitudes (and not NaN) take the filter; the opposite one as the
// winding computes it.
bool filtered(double longitude, double& opposite)
{
    opposite = longitude <= 0 ? longitude + 180 : longitude - 180;
    return std::abs(longitude) <= 180;
}

// Boost's winding step with its own segment tests and side tests, its count
// added to ours as its apply() adds it to its own.
class BoostWinding : public LatitudeWinding
{
public:
    using LatitudeWinding::LatitudeWinding;

    struct Step
    {
        bool touches = false;
        int count = 0, countSouth = 0, raw = 0, rawAnti = 0;
    };

    Step apply(const GeoPoint& point, const GeoPoint& s1, const GeoPoint& s2) const
    {
        Step out;
        state_type touched;
        bool eq1 = false, eq2 = false, antipodal = false;
        const auto ci = check_segment(point, s1, s2, touched, eq1, eq2, antipodal);
        if (result(touched) == 0)
        {
            out.touches = true;
            return out;
        }
        if (ci.count == 0)
            return out;
        if (ci.is_anti)
        {
            out.countSouth = -ci.count;
            out.rawAnti = -ci.count;
            return out;
        }
        int side = 0;
        if (ci.count == 1 || ci.count == -1)
            side = side_equal(point, eq1 ? s1 : s2, ci);
        else if (!antipodal)
            side = m_side_strategy.apply(s1, s2, point);
        else
            side = bg::math::sign(ci.count) * (180.0 - s1.latitude - s2.latitude <= 180.0 ? -1 : 1);
        if (side == 0)
        {
            out.touches = true;
            return out;
        }
        if (side * ci.count > 0)
            out.count = ci.count;
        out.raw = ci.count;
        return out;
    }
};

const BoostWinding& boostWinding()
{
    static const BoostWinding winding(strategy::Spheroid(6378137.0, 6356752.314245179));
    return winding;
}

// Vincenty's azimuth as strategy::Side finds it.
using AzimuthFormula = bg::strategy::vincenty::inverse<double, false, true, false, false, false>;

double azimuth(double lon1, double lat1, double lon2, double lat2)
{
    static const strategy::Spheroid spheroid(6378137.0, 6356752.314245179);
    return AzimuthFormula::apply(lon1, lat1, lon2, lat2, spheroid).azimuth;
}

} // namespace

WindingCount::Segment::Segment(const GeoPoint& from, const GeoPoint& to)
    : from(from), to(to), span(to.longitude - from.longitude), fromLongitude(bg::get_as_radian<0>(from)),
      fromLatitude(bg::get_as_radian<1>(from))
{
    spans = filterSpan(from, to, west, east);
    // Under 89 degrees, a point within 89.5 of both ends has its opposite
    // longitude more than 90 away from them: the step never counts it there.
    plain = spans && std::abs(span) < 89;
    // The latitude test of side(), its segment's half worked out here;
    // the margin is far above the rounding of the longitude arithmetic.
    const double w = std::min(from.longitude, to.longitude), e = std::max(from.longitude, to.longitude);
    const double width = e - w;
    south = std::min(from.latitude, to.latitude);
    north = std::max(from.latitude, to.latitude);
    byLatitude = w >= -179 && e <= 179 && width > 0 && width <= 1 && south >= -80 && north <= 80;
    constexpr double kMargin = 1e-7;
    bulge = kMargin + width * width * (kPi / 720);
    innerWest = w + kMargin;
    innerEast = e - kMargin;
}

// Answered from latitudes alone when the point lies clearly north or south
// of a short segment that spans its longitude: the geodesic cannot leave the
// band of its ends' latitudes by more than a quarter of its longitude span
// squared (radians; the true bound is a sixteenth), so such a point lies on
// the side that Vincenty's azimuths would give. Everything closer, longer,
// wider or nearer a pole takes Vincenty's way. (NaN fails every test.)
int WindingCount::side(const GeoPoint& p, const Segment& s)
{
    if (s.byLatitude && p.latitude >= -80 && p.latitude <= 80 && p.longitude > s.innerWest &&
        p.longitude < s.innerEast && p.latitude - s.north < 30 && s.south - p.latitude < 30)
    {
        if (p.latitude > s.north + s.bulge)
            return s.span > 0 ? 1 : -1;
        if (p.latitude < s.south - s.bulge)
            return s.span > 0 ? -1 : 1;
    }
    double a12 = s.azimuth.value.load(std::memory_order_relaxed);
    if (std::isnan(a12))
    {
        a12 =
            azimuth(s.fromLongitude, s.fromLatitude, bg::get_as_radian<0>(s.to), bg::get_as_radian<1>(s.to));
        s.azimuth.value.store(a12, std::memory_order_relaxed);
    }
    const double a1p =
        azimuth(s.fromLongitude, s.fromLatitude, bg::get_as_radian<0>(p), bg::get_as_radian<1>(p));
    return bg::formula::azimuth_side_value(a1p, a12);
}

// Boost's step for a plain segment and a point within 89.5 degrees of
// longitude of both its ends, off their meridians: no longitude there needs
// normalising, no end is a pole, the opposite longitude lies outside the
// span, and the segment counts only when its span strictly holds the point's
// longitude, by the side of the segment the point lies on.
bool WindingCount::step(const GeoPoint& point, const Segment& s)
{
    const double d1 = point.longitude - s.from.longitude, d2 = point.longitude - s.to.longitude;
    constexpr double kEqual = std::numeric_limits<double>::epsilon();
    // Written so that NaN takes Boost's step.
    const bool plain = s.plain && std::abs(d1) < 89.5 && std::abs(d2) < 89.5 && std::abs(d1) > kEqual &&
                       std::abs(d2) > kEqual;
    if (!plain)
        return boostStep(point, s.from, s.to);
    if ((d1 > 0) != (s.span > 0) || !(std::abs(d1) < std::abs(s.span)))
        return true;
    const int count = s.span < 0 ? -2 : 2;
    const int where = side(point, s);
    if (where == 0)
    {
        touches_ = true;
        count_ = 0;
        return false;
    }
    if (where * count > 0)
        count_ += count;
    raw_ += count;
    return true;
}

bool WindingCount::boostStep(const GeoPoint& point, const GeoPoint& from, const GeoPoint& to)
{
    const BoostWinding::Step s = boostWinding().apply(point, from, to);
    if (s.touches)
    {
        touches_ = true;
        count_ = 0;
        return false;
    }
    count_ += s.count;
    countSouth_ += s.countSouth;
    raw_ += s.raw;
    rawAnti_ += s.rawAnti;
    return true;
}

// As Boost's counter answers: a touch first, then the winding round a pole
// when segments counted on both sides of the globe.
int WindingCount::result() const
{
    if (touches_)
        return 0;
    if (raw_ != 0 && rawAnti_ != 0)
    {
        if (raw_ > 0)
            return count_ + countSouth_ == 0 ? -1 : 1;
        return count_ == 0 ? -1 : 1;
    }
    return count_ == 0 ? -1 : 1;
}

int ringPosition(const GeoPoint& point, const GeoBoundary::Ring& ring)
{
    if (ring.size() < 4)
        return -1;
    WindingCount winding;
    const double longitude = point.longitude;
    double opposite;
    // Another longitude (or NaN) walks every segment.
    const bool filter = filtered(longitude, opposite);
    for (auto previous = ring.begin(), it = previous + 1; it != ring.end(); ++previous, ++it)
    {
        const WindingCount::Segment s(*previous, *it);
        if (filter && passesBy(s, longitude, opposite))
            continue;
        if (!winding.step(point, s))
            break;
    }
    return winding.result();
}

// The winding's steps add up and any touch answers 0 whatever came before,
// so the segments may be walked in any order: those the filter never skips,
// then those whose span holds the longitude, then the opposite one.
RingIndex::RingIndex(const GeoBoundary::Ring& ring) : counts_(ring.size() >= 4)
{
    if (!counts_)
        return;
    segments_.reserve(ring.size() - 1);
    std::vector<std::uint32_t> narrow;
    for (std::size_t i = 0; i + 1 < ring.size(); ++i)
    {
        const auto index = static_cast<std::uint32_t>(segments_.size());
        segments_.emplace_back(ring[i], ring[i + 1]);
        const Segment& s = segments_.back();
        if (!s.spans)
        {
            always_.push_back(index);
            continue;
        }
        if (narrow.empty())
        {
            west_ = s.west;
            east_ = s.east;
        }
        west_ = std::min(west_, s.west);
        east_ = std::max(east_, s.east);
        narrow.push_back(index);
    }
    if (narrow.empty())
        return;
    // About one segment a bucket; a bucket is found by a monotone function of
    // the longitude, so a span's first and last buckets hold every longitude
    // between its ends.
    const std::size_t buckets = narrow.size();
    lastBucket_ = buckets - 1;
    scale_ = east_ > west_ ? static_cast<double>(buckets) / (east_ - west_) : 0;
    constexpr std::size_t kMostBuckets = 8;
    std::vector<std::uint32_t> counts(buckets + 1, 0);
    std::vector<std::uint32_t> bucketed;
    for (std::uint32_t index : narrow)
    {
        const std::size_t first = bucketOf(segments_[index].west), last = bucketOf(segments_[index].east);
        if (last - first >= kMostBuckets)
        {
            wide_.push_back(index);
            continue;
        }
        bucketed.push_back(index);
        for (std::size_t b = first; b <= last; ++b)
            ++counts[b + 1];
    }
    for (std::size_t b = 0; b < buckets; ++b)
        counts[b + 1] += counts[b];
    starts_ = counts;
    items_.resize(counts[buckets]);
    for (std::uint32_t index : bucketed)
    {
        const std::size_t first = bucketOf(segments_[index].west), last = bucketOf(segments_[index].east);
        for (std::size_t b = first; b <= last; ++b)
            items_[counts[b]++] = index;
    }
}

std::size_t RingIndex::bucketOf(double longitude) const
{
    const double t = (longitude - west_) * scale_;
    return t >= static_cast<double>(lastBucket_) ? lastBucket_ : t > 0 ? static_cast<std::size_t>(t) : 0;
}

// Calls visit(segment) for each segment whose span holds the longitude;
// false as soon as visit does.
template <class Visit> bool RingIndex::visitSpanning(double longitude, Visit&& visit) const
{
    for (std::uint32_t index : wide_)
    {
        const Segment& s = segments_[index];
        if (longitude >= s.west && longitude <= s.east && !visit(s))
            return false;
    }
    if (starts_.empty() || longitude < west_ || longitude > east_)
        return true;
    const std::size_t b = bucketOf(longitude);
    for (std::uint32_t k = starts_[b]; k < starts_[b + 1]; ++k)
    {
        const Segment& s = segments_[items_[k]];
        if (longitude >= s.west && longitude <= s.east && !visit(s))
            return false;
    }
    return true;
}

int RingIndex::position(const GeoPoint& point) const
{
    if (!counts_)
        return -1;
    WindingCount winding;
    auto step = [&](const Segment& s) { return winding.step(point, s); };
    const double longitude = point.longitude;
    double opposite;
    if (!filtered(longitude, opposite))
    {
        for (const Segment& s : segments_)
            if (!step(s))
                break;
        return winding.result();
    }
    for (std::uint32_t index : always_)
        if (!step(segments_[index]))
            return winding.result();
    // A span under 90 degrees cannot hold both longitudes, but the test
    // costs little beside the step it would repeat.
    if (visitSpanning(longitude, step))
        visitSpanning(opposite, [&](const Segment& s)
                      { return (longitude >= s.west && longitude <= s.east) || step(s); });
    return winding.result();
}

CoversIndex::CoversIndex(const GeoBoundary::MultiPolygon& polygons)
{
    polygons_.reserve(polygons.size());
    for (const GeoBoundary::Polygon& polygon : polygons)
    {
        Polygon indexed{RingIndex(polygon.outer()), {}};
        indexed.holes.reserve(polygon.inners().size());
        for (const GeoBoundary::Ring& hole : polygon.inners())
            indexed.holes.emplace_back(hole);
        polygons_.push_back(std::move(indexed));
    }
}

// As GeoBoundary::covers() asks the rings; a ring under four vertices answers
// -1 and so is passed over there too.
bool CoversIndex::covers(const GeoPoint& point) const
{
    for (const Polygon& polygon : polygons_)
    {
        int result = polygon.outer.position(point);
        if (result == 1)
        {
            for (const RingIndex& hole : polygon.holes)
            {
                const int inHole = hole.position(point);
                if (inHole >= 0)
                {
                    result = inHole == 1 ? -1 : 0;
                    break;
                }
            }
            if (result == 1)
                return true;
        }
        if (result == 0)
            return false;
    }
    return false;
}

const CoversIndex& GeoBoundary::Derived::covers(const MultiPolygon& polygons)
{
    if (const CoversIndex* ready = covers_.load(std::memory_order_acquire))
        return *ready;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!coversOwner_)
    {
        coversOwner_ = std::make_unique<const CoversIndex>(polygons);
        covers_.store(coversOwner_.get(), std::memory_order_release);
    }
    return *coversOwner_;
}

void GeoBoundary::Derived::clear()
{
    covers_.store(nullptr, std::memory_order_relaxed);
    coversOwner_.reset();
    aligned_.reset();
}

namespace
{

// The sign of ringArea(), from the plane where that settles it.
int ringAreaSign(const GeoBoundary::Ring& ring)
{
    if (const int sign = clockwiseSign(ring))
        return sign;
    const double area = ringArea(ring);
    return area > 0 ? 1 : area < 0 ? -1 : 0;
}

void correctPolygons(GeoBoundary::MultiPolygon& polygons)
{
    for (GeoBoundary::Polygon& polygon : polygons)
    {
        closeRing(polygon.outer());
        if (ringAreaSign(polygon.outer()) < 0)
            std::reverse(polygon.outer().begin(), polygon.outer().end());
        for (GeoBoundary::Ring& hole : polygon.inners())
        {
            closeRing(hole);
            if (ringAreaSign(hole) > 0)
                std::reverse(hole.begin(), hole.end());
        }
    }
}

// Snaps every vertex to a grid of about 2 m whose lines pass through 0, then
// drops the polygons that the snapping made invalid.
void align(GeoBoundary::MultiPolygon& polygons, const GeoPoint& origin)
{
    const GeoPoint north = directEnd(origin, 2.0, 0.0, GeoPoint::spheroid);
    const GeoPoint east = directEnd(origin, 2.0, kPi / 2, GeoPoint::spheroid);
    const double dLon = (east.longitude - origin.longitude) + (north.longitude - origin.longitude);
    const double dLat = (east.latitude - origin.latitude) + (north.latitude - origin.latitude);
    auto snap = [&](GeoBoundary::Ring& ring)
    {
        for (GeoPoint& p : ring)
        {
            p.longitude = std::round(p.longitude / dLon) * dLon;
            p.latitude = std::round(p.latitude / dLat) * dLat;
        }
    };
    for (GeoBoundary::Polygon& polygon : polygons)
    {
        snap(polygon.outer());
        for (GeoBoundary::Ring& hole : polygon.inners())
            snap(hole);
    }
    correctPolygons(polygons);
    if (!clearlyValid(polygons) && !bg::is_valid(polygons, strategy::intersection()))
    {
        polygons.erase(std::remove_if(polygons.begin(), polygons.end(),
                                      [](const GeoBoundary::Polygon& polygon)
                                      { return !bg::is_valid(polygon, strategy::intersection()); }),
                       polygons.end());
    }
}

// The planar centroid of the raw degree values, else the first vertex.
GeoPoint alignmentOriginOf(const GeoBoundary::MultiPolygon& polygons)
{
    double a = 0, sx = 0, sy = 0;
    auto add = [&](const GeoBoundary::Ring& ring)
    {
        if (ring.size() < 2)
            return;
        for (std::size_t i = 0; i + 1 < ring.size(); ++i)
        {
            const double x1 = ring[i].longitude, y1 = ring[i].latitude;
            const double x2 = ring[i + 1].longitude, y2 = ring[i + 1].latitude;
            const double t = x1 * y2 - x2 * y1;
            a += t;
            sx += t * (x1 + x2);
            sy += t * (y1 + y2);
        }
    };
    for (const GeoBoundary::Polygon& polygon : polygons)
    {
        add(polygon.outer());
        for (const GeoBoundary::Ring& hole : polygon.inners())
            add(hole);
    }
    const double a3 = 3 * a;
    if (!bg::math::equals(a, 0.0) && std::isfinite(a3))
        return GeoPoint(sy / a3, sx / a3);
    for (const GeoBoundary::Polygon& polygon : polygons)
        if (!polygon.outer().empty())
            return polygon.outer().front();
    return GeoPoint();
}

bool allFinite(const GeoBoundary::MultiPolygon& polygons)
{
    auto finite = [](const GeoBoundary::Ring& ring)
    {
        for (const GeoPoint& p : ring)
            if (!std::isfinite(p.latitude) || !std::isfinite(p.longitude))
                return false;
        return true;
    };
    for (const GeoBoundary::Polygon& polygon : polygons)
    {
        if (!finite(polygon.outer()))
            return false;
        for (const GeoBoundary::Ring& hole : polygon.inners())
            if (!finite(hole))
                return false;
    }
    return true;
}

} // namespace

namespace
{

GeoBoundary::Ring simplifiedRing(const GeoBoundary::Ring& ring)
{
    return simplifyRing(ring, 5.0);
}

bool sameRing(const GeoBoundary::Ring& a, const GeoBoundary::Ring& b)
{
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(GeoPoint)) == 0);
}

} // namespace

AlignedForm::AlignedForm(GeoBoundary::MultiPolygon polygons, const GeoPoint& origin)
    : polygons_(std::move(polygons)), origin_(origin)
{
    align(polygons_, origin_);
    std::size_t rings = 0;
    for (const GeoBoundary::Polygon& polygon : polygons_)
        rings += 1 + polygon.inners().size();
    simplified_.resize(rings);
}

bool AlignedForm::alignedTo(const GeoPoint& origin) const
{
    return std::memcmp(&origin, &origin_, sizeof(GeoPoint)) == 0;
}

GeoBoundary::Ring AlignedForm::simplified(const GeoBoundary::Ring& ring) const
{
    std::size_t slot = 0;
    const std::unique_ptr<const GeoBoundary::Ring>* kept = nullptr;
    for (const GeoBoundary::Polygon& polygon : polygons_)
    {
        if (sameRing(polygon.outer(), ring))
            kept = &simplified_[slot];
        ++slot;
        for (const GeoBoundary::Ring& hole : polygon.inners())
        {
            if (!kept && sameRing(hole, ring))
                kept = &simplified_[slot];
            ++slot;
        }
        if (kept)
            break;
    }
    if (!kept)
        return simplifiedRing(ring);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (*kept)
            return **kept;
    }
    GeoBoundary::Ring out = simplifiedRing(ring);
    std::lock_guard<std::mutex> lock(mutex_);
    if (!*kept)
        simplified_[kept - simplified_.data()] = std::make_unique<const GeoBoundary::Ring>(out);
    return out;
}

std::shared_ptr<const AlignedForm> GeoBoundary::Derived::aligned(const MultiPolygon& polygons,
                                                                 const GeoPoint& origin)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!aligned_ || !aligned_->alignedTo(origin))
        aligned_ = std::make_shared<const AlignedForm>(polygons, origin);
    return aligned_;
}

GeoBoundary::GeoBoundary(const GeoPoint& center, double radius, int count)
{
    const int n = count < 3 ? 38 : count;
    Polygon polygon;
    Ring& ring = polygon.outer();
    ring.reserve(n + 1);
    for (int k = 0; k < n; ++k)
        ring.push_back(directEnd(center, radius, -kPi + k * 2 * kPi / n, GeoPoint::spheroid));
    ring.push_back(ring.front());
    if (ringArea(ring) < 0)
        std::reverse(ring.begin(), ring.end());
    polygons_.push_back(std::move(polygon));
    changed();
}

void GeoBoundary::set(const std::string& wkt)
{
    MultiPolygon parsed;
    bg::read_wkt(wkt, parsed);
    // NaN or infinite vertices would poison every later area and overlay.
    if (!allFinite(parsed))
        throw bg::read_wkt_exception("coordinate is not finite", wkt);
    polygons_.swap(parsed);
    changed();
}

bool GeoBoundary::isEmpty() const
{
    for (const Polygon& polygon : polygons_)
    {
        if (!polygon.outer().empty())
            return false;
        for (const Ring& hole : polygon.inners())
            if (!hole.empty())
                return false;
    }
    return true;
}

bool GeoBoundary::isValid() const
{
    return bg::is_valid(polygons_, strategy::intersection());
}

bool GeoBoundary::equals(const GeoBoundary& other) const
{
    return bg::equals(polygons_, other.polygons_, strategy::intersection());
}

bool GeoBoundary::covers(const GeoPoint& point) const
{
    // Without its prepared form a region is empty or moved from: it covers nothing.
    return derived_ && derived_->covers(polygons_).covers(point);
}

double GeoBoundary::area() const
{
    double sum = 0;
    for (const Polygon& polygon : polygons_)
    {
        sum += ringArea(polygon.outer());
        for (const Ring& hole : polygon.inners())
            sum += ringArea(hole);
    }
    return sum;
}

double GeoBoundary::equivalentCircleRadius() const
{
    return std::sqrt(area() / kPi);
}

void GeoBoundary::correct()
{
    correctPolygons(polygons_);
    changed();
}

GeoBoundary& GeoBoundary::append(const GeoBoundary& other)
{
    MultiPolygon result;
    bg::union_(polygons_, other.polygons_, result, strategy::intersection());
    polygons_.swap(result);
    changed();
    return *this;
}

GeoBoundary& GeoBoundary::subtract(const GeoBoundary& other)
{
    if (isEmpty())
        return *this;
    if (!origin_)
        origin_ = alignmentOriginOf(polygons_);
    // Both regions snapped as before, kept with them for the next cut: a scan
    // cuts several candidates from one remainder, and copies share the forms.
    auto alignedOf = [&](const GeoBoundary& region)
    {
        return region.derived_ ? region.derived_->aligned(region.polygons_, *origin_)
                               : std::make_shared<const AlignedForm>(region.polygons_, *origin_);
    };
    const std::shared_ptr<const AlignedForm> mine = alignedOf(*this);
    // Cut from itself, the region was snapped once more before the cut's turn.
    const std::shared_ptr<const AlignedForm> cut =
        &other == this ? std::make_shared<const AlignedForm>(mine->polygons(), *origin_) : alignedOf(other);

    MultiPolygon result;
    bg::difference(mine->polygons(), cut->polygons(), result, strategy::intersection());

    for (Polygon& polygon : result)
    {
        auto& holes = polygon.inners();
        if (polygon.outer().size() < 4)
        {
            holes.clear();
            continue;
        }
        if (holes.empty())
            continue;
        const RingIndex outer(polygon.outer());
        holes.erase(std::remove_if(holes.begin(), holes.end(),
                                   [&](const Ring& hole)
                                   {
                                       for (const GeoPoint& p : hole)
                                           if (outer.position(p) != 1)
                                               return true;
                                       return false;
                                   }),
                    holes.end());
    }

    // Rings the cut left as they were simplify as they did last time.
    polygons_.clear();
    for (const Polygon& polygon : result)
    {
        Polygon simplified;
        simplified.outer() = mine->simplified(polygon.outer());
        for (const Ring& hole : polygon.inners())
        {
            Ring ring = mine->simplified(hole);
            if (!ring.empty())
                simplified.inners().push_back(std::move(ring));
        }
        if (!simplified.outer().empty() || !simplified.inners().empty())
            polygons_.push_back(std::move(simplified));
    }
    changed();
    return *this;
}

void GeoBoundary::changed()
{
    // Nobody else holds a form of ours that is not shared: reuse it.
    if (derived_ && derived_.use_count() == 1)
        derived_->clear();
    else
        derived_ = std::make_shared<Derived>();
}

GeoBoundary operator+(const GeoBoundary& a, const GeoBoundary& b)
{
    GeoBoundary result(a);
    result.append(b);
    return result;
}

GeoBoundary& operator+=(GeoBoundary& a, const GeoBoundary& b)
{
    return a.append(b);
}

GeoBoundary operator-(const GeoBoundary& a, const GeoBoundary& b)
{
    GeoBoundary result(a);
    result.subtract(b);
    return result;
}

GeoBoundary& operator-=(GeoBoundary& a, const GeoBoundary& b)
{
    return a.subtract(b);
}

std::ostream& operator<<(std::ostream& out, const GeoBoundary& boundary)
{
    out << bg::wkt(boundary.polygons());
    out.flush();
    return out;
}

std::wostream& operator<<(std::wostream& out, const GeoBoundary& boundary)
{
    out << bg::wkt(boundary.polygons());
    out.flush();
    return out;
}

std::ostream& operator<<(std::ostream& out, const GeoPoint& point)
{
    return out << "{ " << point.latitude << ", " << point.longitude << " }";
}

std::wostream& operator<<(std::wostream& out, const GeoPoint& point)
{
    return out << L"{ " << point.latitude << L", " << point.longitude << L" }";
}

double distance(const GeoPoint& a, const GeoPoint& b)
{
    return bg::distance(a, b, strategy::distance());
}

std::string toStoredText(const GeoBoundary& boundary)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out.precision(20);
    out << boundary;
    return out.str();
}

} // namespace instagramcommunity
} // namespace velquor
