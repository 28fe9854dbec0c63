#include "velquor/instagramcommunity/services/geo/GeoBoundary.h"

#include <algorithm>
#include <cmath>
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

// The side test of strategy::within(), answered from latitudes alone when
// the point lies clearly north or south of a short segment that spans its
// longitude: the geodesic cannot leave the band of its ends' latitudes by
// more than a quarter of its longitude span squared (radians; the true bound
// is a sixteenth), so such a point lies on the side that Vincenty's azimuths
// would give. Everything closer, longer, wider or nearer a pole takes
// Vincenty's way.
class LatitudeSide : public strategy::Side
{
public:
    explicit LatitudeSide(const strategy::Spheroid& spheroid) : strategy::Side(spheroid) {}

    template <class P1, class P2, class P> int apply(const P1& s1, const P2& s2, const P& p) const
    {
        const double west = std::min(s1.longitude, s2.longitude), east = std::max(s1.longitude, s2.longitude);
        const double span = east - west;
        const double south = std::min(s1.latitude, s2.latitude), north = std::max(s1.latitude, s2.latitude);
        // Written so that NaN fails every test.
        const bool plain = west >= -179 && east <= 179 && span > 0 && span <= 1 && south >= -80 &&
                           north <= 80 && p.latitude >= -80 && p.latitude <= 80 &&
                           p.longitude > west + kMargin && p.longitude < east - kMargin &&
                           p.latitude - north < 30 && south - p.latitude < 30;
        if (plain)
        {
            const double bulge = kMargin + span * span * (kPi / 720);
            const bool eastward = s2.longitude > s1.longitude;
            if (p.latitude > north + bulge)
                return eastward ? 1 : -1;
            if (p.latitude < south - bulge)
                return eastward ? -1 : 1;
        }
        return strategy::Side::apply(s1, s2, p);
    }

private:
    // Degrees: far above the rounding of the longitude arithmetic.
    static constexpr double kMargin = 1e-7;
};

using LatitudeWinding = bg::strategy::within::detail::spherical_winding_base<LatitudeSide, void>;

// True when the winding step of a ring's segment can neither count nor
// touch: neither end is a pole, the segment spans less than 90 degrees of
// longitude without crossing the antimeridian, and neither the point's
// longitude nor the opposite one lies within that span or close to its ends.
bool passesBy(const GeoPoint& s1, const GeoPoint& s2, double longitude, double opposite)
{
    constexpr double kMargin = 1e-7;
    const double west = std::min(s1.longitude, s2.longitude), east = std::max(s1.longitude, s2.longitude);
    // Most segments pass by: every test is taken, without branches.
    const bool plain = (west >= -179) & (east <= 179) & (east - west < 90) & (std::abs(s1.latitude) < 89) &
                       (std::abs(s2.latitude) < 89);
    return plain & ((longitude < west - kMargin) | (longitude > east + kMargin)) &
           ((opposite < west - kMargin) | (opposite > east + kMargin));
}

} // namespace

int ringPosition(const GeoPoint& point, const GeoBoundary::Ring& ring)
{
    if (ring.size() < 4)
        return -1;
    static const LatitudeWinding winding(strategy::Spheroid(6378137.0, 6356752.314245179));
    LatitudeWinding::state_type state;
    const double longitude = point.longitude;
    // Another longitude (or NaN) walks every segment.
    const bool filter = std::abs(longitude) <= 180;
    const double opposite = longitude <= 0 ? longitude + 180 : longitude - 180;
    for (auto previous = ring.begin(), it = previous + 1; it != ring.end(); ++previous, ++it)
    {
        if (filter && passesBy(*previous, *it, longitude, opposite))
            continue;
        if (!winding.apply(point, *previous, *it, state))
            break;
    }
    return LatitudeWinding::result(state);
}

namespace
{

void correctPolygons(GeoBoundary::MultiPolygon& polygons)
{
    for (GeoBoundary::Polygon& polygon : polygons)
    {
        closeRing(polygon.outer());
        if (ringArea(polygon.outer()) < 0)
            std::reverse(polygon.outer().begin(), polygon.outer().end());
        for (GeoBoundary::Ring& hole : polygon.inners())
        {
            closeRing(hole);
            if (ringArea(hole) > 0)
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
    if (!bg::is_valid(polygons, strategy::intersection()))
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
}

void GeoBoundary::set(const std::string& wkt)
{
    MultiPolygon parsed;
    bg::read_wkt(wkt, parsed);
    // NaN or infinite vertices would poison every later area and overlay.
    if (!allFinite(parsed))
        throw bg::read_wkt_exception("coordinate is not finite", wkt);
    polygons_.swap(parsed);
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
    for (const Polygon& polygon : polygons_)
    {
        if (polygon.outer().size() < 4)
            continue;
        int result = ringPosition(point, polygon.outer());
        if (result == 1)
        {
            for (const Ring& hole : polygon.inners())
            {
                if (hole.size() < 4)
                    continue;
                const int inHole = ringPosition(point, hole);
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
}

GeoBoundary& GeoBoundary::append(const GeoBoundary& other)
{
    MultiPolygon result;
    bg::union_(polygons_, other.polygons_, result, strategy::intersection());
    polygons_.swap(result);
    return *this;
}

GeoBoundary& GeoBoundary::subtract(const GeoBoundary& other)
{
    if (isEmpty())
        return *this;
    if (!origin_)
        origin_ = alignmentOriginOf(polygons_);
    align(polygons_, *origin_);
    MultiPolygon cut = other.polygons_;
    align(cut, *origin_);

    MultiPolygon result;
    bg::difference(polygons_, cut, result, strategy::intersection());

    for (Polygon& polygon : result)
    {
        auto& holes = polygon.inners();
        if (polygon.outer().size() < 4)
        {
            holes.clear();
            continue;
        }
        holes.erase(std::remove_if(holes.begin(), holes.end(),
                                   [&](const Ring& hole)
                                   {
                                       for (const GeoPoint& p : hole)
                                           if (ringPosition(p, polygon.outer()) != 1)
                                               return true;
                                       return false;
                                   }),
                    holes.end());
    }

    polygons_.clear();
    for (const Polygon& polygon : result)
    {
        Polygon simplified;
        bg::simplify(polygon.outer(), simplified.outer(), 5.0, strategy::simplify());
        for (const Ring& hole : polygon.inners())
        {
            Ring ring;
            bg::simplify(hole, ring, 5.0, strategy::simplify());
            if (!ring.empty())
                simplified.inners().push_back(std::move(ring));
        }
        if (!simplified.outer().empty() || !simplified.inners().empty())
            polygons_.push_back(std::move(simplified));
    }
    return *this;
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
