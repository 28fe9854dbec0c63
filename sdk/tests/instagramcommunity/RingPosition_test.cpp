// Where a point lies against a ring, as covers() and the hole filter of
// subtract() ask it, against the form it replaced (Boost's point_in_geometry
// with the geographic winding and Vincenty's side test at every segment):
// the same answer for points inside, outside, on vertices and edges, a hair
// off them, far north and south, beside poles and the antimeridian, and for
// coordinates that are not numbers or not longitudes.

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <velquor/instagramcommunity/services/geo/GeoBoundary.h>

#include "services/geo/GeoStrategies.h"

namespace velquor
{
namespace instagramcommunity
{
namespace
{

int replacedPosition(const GeoPoint& point, const GeoBoundary::Ring& ring)
{
    return boost::geometry::detail::within::point_in_geometry(point, ring, strategy::within());
}

struct NamedRing
{
    std::string name;
    GeoBoundary::Ring ring;
};

GeoBoundary::Ring circle(const GeoPoint& centre, double radius, int count)
{
    return GeoBoundary(centre, radius, count).polygons().front().outer();
}

GeoBoundary::Ring ring(std::vector<GeoPoint> points)
{
    points.push_back(points.front());
    return GeoBoundary::Ring(points.begin(), points.end());
}

std::vector<NamedRing> rings()
{
    std::vector<NamedRing> out;
    out.push_back({"2 km circle", circle(GeoPoint(55.755826, 37.6173), 2000, 38)});
    out.push_back({"150 m 16-gon", circle(GeoPoint(55.7585, 37.6078), 150, 16)});
    out.push_back({"300 km circle", circle(GeoPoint(40, -3), 300000, 38)});
    out.push_back({"circle at 79.9 N", circle(GeoPoint(79.9, 10), 5000, 24)});
    out.push_back({"circle at 85 S", circle(GeoPoint(-85, 120), 50000, 24)});
    out.push_back({"circle on the antimeridian", circle(GeoPoint(-17, 179.99), 3000, 24)});
    out.push_back({"circle on the equator and meridian 0", circle(GeoPoint(0, 0), 1000, 16)});
    // Wide: edges longer than the latitude test takes.
    out.push_back({"clockwise box 10 x 20 degrees", ring({{10, 10}, {20, 10}, {20, 30}, {10, 30}})});
    out.push_back({"counterclockwise box", ring({{1, 1}, {1, 2}, {2, 2}, {2, 1}})});
    // A ring with a meridional edge, an edge along a parallel and a spike.
    out.push_back({"meridional edges",
                   ring({{50, 5}, {51, 5}, {51, 5.001}, {51.5, 5.0005}, {51, 5.002}, {50, 5.002}})});
    out.push_back({"around the north pole", ring({{80, 0}, {80, 90}, {80, 180}, {80, -90}})});
    out.push_back({"touching the pole", ring({{89.5, 0}, {90, 0}, {89.5, 10}})});
    out.push_back(
        {"across the antimeridian", ring({{-10, 179.5}, {-10, -179.5}, {-11, -179.5}, {-11, 179.5}})});
    return out;
}

// Probes for one ring: its vertices, points along and beside its edges at
// several distances, its centre area, far points north and south, and
// random points over its box and around it.
std::vector<GeoPoint> probesFor(const GeoBoundary::Ring& r)
{
    std::vector<GeoPoint> out;
    double south = 90, north = -90, west = 180, east = -180;
    for (const GeoPoint& p : r)
    {
        out.push_back(p);
        south = std::min(south, p.latitude);
        north = std::max(north, p.latitude);
        west = std::min(west, p.longitude);
        east = std::max(east, p.longitude);
    }
    const double offsets[] = {0,    1e-12, -1e-12, 1e-9,  -1e-9, 1e-7, -1e-7,
                              1e-5, -1e-5, 1e-3,   -1e-3, 0.5,   -0.5};
    for (std::size_t i = 0; i + 1 < r.size(); ++i)
    {
        const GeoPoint& a = r[i];
        const GeoPoint& b = r[i + 1];
        for (double t : {0.5, 0.25, 1e-9})
        {
            const GeoPoint m(a.latitude + t * (b.latitude - a.latitude),
                             a.longitude + t * (b.longitude - a.longitude));
            for (double d : offsets)
            {
                out.emplace_back(m.latitude + d, m.longitude);
                out.emplace_back(m.latitude, m.longitude + d);
            }
        }
        // Exactly a vertex's longitude, north and south of it, and its
        // opposite longitude.
        for (double d : {1e-9, 1e-3, 1.0, 20.0, 45.0})
        {
            out.emplace_back(a.latitude + d, a.longitude);
            out.emplace_back(a.latitude - d, a.longitude);
        }
        out.emplace_back(a.latitude, a.longitude <= 0 ? a.longitude + 180 : a.longitude - 180);
    }
    std::mt19937 random(78);
    const double padLat = (north - south) * 0.3 + 1e-3, padLon = (east - west) * 0.3 + 1e-3;
    std::uniform_real_distribution<double> lat(std::max(-90.0, south - padLat),
                                               std::min(90.0, north + padLat));
    std::uniform_real_distribution<double> lon(west - padLon, east + padLon);
    for (int i = 0; i < 400; ++i)
        out.emplace_back(lat(random), lon(random));
    std::uniform_real_distribution<double> anyLat(-90, 90), anyLon(-180, 180);
    for (int i = 0; i < 100; ++i)
        out.emplace_back(anyLat(random), anyLon(random));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (const GeoPoint& odd :
         {GeoPoint(nan, 0), GeoPoint(0, nan), GeoPoint(0, inf), GeoPoint(10, 200), GeoPoint(10, -540.5),
          GeoPoint(90, 0), GeoPoint(-90, 0), GeoPoint(), GeoPoint(0, 180), GeoPoint(0, -180)})
        out.push_back(odd);
    return out;
}

TEST(RingPosition, AnswersAsTheWindingWithVincentySidesAtEverySegment)
{
    std::size_t compared = 0, inside = 0, on = 0;
    for (const NamedRing& r : rings())
    {
        for (const GeoPoint& p : probesFor(r.ring))
        {
            const int expected = replacedPosition(p, r.ring);
            ASSERT_EQ(expected, ringPosition(p, r.ring)) << r.name << " at " << p;
            ++compared;
            inside += expected == 1 ? 1 : 0;
            on += expected == 0 ? 1 : 0;
        }
    }
    // The table reaches all three answers, points on rings included.
    EXPECT_GT(inside, 1000u);
    EXPECT_GT(on, 20u);
    EXPECT_GT(compared, 10000u);
}

TEST(RingPosition, ShortAndOpenRingsAreOutside)
{
    const GeoBoundary::Ring empty;
    const GeoBoundary::Ring triangleOpen{{0, 0}, {1, 0}, {0, 1}};
    for (const GeoBoundary::Ring& r : {empty, triangleOpen})
    {
        EXPECT_EQ(-1, ringPosition(GeoPoint(0.1, 0.1), r));
        EXPECT_EQ(replacedPosition(GeoPoint(0.1, 0.1), r), ringPosition(GeoPoint(0.1, 0.1), r));
    }
}

} // namespace
} // namespace instagramcommunity
} // namespace velquor
