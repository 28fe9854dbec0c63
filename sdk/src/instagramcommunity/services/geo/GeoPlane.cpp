// Questions subtract() asks of a region settled on the plane tangent to the
// WGS84 ellipsoid at the region's middle, where that plane's answer cannot
// differ from the one Boost or GeographicLib gives on the ellipsoid; every
// other case is still answered their way. The simplification walks Boost's
// simplify_ring and compares plane distances, working out Boost's own only
// for the comparisons the plane leaves open; validity and orientation are
// shown on the plane with room to spare, or left to Boost and GeographicLib.

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <vector>

#include <GeographicLib/LocalCartesian.hpp>

#include "services/geo/GeoStrategies.h"

namespace velquor
{
namespace instagramcommunity
{

namespace
{

namespace bg = boost::geometry;
using Ring = GeoBoundary::Ring;
using CrossTrack = strategy::Simplify::distance_strategy_type;
using PointEquals = CrossTrack::equals_point_point_strategy_type;

struct Planar
{
    double x, y;
};

Planar minus(Planar a, Planar b)
{
    return {a.x - b.x, a.y - b.y};
}

double cross(Planar a, Planar b)
{
    return a.x * b.y - a.y * b.x;
}

double dot(Planar a, Planar b)
{
    return a.x * b.x + a.y * b.y;
}

double length(Planar a)
{
    return std::hypot(a.x, a.y);
}

double pointToSegment(Planar p, Planar a, Planar b)
{
    const Planar ab = minus(b, a), ap = minus(p, a);
    const double squared = dot(ab, ab);
    double t = squared > 0 ? dot(ap, ab) / squared : 0;
    t = std::min(1.0, std::max(0.0, t));
    return std::hypot(ap.x - t * ab.x, ap.y - t * ab.y);
}

bool segmentsCross(Planar a, Planar b, Planar c, Planar d)
{
    const double s1 = cross(minus(b, a), minus(c, a)), s2 = cross(minus(b, a), minus(d, a));
    const double s3 = cross(minus(d, c), minus(a, c)), s4 = cross(minus(d, c), minus(b, c));
    return ((s1 > 0) != (s2 > 0)) && ((s3 > 0) != (s4 > 0));
}

double segmentToSegment(Planar a, Planar b, Planar c, Planar d)
{
    if (segmentsCross(a, b, c, d))
        return 0;
    return std::min(std::min(pointToSegment(a, c, d), pointToSegment(b, c, d)),
                    std::min(pointToSegment(c, a, b), pointToSegment(d, a, b)));
}

// Twice the ring's plane area, counterclockwise positive; an open ring is
// closed implicitly.
double doubledArea(const std::vector<Planar>& ring)
{
    if (ring.empty())
        return 0;
    double sum = cross(ring.back(), ring.front());
    for (std::size_t i = 0; i + 1 < ring.size(); ++i)
        sum += cross(ring[i], ring[i + 1]);
    return sum;
}

// Points on the plane tangent at the middle of their box. Distances there
// differ from those on the ellipsoid by a few D³/R² (D the points' extent,
// R the earth's radius): under a millimetre across 5 km. `margin` allows
// eight times that and 2 mm for Vincenty's iterations. Points near a pole,
// beyond ±180 or more than 20 km from the middle get no plane.
class TangentPlane
{
public:
    template <class ForEachPoint> explicit TangentPlane(ForEachPoint&& forEach)
    {
        bool finite = true, any = false;
        double south = 0, north = 0, west = 0, east = 0;
        forEach(
            [&](const GeoPoint& p)
            {
                finite = finite && std::isfinite(p.latitude) && std::isfinite(p.longitude);
                if (!any)
                {
                    south = north = p.latitude;
                    west = east = p.longitude;
                    any = true;
                }
                south = std::min(south, p.latitude);
                north = std::max(north, p.latitude);
                west = std::min(west, p.longitude);
                east = std::max(east, p.longitude);
            });
        if (!any || !finite || south < -80 || north > 80 || west < -180 || east > 180)
            return;
        plane_ = GeographicLib::LocalCartesian((south + north) / 2, (west + east) / 2, 0,
                                               GeographicLib::Geocentric::WGS84());
        usable_ = true;
    }

    bool usable() const { return usable_ && reach_ <= kMostReach; }
    double margin() const
    {
        const double extent = 2 * reach_;
        return 0.002 + 8 * extent * extent * extent / (kRadius * kRadius);
    }

    Planar project(const GeoPoint& p)
    {
        double x = 0, y = 0, z = 0;
        plane_.Forward(p.latitude, p.longitude, 0, x, y, z);
        reach_ = std::max(reach_, std::sqrt(x * x + y * y + z * z));
        return {x, y};
    }

    std::vector<Planar> project(const Ring& ring)
    {
        std::vector<Planar> out;
        out.reserve(ring.size());
        for (const GeoPoint& p : ring)
            out.push_back(project(p));
        return out;
    }

private:
    static constexpr double kMostReach = 20000, kRadius = 6371000;
    GeographicLib::LocalCartesian plane_;
    bool usable_ = false;
    double reach_ = 0;
};

template <class Visit> void forEachPointOf(const Ring& ring, Visit&& visit)
{
    for (const GeoPoint& p : ring)
        visit(p);
}

int areaSign(double area)
{
    return area > 0 ? 1 : area < 0 ? -1 : 0;
}

bool samePoint(const GeoPoint& a, const GeoPoint& b)
{
    return bg::detail::equals::equals_point_point(a, b, PointEquals());
}

// Where Boost's cross-track distance from p to the segment a-b lies, from
// the plane with the given margin. Boost's own error matters as much as the
// plane's: along a meridian (equal longitudes, common on the grid) its
// distance is off by up to 1.1e-5 of itself, hence 3e-5 more; and where the
// foot of p lies near an end of the segment its Newton walk may stop at
// that end or anywhere on the way, between the distance to the line and
// that to a point twice the zone along. Held to Boost's values in the test.
DistanceBounds planeBounds(Planar p, Planar a, Planar b, double margin)
{
    auto around = [&](double low, double high) {
        return DistanceBounds{low - margin - 3e-5 * low, high + margin + 3e-5 * high};
    };
    const Planar ab = minus(b, a), ap = minus(p, a);
    const double squared = dot(ab, ab);
    if (!(squared > 0))
        return around(length(ap), length(ap));
    const double t = dot(ap, ab) / squared, clamped = std::min(1.0, std::max(0.0, t));
    const double toSegment = std::hypot(ap.x - clamped * ab.x, ap.y - clamped * ab.y);
    const double span = std::sqrt(squared), along = std::min(std::abs(t), std::abs(1 - t)) * span;
    const double zone = 0.02 * (span + toSegment) + 0.1;
    if (along > zone)
        return around(toSegment, toSegment);
    const double toLine = std::abs(cross(ab, ap)) / span;
    return around(std::min(toLine, toSegment), std::hypot(toSegment, 2 * zone));
}

// Of values known only within bounds, the ones that may be the largest:
// each whose upper bound reaches the greatest lower bound.
std::vector<char> mayBeLargest(const std::vector<DistanceBounds>& bounds, double& greatestHigh)
{
    double greatestLow = -1;
    greatestHigh = -1;
    for (const DistanceBounds& b : bounds)
    {
        greatestLow = std::max(greatestLow, b.low);
        greatestHigh = std::max(greatestHigh, b.high);
    }
    std::vector<char> out(bounds.size());
    for (std::size_t i = 0; i < bounds.size(); ++i)
        out[i] = bounds[i].high >= greatestLow;
    return out;
}

// Boost's simplify_ring for one ring with a tangent plane. Each comparison
// of two distances, or of one with the tolerance, is taken from the plane
// when the bounds it gives them do not overlap; otherwise the distances
// concerned are worked out as Boost works them out, so every choice, and so
// the ring, is Boost's.
class Simplifier
{
public:
    Simplifier(const Ring& ring, double tolerance)
        : ring_(ring), tolerance_(tolerance), plane_([&](auto&& visit) { forEachPointOf(ring, visit); })
    {
        if (plane_.usable())
            planar_ = plane_.project(ring);
        usable_ = plane_.usable();
        margin_ = plane_.margin();
    }

    bool usable() const { return usable_; }

    Ring run()
    {
        Ring out;
        const std::size_t size = ring_.size();
        if (size == 0)
            return out;
        const int inputSign = areaSign(bg::area(ring_));
        std::set<std::size_t> visited;
        std::size_t index = 0;
        for (std::size_t iteration = 0; iteration < 4; ++iteration)
        {
            switch (iteration)
            {
            case 1:
                index = (index + size / 4) % size;
                break;
            case 2:
                index = (index + size / 8) % size;
                break;
            case 3:
                index = (index + size / 4) % size;
                break;
            }
            index = opposite(index);
            if (visited.count(index) > 0)
                continue;
            rotate(index);
            simplifyRotated(out);
            if (areaSign(bg::area(out)) == inputSign)
                return out;
            out.clear();
            if (iteration == 0 && bg::perimeter(ring_) < 3 * tolerance_)
                return out;
            visited.insert(index);
        }
        return out;
    }

private:
    // As simplify_ring's get_opposite: the first vertex farthest from the
    // given one.
    std::size_t opposite(std::size_t index) const
    {
        std::vector<DistanceBounds> bounds;
        bounds.reserve(ring_.size());
        for (const Planar p : planar_)
            bounds.push_back(planeBounds(p, planar_[index], planar_[index], margin_));
        double greatestHigh = 0;
        const std::vector<char> candidate = mayBeLargest(bounds, greatestHigh);
        std::size_t found = index;
        if (std::count(candidate.begin(), candidate.end(), 1) == 1)
            return static_cast<std::size_t>(std::find(candidate.begin(), candidate.end(), 1) -
                                            candidate.begin());
        const CrossTrack crossTrack;
        const GeoPoint& point = ring_[index];
        double best = -1;
        for (std::size_t i = 0; i < ring_.size(); ++i)
        {
            if (!candidate[i])
                continue;
            const double d = crossTrack.apply(ring_[i], point, point);
            if (d > best)
            {
                best = d;
                found = i;
            }
        }
        return found;
    }

    // The ring from `index` round to it again, as simplify_ring rotates it.
    void rotate(std::size_t index)
    {
        const std::size_t size = ring_.size();
        order_.clear();
        for (std::size_t k = 0; k < size; ++k)
            order_.push_back((index + k) % size);
        order_.push_back(index);
    }

    // simplify_range<0> on the rotated ring.
    void simplifyRotated(Ring& out)
    {
        const std::size_t size = order_.size();
        if (size == 2 && samePoint(ring_[order_[0]], ring_[order_[1]]))
            out.push_back(ring_[order_[0]]);
        else if (size <= 2 || tolerance_ < 0)
            for (std::size_t k : order_)
                out.push_back(ring_[k]);
        else
        {
            included_.assign(size, false);
            included_.front() = included_.back() = true;
            consider(0, size);
            for (std::size_t k = 0; k < size; ++k)
                if (included_[k])
                    out.push_back(ring_[order_[k]]);
        }
        if (out.size() == 2 && samePoint(out.front(), out.back()))
            out.resize(1);
    }

    // douglas_peucker::consider over rotated positions [begin, end).
    void consider(std::size_t begin, std::size_t end)
    {
        if (end - begin <= 2)
            return;
        const std::size_t last = end - 1;
        const Planar a = planar_[order_[begin]], b = planar_[order_[last]];
        std::vector<DistanceBounds> bounds;
        bounds.reserve(end - begin - 2);
        for (std::size_t k = begin + 1; k < last; ++k)
            bounds.push_back(planeBounds(planar_[order_[k]], a, b, margin_));
        double greatestHigh = 0;
        const std::vector<char> mayBe = mayBeLargest(bounds, greatestHigh);
        // Every distance is then under the tolerance: no vertex is kept.
        if (greatestHigh < tolerance_)
            return;
        std::size_t candidate = 0;
        const auto candidates = std::count(mayBe.begin(), mayBe.end(), 1);
        if (candidates == 1)
            candidate = begin + 1 +
                        static_cast<std::size_t>(std::find(mayBe.begin(), mayBe.end(), 1) - mayBe.begin());
        if (candidates > 1 || bounds[candidate - begin - 1].low <= tolerance_)
        {
            const CrossTrack crossTrack;
            const GeoPoint &from = ring_[order_[begin]], &to = ring_[order_[last]];
            double best = -1;
            for (std::size_t k = begin + 1; k < last; ++k)
            {
                if (!mayBe[k - begin - 1])
                    continue;
                const double d = crossTrack.apply(ring_[order_[k]], from, to);
                if (best < d)
                {
                    best = d;
                    candidate = k;
                }
            }
            if (!(tolerance_ < best))
                return;
        }
        included_[candidate] = true;
        consider(begin, candidate + 1);
        consider(candidate, end);
    }

    const Ring& ring_;
    const double tolerance_;
    TangentPlane plane_;
    bool usable_ = false;
    double margin_ = 0;
    std::vector<Planar> planar_;
    std::vector<std::size_t> order_;
    std::vector<bool> included_;
};

// Boost's area strategy for the orientation test of is_valid.
using OrientationArea = strategy::Intersection::area_strategy<Ring>::type;

const OrientationArea& orientationArea()
{
    static const OrientationArea area = strategy::intersection().get_area_strategy<Ring>();
    return area;
}

// Boost's area series is far off on small rings: on rings of 5 m to 20 km
// at latitudes up to 80 degrees its error stayed under 1e-5 of the area
// plus 4e4 m³ over each edge's length. Its sign is taken from the plane
// only when the plane's area exceeds a hundred times that.
bool clearlyOriented(const Ring& ring, const std::vector<Planar>& planar, bool exterior)
{
    double inverseLengths = 0;
    for (std::size_t i = 0; i + 1 < planar.size(); ++i)
        inverseLengths += 1 / length(minus(planar[i + 1], planar[i]));
    // Clockwise is positive on the ellipsoid and negative on the plane.
    const double area = -doubledArea(planar) / 2;
    const double error = 1e-5 * std::abs(area) + 4e4 * inverseLengths;
    if (std::abs(area) > 100 * error)
        return exterior ? area > 0 : area < 0;
    const double boost = bg::area(ring, orientationArea());
    return exterior ? boost > 0 : boost < 0;
}

// Where the point lies against the ring by crossings; only for points well
// away from the ring.
bool inside(Planar p, const std::vector<Planar>& ring)
{
    bool in = false;
    for (std::size_t i = 0; i + 1 < ring.size(); ++i)
    {
        const Planar a = ring[i], b = ring[i + 1];
        if ((a.y > p.y) != (b.y > p.y) && p.x < a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y))
            in = !in;
    }
    return in;
}

struct PlanarPolygon
{
    std::vector<Planar> outer;
    std::vector<std::vector<Planar>> holes;
};

// No segment comes within `clearance` of another that does not follow it
// on its ring.
bool segmentsClear(const std::vector<const std::vector<Planar>*>& rings, double clearance)
{
    struct Segment
    {
        double west, east, south, north;
        std::size_t ring, index;
    };
    std::vector<Segment> segments;
    for (std::size_t r = 0; r < rings.size(); ++r)
    {
        const std::vector<Planar>& ring = *rings[r];
        for (std::size_t i = 0; i + 1 < ring.size(); ++i)
            segments.push_back({std::min(ring[i].x, ring[i + 1].x), std::max(ring[i].x, ring[i + 1].x),
                                std::min(ring[i].y, ring[i + 1].y), std::max(ring[i].y, ring[i + 1].y), r,
                                i});
    }
    std::sort(segments.begin(), segments.end(),
              [](const Segment& a, const Segment& b) { return a.west < b.west; });
    for (std::size_t i = 0; i < segments.size(); ++i)
    {
        const Segment& s = segments[i];
        for (std::size_t j = i + 1; j < segments.size() && segments[j].west <= s.east + clearance; ++j)
        {
            const Segment& t = segments[j];
            if (t.south > s.north + clearance || s.south > t.north + clearance)
                continue;
            if (s.ring == t.ring)
            {
                const std::size_t count = rings[s.ring]->size() - 1;
                const std::size_t lo = std::min(s.index, t.index), hi = std::max(s.index, t.index);
                if (hi - lo == 1 || (lo == 0 && hi == count - 1))
                    continue;
            }
            const std::vector<Planar>&a = *rings[s.ring], &b = *rings[t.ring];
            if (segmentToSegment(a[s.index], a[s.index + 1], b[t.index], b[t.index + 1]) <= clearance)
                return false;
        }
    }
    return true;
}

// Consecutive vertices apart, and no vertex where the ring turns back on
// itself along nearly one line (a spike, or a place Boost's side test might
// call one).
bool verticesClear(const std::vector<Planar>& ring, double clearance)
{
    const std::size_t count = ring.size() - 1;
    for (std::size_t i = 0; i < count; ++i)
    {
        const Planar previous = ring[(i + count - 1) % count], current = ring[i], next = ring[i + 1];
        const Planar in = minus(current, previous), out = minus(next, current);
        const double inLength = length(in), outLength = length(out);
        if (outLength <= clearance)
            return false;
        if (dot(in, out) > 0.5 * inLength * outLength)
            continue;
        const double turn = std::abs(cross(in, out));
        if (turn <= clearance * inLength || turn <= clearance * outLength)
            return false;
    }
    return true;
}

} // namespace

GeoBoundary::Ring simplifyRing(const GeoBoundary::Ring& ring, double tolerance)
{
    Simplifier simplifier(ring, tolerance);
    if (simplifier.usable())
        return simplifier.run();
    GeoBoundary::Ring out;
    bg::simplify(ring, out, tolerance, strategy::simplify());
    return out;
}

bool clearlyValid(const GeoBoundary::MultiPolygon& polygons)
{
    if (polygons.empty())
        return false;
    auto forEach = [&](auto&& visit)
    {
        for (const GeoBoundary::Polygon& polygon : polygons)
        {
            forEachPointOf(polygon.outer(), visit);
            for (const Ring& hole : polygon.inners())
                forEachPointOf(hole, visit);
        }
    };
    TangentPlane plane(forEach);
    if (!plane.usable())
        return false;
    auto closed = [](const Ring& ring)
    {
        return ring.size() >= 4 && ring.front().latitude == ring.back().latitude &&
               ring.front().longitude == ring.back().longitude;
    };
    std::vector<PlanarPolygon> planar;
    std::vector<const std::vector<Planar>*> rings;
    planar.reserve(polygons.size());
    for (const GeoBoundary::Polygon& polygon : polygons)
    {
        if (!closed(polygon.outer()))
            return false;
        planar.push_back({plane.project(polygon.outer()), {}});
        planar.back().holes.reserve(polygon.inners().size());
        for (const Ring& hole : polygon.inners())
        {
            if (!closed(hole))
                return false;
            planar.back().holes.push_back(plane.project(hole));
        }
    }
    if (!plane.usable())
        return false;
    // Boost's segment and side tests on the ellipsoid agree with the plane's
    // for anything farther apart than this.
    const double clearance = std::max(0.1, 4 * plane.margin());
    for (const PlanarPolygon& polygon : planar)
    {
        rings.push_back(&polygon.outer);
        for (const std::vector<Planar>& hole : polygon.holes)
            rings.push_back(&hole);
    }
    for (const std::vector<Planar>* ring : rings)
        if (!verticesClear(*ring, clearance))
            return false;
    if (!segmentsClear(rings, clearance))
        return false;
    // No boundary meets another: each ring lies wholly inside or outside
    // each other, as any one of its vertices does.
    for (std::size_t p = 0; p < planar.size(); ++p)
    {
        for (std::size_t h = 0; h < planar[p].holes.size(); ++h)
        {
            if (!inside(planar[p].holes[h].front(), planar[p].outer))
                return false;
            for (std::size_t k = 0; k < planar[p].holes.size(); ++k)
                if (k != h && inside(planar[p].holes[h].front(), planar[p].holes[k]))
                    return false;
        }
        for (std::size_t q = 0; q < planar.size(); ++q)
        {
            if (q == p || !inside(planar[p].outer.front(), planar[q].outer))
                continue;
            bool inHole = false;
            for (const std::vector<Planar>& hole : planar[q].holes)
                inHole = inHole || inside(planar[p].outer.front(), hole);
            if (!inHole)
                return false;
        }
    }
    for (std::size_t p = 0; p < planar.size(); ++p)
    {
        if (!clearlyOriented(polygons[p].outer(), planar[p].outer, true))
            return false;
        for (std::size_t h = 0; h < planar[p].holes.size(); ++h)
            if (!clearlyOriented(polygons[p].inners()[h], planar[p].holes[h], false))
                return false;
    }
    return true;
}

DistanceBounds crossTrackBounds(const GeoPoint& point, const GeoPoint& from, const GeoPoint& to)
{
    TangentPlane plane(
        [&](auto&& visit)
        {
            visit(point);
            visit(from);
            visit(to);
        });
    if (!plane.usable())
        return {-std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
    const Planar p = plane.project(point), a = plane.project(from), b = plane.project(to);
    if (!plane.usable())
        return {-std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
    return planeBounds(p, a, b, plane.margin());
}

int clockwiseSign(const GeoBoundary::Ring& ring)
{
    if (ring.size() < 3)
        return 0;
    TangentPlane plane([&](auto&& visit) { forEachPointOf(ring, visit); });
    if (!plane.usable())
        return 0;
    const std::vector<Planar> planar = plane.project(ring);
    if (!plane.usable())
        return 0;
    double magnitude = std::abs(cross(planar.back(), planar.front()));
    for (std::size_t i = 0; i + 1 < planar.size(); ++i)
        magnitude += std::abs(cross(planar[i], planar[i + 1]));
    const double doubled = doubledArea(planar);
    // GeographicLib's area and the plane's differ by far less than a
    // thousandth of the triangles' sum, the plane's own rounding included.
    if (std::abs(doubled) <= 1e-3 * magnitude + 1)
        return 0;
    return doubled < 0 ? 1 : -1;
}

} // namespace instagramcommunity
} // namespace velquor
