// Where a point lies against a ring, as covers() and the hole filter of
// subtract() ask it, walking the ring or through its longitude index,
// against the form both replaced (Boost's point_in_geometry with the
// geographic winding and Vincenty's side test at every segment): the same
// answer for points inside, outside, on vertices and edges, a hair off them,
// far north and south, beside poles and the antimeridian, and for
// coordinates that are not numbers or not longitudes. Whole regions with
// holes are asked the same way through covers()' index, and the winding's
// own step is held to Boost's segment by segment.

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <boost/geometry/formulas/vincenty_direct.hpp>
#include <boost/geometry/formulas/vincenty_inverse.hpp>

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
    // Many short edges north, one edge south spanning them all.
    std::vector<GeoPoint> comb{{30, 20}, {30, 10}};
    for (int k = 0; k <= 40; ++k)
        comb.emplace_back(31 + (k % 2) * 0.5, 10 + k * 0.25);
    out.push_back({"comb over one long edge", ring(comb)});
    out.push_back({"band wider than 90 degrees", ring({{0, 0}, {5, 0}, {5, 100}, {0, 100}})});
    out.push_back({"circle round the north pole", circle(GeoPoint(89.95, 30), 20000, 24)});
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
        const RingIndex indexed(r.ring);
        for (const GeoPoint& p : probesFor(r.ring))
        {
            const int expected = replacedPosition(p, r.ring);
            ASSERT_EQ(expected, ringPosition(p, r.ring)) << r.name << " at " << p;
            ASSERT_EQ(expected, indexed.position(p)) << r.name << " at " << p << " through the index";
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
        EXPECT_EQ(-1, RingIndex(r).position(GeoPoint(0.1, 0.1)));
        EXPECT_EQ(replacedPosition(GeoPoint(0.1, 0.1), r), ringPosition(GeoPoint(0.1, 0.1), r));
    }
}

// covers() as it read before its index: each exterior in turn, its holes
// only for a point inside it.
bool replacedCovers(const GeoPoint& point, const GeoBoundary::MultiPolygon& polygons)
{
    for (const GeoBoundary::Polygon& polygon : polygons)
    {
        if (polygon.outer().size() < 4)
            continue;
        int result = replacedPosition(point, polygon.outer());
        if (result == 1)
        {
            for (const GeoBoundary::Ring& hole : polygon.inners())
            {
                if (hole.size() < 4)
                    continue;
                const int inHole = replacedPosition(point, hole);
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

GeoBoundary region(const std::string& wkt)
{
    GeoBoundary out;
    out.set(wkt);
    return out;
}

TEST(RingPosition, CoversIndexAnswersAsTheRingsDidOneByOne)
{
    const GeoPoint centre(55.755826, 37.6173);
    GeoBoundary holed(centre, 2000, 38);
    holed -= GeoBoundary(GeoPoint(55.7585, 37.6078), 150, 16);
    holed -= GeoBoundary(GeoPoint(55.7522, 37.6253), 200, 16);
    holed -= GeoBoundary(GeoPoint(55.7640, 37.6189), 120, 16);
    ASSERT_EQ(3u, holed.polygons().front().inners().size());
    GeoBoundary twoAndShort =
        region("MULTIPOLYGON(((37 55,37 55.01,37.01 55.01,37.01 55,37 55),"
               "(37.004 55.004,37.006 55.004,37.006 55.006,37.004 55.006,37.004 55.004)),"
               "((38 55,38 55.01)),((38 55,38 55.01,38.01 55.01,38.01 55,38 55),(38 55)))");
    // A hole across the antimeridian, one beside the pole, and a polygon
    // lying inside another's hole.
    GeoBoundary antimeridian = region("MULTIPOLYGON(((179 -12,-179 -12,-179 -9,179 -9,179 -12),"
                                      "(179.8 -10.2,179.8 -10.8,-179.8 -10.8,-179.8 -10.2,179.8 -10.2)))");
    GeoBoundary polar = region("MULTIPOLYGON(((0 80,90 80,180 80,-90 80,0 80),"
                               "(0 88,-90 88,180 88,90 88,0 88)))");
    GeoBoundary nested =
        region("MULTIPOLYGON(((10 10,10 20,20 20,20 10,10 10),(12 12,18 12,18 18,12 18,12 12)),"
               "((14 14,14 16,16 16,16 14,14 14)))");
    const struct
    {
        const char* name;
        const GeoBoundary& region;
    } cases[] = {{"2 km circle with three holes", holed},
                 {"two squares, a hole and short rings", twoAndShort},
                 {"hole across the antimeridian", antimeridian},
                 {"cap round the pole with a hole", polar},
                 {"polygon inside a hole", nested}};
    std::size_t compared = 0, covered = 0;
    for (const auto& c : cases)
    {
        const CoversIndex index(c.region.polygons());
        for (const GeoBoundary::Polygon& polygon : c.region.polygons())
        {
            std::vector<GeoBoundary::Ring> rings(polygon.inners().begin(), polygon.inners().end());
            rings.push_back(polygon.outer());
            for (const GeoBoundary::Ring& ring : rings)
            {
                for (const GeoPoint& p : probesFor(ring))
                {
                    const bool expected = replacedCovers(p, c.region.polygons());
                    ASSERT_EQ(expected, index.covers(p)) << c.name << " at " << p;
                    ASSERT_EQ(expected, c.region.covers(p)) << c.name << " at " << p << " through the region";
                    ++compared;
                    covered += expected ? 1 : 0;
                }
            }
        }
    }
    EXPECT_GT(covered, 1000u);
    EXPECT_GT(compared, 5000u);
}

// Segments for the step: plain ones of every length the plain step takes
// and a little beyond, at the equator, mid latitudes and near the latitude
// limits of the side test; along, almost along and across parallels and
// meridians; tiny and empty; and the kinds that take Boost's step (by the
// antimeridian, at poles, wider than the plain bound).
std::vector<std::pair<GeoPoint, GeoPoint>> stepSegments()
{
    std::vector<std::pair<GeoPoint, GeoPoint>> out;
    for (double lat : {0.0, 55.755826, -33.9, 79.95, -85.0, 88.9})
    {
        for (double length : {1e-9, 0.003, 0.5, 1.0000001, 5.0, 30.0, 88.9, 89.3})
        {
            const double lon = -20 + length / 7;
            for (double rise : {0.0, 1e-12, 0.01, 0.3 * length, 3 * length})
            {
                const GeoPoint a(lat, lon), b(std::max(-90.0, std::min(90.0, lat + rise)), lon + length);
                out.emplace_back(a, b);
                out.emplace_back(b, a);
            }
        }
        for (double dLon : {0.0, 1e-12, 1e-7})
        {
            out.emplace_back(GeoPoint(lat, 12.5), GeoPoint(std::min(90.0, lat + 0.7), 12.5 + dLon));
            out.emplace_back(GeoPoint(std::min(90.0, lat + 0.7), 12.5 + dLon), GeoPoint(lat, 12.5));
        }
    }
    out.emplace_back(GeoPoint(10, 10), GeoPoint(10, 10));
    out.emplace_back(GeoPoint(-10, 178.5), GeoPoint(-10.5, 179.2));
    out.emplace_back(GeoPoint(-10, 179.5), GeoPoint(-10.5, -179.5));
    out.emplace_back(GeoPoint(-10, -179.5), GeoPoint(-10.5, -178.9));
    out.emplace_back(GeoPoint(89.5, 0), GeoPoint(90, 0));
    out.emplace_back(GeoPoint(90, 0), GeoPoint(89.5, 10));
    out.emplace_back(GeoPoint(-89.2, 40), GeoPoint(-88.7, 41));
    out.emplace_back(GeoPoint(20, -60), GeoPoint(20, 60));
    out.emplace_back(GeoPoint(20, -30), GeoPoint(21, 150));
    return out;
}

// The point on the geodesic between a and b half way along it.
GeoPoint geodesicMiddle(const GeoPoint& a, const GeoPoint& b)
{
    namespace bg = boost::geometry;
    const auto inverse = bg::formula::vincenty_inverse<double, true, true>::apply(
        a.longitude * kDegree, a.latitude * kDegree, b.longitude * kDegree, b.latitude * kDegree,
        GeoPoint::spheroid);
    const auto direct = bg::formula::vincenty_direct<double>::apply(
        a.longitude * kDegree, a.latitude * kDegree, inverse.distance / 2, inverse.azimuth,
        GeoPoint::spheroid);
    return GeoPoint(direct.lat2 / kDegree, direct.lon2 / kDegree);
}

// Points for one segment: its ends and its middles (along the geodesic and
// in plain degrees), each with points a hair to a long way north, south,
// east and west of it, points on its ends' meridians and opposite ones,
// near the poles, about 90 degrees east and west of its ends, and random
// ones over its box.
std::vector<GeoPoint> stepProbes(const GeoPoint& a, const GeoPoint& b, std::mt19937& random)
{
    const GeoPoint middles[] = {a, b, geodesicMiddle(a, b),
                                GeoPoint((a.latitude + b.latitude) / 2, (a.longitude + b.longitude) / 2),
                                GeoPoint(a.latitude + 0.9 * (b.latitude - a.latitude),
                                         a.longitude + 0.9 * (b.longitude - a.longitude))};
    std::vector<GeoPoint> out;
    for (const GeoPoint& m : middles)
    {
        out.push_back(m);
        for (double d : {1e-13, 1e-8, 1e-7, 2e-7, 1e-5, 0.1, 29.0, 31.0})
        {
            out.emplace_back(m.latitude + d, m.longitude);
            out.emplace_back(m.latitude - d, m.longitude);
            out.emplace_back(m.latitude, m.longitude + d);
            out.emplace_back(m.latitude, m.longitude - d);
        }
        out.emplace_back(m.latitude, m.longitude <= 0 ? m.longitude + 180 : m.longitude - 180);
    }
    for (double lat : {-90.0, -89.9, 0.0, 89.9, 90.0})
        for (double lon : {a.longitude, b.longitude, (a.longitude + b.longitude) / 2})
            out.emplace_back(lat, lon);
    // Either side of the plain step's reach, where a wide segment holds the
    // opposite longitude.
    for (const GeoPoint& end : {a, b})
        for (double d : {89.4, 89.6, 90.6, 90.9, 91.5})
        {
            out.emplace_back(end.latitude, end.longitude + d);
            out.emplace_back(end.latitude, end.longitude - d);
        }
    const double south = std::min(a.latitude, b.latitude), north = std::max(a.latitude, b.latitude);
    std::uniform_real_distribution<double> lat(std::max(-90.0, south - 0.01), std::min(90.0, north + 0.01));
    std::uniform_real_distribution<double> lon(std::min(a.longitude, b.longitude),
                                               std::max(a.longitude, b.longitude));
    for (int i = 0; i < 40; ++i)
        out.emplace_back(lat(random), lon(random));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    out.emplace_back(nan, a.longitude);
    out.emplace_back(a.latitude, nan);
    out.emplace_back(a.latitude, a.longitude + 360);
    return out;
}

// Each point walks its own segment and a dozen others drawn from those
// above, in a shuffled order, through the step and through Boost's strategy
// with Vincenty's side test, and both
// counts answer alike after every step: the counts of plain and of Boost's
// steps add up as Boost's do, and a plain step's side is the one Vincenty's
// azimuths give, including points on the geodesic, between it and its
// chord, and on an end's meridian.
TEST(WindingStep, CountsAsBoostsStepAfterEverySegment)
{
    std::vector<WindingCount::Segment> segments;
    std::vector<std::pair<GeoPoint, GeoPoint>> ends = stepSegments();
    for (const auto& e : ends)
        segments.emplace_back(e.first, e.second);
    const strategy::Side vincenty(strategy::Spheroid(6378137.0, 6356752.314245179));
    std::mt19937 random(78);
    std::uniform_int_distribution<std::size_t> any(0, segments.size() - 1);
    std::size_t steps = 0, plainSides = 0, touches = 0, counted = 0;
    for (std::size_t own = 0; own < ends.size(); ++own)
    {
        for (const GeoPoint& p : stepProbes(ends[own].first, ends[own].second, random))
        {
            std::vector<std::size_t> order{own};
            while (order.size() < 12)
                order.push_back(any(random));
            std::shuffle(order.begin(), order.end(), random);
            WindingCount ours;
            strategy::Within::state_type boosts;
            for (std::size_t i : order)
            {
                const WindingCount::Segment& s = segments[i];
                const bool goesOn = strategy::within().apply(p, s.from, s.to, boosts);
                ASSERT_EQ(goesOn, ours.step(p, s)) << p << " on " << s.from << " - " << s.to;
                ASSERT_EQ(strategy::Within::result(boosts), ours.result())
                    << p << " after " << s.from << " - " << s.to;
                ++steps;
                const double d1 = p.longitude - s.from.longitude;
                if (s.plain && std::abs(d1) > 0 && std::abs(d1) < std::abs(s.span) &&
                    (d1 > 0) == (s.span > 0) && p.longitude != s.to.longitude)
                {
                    ASSERT_EQ(vincenty.apply(s.from, s.to, p), WindingCount::side(p, s))
                        << p << " beside " << s.from << " - " << s.to;
                    ++plainSides;
                }
                if (!goesOn)
                {
                    ++touches;
                    break;
                }
            }
            counted += ours.result() == 1 ? 1 : 0;
        }
    }
    // Every answer is reached, and most plain sides are settled off the
    // latitude band as well as on it.
    EXPECT_GT(touches, 100u);
    EXPECT_GT(counted, 1000u);
    EXPECT_GT(plainSides, 5000u);
    EXPECT_GT(steps, 100000u);
}

} // namespace
} // namespace instagramcommunity
} // namespace velquor
