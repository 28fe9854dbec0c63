#pragma once

// Points and regions on the WGS84 spheroid, in degrees, metres and square
// metres. A region is a multipolygon with clockwise, closed exterior rings
// and counterclockwise holes; its text form is WKT. Plain values: a region
// may be read from several threads at once and changed by one thread alone.

#include <iosfwd>
#include <limits>
#include <memory>
#include <string>

#include <boost/geometry/core/cs.hpp>
#include <boost/geometry/geometries/multi_polygon.hpp>
#include <boost/geometry/geometries/polygon.hpp>
#include <boost/geometry/geometries/register/point.hpp>
#include <boost/geometry/srs/spheroid.hpp>
#include <boost/optional/optional.hpp>

namespace velquor
{
namespace instagramcommunity
{

// Stored latitude first; Boost.Geometry and WKT see (longitude, latitude).
struct GeoPoint
{
    GeoPoint() = default;
    GeoPoint(double latitude, double longitude) : latitude(latitude), longitude(longitude) {}

    // The largest finite double in both fields means "no point".
    double latitude = std::numeric_limits<double>::max();
    double longitude = std::numeric_limits<double>::max();

    // WGS84: a = 6378137 m, b = 6356752.314245179 m.
    static const boost::geometry::srs::spheroid<double> spheroid;
};

} // namespace instagramcommunity
} // namespace velquor

BOOST_GEOMETRY_REGISTER_POINT_2D(velquor::instagramcommunity::GeoPoint, double,
                                 boost::geometry::cs::geographic<boost::geometry::degree>, longitude,
                                 latitude)

namespace velquor
{
namespace instagramcommunity
{

class GeoBoundary
{
public:
    using Polygon = boost::geometry::model::polygon<GeoPoint>;
    using Ring = Polygon::ring_type;
    using MultiPolygon = boost::geometry::model::multi_polygon<Polygon>;

    GeoBoundary() = default;
    // A circle as one polygon of `count` vertices (38 when count < 3), the
    // first due south of the centre, clockwise.
    GeoBoundary(const GeoPoint& center, double radius, int count);

    // Replaces the polygons by those of a WKT multipolygon; throws
    // boost::geometry::read_wkt_exception (region unchanged) on bad text and
    // on coordinates that are not finite. Applies no correction.
    void set(const std::string& wkt);

    bool isEmpty() const;
    bool isValid() const;
    bool equals(const GeoBoundary& other) const;
    // Strictly inside: a point on any ring tested is not covered.
    bool covers(const GeoPoint& point) const;
    // Signed, m²; a counterclockwise exterior counts negative.
    double area() const;
    double equivalentCircleRadius() const;
    // Closes every ring and orients exteriors clockwise, holes counterclockwise.
    void correct();

    GeoBoundary& append(const GeoBoundary& other);
    // The difference on a grid of about 2 m anchored once per region,
    // simplified with a 5 m tolerance.
    GeoBoundary& subtract(const GeoBoundary& other);

    // Turn every vertex of the region into one simple ring (the first
    // polygon's holes are kept, further polygons dropped); callers test
    // isValid() afterwards.
    void arrangeByAzimuth();
    void arrangeByMinPerimeter();

    // The first vertex, by `less`, among each polygon's exterior ring's first
    // least vertex; false when no exterior ring has a vertex.
    template <class Less> bool minElement(GeoPoint& out, Less less) const
    {
        const GeoPoint* best = nullptr;
        for (const Polygon& polygon : polygons_)
        {
            const Ring& ring = polygon.outer();
            if (ring.empty())
                continue;
            const GeoPoint* least = &ring.front();
            for (const GeoPoint& p : ring)
                if (less(p, *least))
                    least = &p;
            if (!best || less(*least, *best))
                best = least;
        }
        if (!best)
            return false;
        out = *best;
        return true;
    }

    const MultiPolygon& polygons() const { return polygons_; }
    // Counts as a change: it drops what covers() prepared. Change the
    // polygons through the reference before asking the region again, not
    // after.
    MultiPolygon& polygons()
    {
        changed();
        return polygons_;
    }
    const boost::optional<GeoPoint>& alignmentOrigin() const { return origin_; }

private:
    class Derived;
    void changed();

    MultiPolygon polygons_;
    boost::optional<GeoPoint> origin_;
    // Shared by copies; null only in an empty or moved-from region, which
    // then answers without it.
    std::shared_ptr<Derived> derived_;
};

GeoBoundary operator+(const GeoBoundary& a, const GeoBoundary& b);
GeoBoundary& operator+=(GeoBoundary& a, const GeoBoundary& b);
GeoBoundary operator-(const GeoBoundary& a, const GeoBoundary& b);
GeoBoundary& operator-=(GeoBoundary& a, const GeoBoundary& b);

// WKT in the stream's locale and precision; flushes.
std::ostream& operator<<(std::ostream& out, const GeoBoundary& boundary);
std::wostream& operator<<(std::wostream& out, const GeoBoundary& boundary);
// "{ latitude, longitude }".
std::ostream& operator<<(std::ostream& out, const GeoPoint& point);
std::wostream& operator<<(std::wostream& out, const GeoPoint& point);

// Geodesic distance in metres (Vincenty inverse on WGS84).
double distance(const GeoPoint& a, const GeoPoint& b);

// WKT as regions are stored: classic locale, 20 significant digits.
std::string toStoredText(const GeoBoundary& boundary);

} // namespace instagramcommunity
} // namespace velquor
