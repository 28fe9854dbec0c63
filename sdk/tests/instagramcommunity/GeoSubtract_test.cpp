// GeoBoundary::subtract() held to GEOS's difference of the same rings and
// to hand-worked cuts. subtract() snaps both regions to a grid of about 2 m
// and simplifies with a 5 m tolerance, so its region may differ from the
// exact difference along the outline only: the area between the two (their
// symmetric difference) stays under 7 m times the outline's length. GEOS
// cuts on a plane: both are projected around the region's first vertex, at
// scales that hold to a fraction of a percent over a few kilometres.

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <geos_c.h>

#include <boost/geometry/algorithms/area.hpp>
#include <boost/geometry/algorithms/num_interior_rings.hpp>
#include <boost/geometry/strategies/geographic/area.hpp>

#include <velquor/instagramcommunity/services/geo/GeoBoundary.h>

namespace velquor
{
namespace instagramcommunity
{
namespace
{

namespace bg = boost::geometry;

constexpr double kPi = 3.141592653589793;
// Snap (under 1.5 m a vertex) and simplification (5 m), with room to spare.
constexpr double kOutlineSlack = 7.0;

class Geos
{
public:
    struct Free
    {
        GEOSContextHandle_t context;
        void operator()(GEOSGeometry* g) const { GEOSGeom_destroy_r(context, g); }
    };
    using Geometry = std::unique_ptr<GEOSGeometry, Free>;

    Geos() : context_(GEOS_init_r()) {}
    ~Geos() { GEOS_finish_r(context_); }
    Geos(const Geos&) = delete;
    Geos& operator=(const Geos&) = delete;

    // The region's valid polygons in metres east and north of `origin`;
    // longitudes are taken on the origin's side of the antimeridian.
    Geometry project(const GeoBoundary& region, const GeoPoint& origin) const
    {
        std::vector<GEOSGeometry*> polygons;
        for (const GeoBoundary::Polygon& polygon : region.polygons())
        {
            if (polygon.outer().empty())
                continue;
            std::vector<GEOSGeometry*> holes;
            for (const GeoBoundary::Ring& hole : polygon.inners())
                holes.push_back(ring(hole, origin));
            GEOSGeometry* made = GEOSGeom_createPolygon_r(context_, ring(polygon.outer(), origin),
                                                          holes.data(), static_cast<unsigned>(holes.size()));
            // A region that crosses itself is not a region: subtract() drops
            // such polygons, and so does the reference.
            if (GEOSisValid_r(context_, made) == 1)
                polygons.push_back(made);
            else
                GEOSGeom_destroy_r(context_, made);
        }
        return own(GEOSGeom_createCollection_r(context_, GEOS_MULTIPOLYGON, polygons.data(),
                                               static_cast<unsigned>(polygons.size())));
    }
    Geometry difference(const Geometry& a, const Geometry& b) const
    {
        return own(GEOSDifference_r(context_, a.get(), b.get()));
    }
    Geometry symmetricDifference(const Geometry& a, const Geometry& b) const
    {
        return own(GEOSSymDifference_r(context_, a.get(), b.get()));
    }
    double area(const Geometry& g) const
    {
        double out = -1;
        GEOSArea_r(context_, g.get(), &out);
        return out;
    }
    double length(const Geometry& g) const
    {
        double out = -1;
        GEOSLength_r(context_, g.get(), &out);
        return out;
    }

private:
    Geometry own(GEOSGeometry* g) const
    {
        if (!g)
            throw std::runtime_error("GEOS failed");
        return Geometry(g, Free{context_});
    }
    GEOSGeometry* ring(const GeoBoundary::Ring& points, const GeoPoint& origin) const
    {
        GEOSCoordSequence* sequence =
            GEOSCoordSeq_create_r(context_, static_cast<unsigned>(points.size()), 2);
        const double east = 111319.49 * std::cos(origin.latitude * kPi / 180);
        for (unsigned i = 0; i < points.size(); ++i)
        {
            const double longitude = std::remainder(points[i].longitude - origin.longitude, 360.0);
            GEOSCoordSeq_setXY_r(context_, sequence, i, longitude * east,
                                 (points[i].latitude - origin.latitude) * 110574.27);
        }
        return GEOSGeom_createLinearRing_r(context_, sequence);
    }

    GEOSContextHandle_t context_;
};

// region.subtract(cut), checked against GEOS's cut of the rings it started from.
void expectCutLikeGeos(GeoBoundary& region, const GeoBoundary& cut, const std::string& what)
{
    SCOPED_TRACE(what);
    if (region.isEmpty())
    {
        region.subtract(cut);
        EXPECT_TRUE(region.isEmpty());
        return;
    }
    const GeoPoint origin = region.polygons().front().outer().front();
    const Geos geos;
    const Geos::Geometry expected = geos.difference(geos.project(region, origin), geos.project(cut, origin));
    region.subtract(cut);
    const Geos::Geometry got = geos.project(region, origin);
    const double outline = geos.length(expected) + geos.length(got);
    const double bound = kOutlineSlack * outline / 2;
    EXPECT_NEAR(geos.area(got), geos.area(expected), bound);
    EXPECT_LE(geos.area(geos.symmetricDifference(got, expected)), bound)
        << "areas " << geos.area(got) << " and " << geos.area(expected) << ", outline " << outline << " m";
}

GeoBoundary fromText(const std::string& wkt)
{
    GeoBoundary b;
    b.set(wkt);
    return b;
}

const GeoPoint kCentre(55.755826, 37.6173);

// Metres east and north of a point, near enough for a few kilometres.
GeoPoint offset(const GeoPoint& from, double east, double north)
{
    return GeoPoint(from.latitude + north / 111320.0,
                    from.longitude + east / (111320.0 * std::cos(from.latitude * kPi / 180)));
}

GeoBoundary holedRegion(const GeoPoint& centre)
{
    GeoBoundary region(centre, 2000, 38);
    region -= GeoBoundary(offset(centre, -600, 300), 150, 16);
    region -= GeoBoundary(offset(centre, 500, -400), 200, 16);
    region -= GeoBoundary(offset(centre, 100, 900), 120, 16);
    return region;
}

TEST(GeoSubtract, CutsAsGeosDoesWithinTheGridAndTheSimplification)
{
    const GeoBoundary holed = holedRegion(kCentre);
    const GeoBoundary bowTie = fromText("MULTIPOLYGON(((37 55,37.01 55.01,37.01 55,37 55.01,37 55)),"
                                        "((38 55,38 55.01,38.01 55.01,38.01 55,38 55)))");
    const GeoBoundary twoApart =
        GeoBoundary(kCentre, 800, 24) + GeoBoundary(offset(kCentre, 3000, 0), 800, 24);
    const struct
    {
        const char* name;
        GeoBoundary region;
        GeoBoundary cut;
    } cases[] = {
        {"a new hole", holed, GeoBoundary(offset(kCentre, -200, -1500), 250, 16)},
        {"across the edge", holed, GeoBoundary(offset(kCentre, 0, 1950), 300, 16)},
        {"over a hole", holed, GeoBoundary(offset(kCentre, -600, 380), 200, 16)},
        {"between two holes", holed, GeoBoundary(offset(kCentre, -50, -50), 700, 16)},
        {"everything", holed, GeoBoundary(kCentre, 3000, 16)},
        {"nothing", holed, GeoBoundary()},
        {"far away", holed, GeoBoundary(offset(kCentre, 9000, 0), 300, 16)},
        {"itself", holed, holed},
        {"two polygons, one cut through", twoApart, GeoBoundary(offset(kCentre, 3000, 700), 300, 16)},
        {"a bow tie dropped", bowTie, GeoBoundary(GeoPoint(55.005, 38.005), 100, 16)},
        {"near the pole", holedRegion(GeoPoint(89.5, 10)), GeoBoundary(GeoPoint(89.49, 10), 300, 16)},
        {"on the antimeridian", GeoBoundary(GeoPoint(-17, 179.999), 3000, 38),
         GeoBoundary(GeoPoint(-17.01, 180.0), 500, 16)},
        {"from nothing", GeoBoundary(), GeoBoundary(kCentre, 300, 16)},
    };
    for (const auto& c : cases)
    {
        GeoBoundary region = c.region;
        expectCutLikeGeos(region, c.cut, c.name);
        // A copy shares the forms the first cut kept: the same cut again
        // gives the same region.
        GeoBoundary again = c.region;
        again.subtract(c.cut);
        EXPECT_EQ(toStoredText(region), toStoredText(again)) << c.name << ", second time";
    }
    // Cut from itself, the same object: its rings are snapped twice, and
    // what is left has no area (zero-area spikes may remain as polygons).
    GeoBoundary self = holed;
    expectCutLikeGeos(self, self, "from itself, the same object");
    EXPECT_NEAR(0.0, bg::area(self.polygons(), bg::strategy::area::geographic<>()), 1.0)
        << toStoredText(self);
}

// Squares at the equator, 0.01 degrees a side: their areas on the WGS84
// spheroid by GeographicLib's Planimeter, their pieces counted by hand.
TEST(GeoSubtract, HandWorkedCutsOfASquare)
{
    auto box = [](double west, double south, double east, double north)
    {
        return fromText("MULTIPOLYGON(((" + std::to_string(west) + " " + std::to_string(south) + "," +
                        std::to_string(west) + " " + std::to_string(north) + "," + std::to_string(east) +
                        " " + std::to_string(north) + "," + std::to_string(east) + " " +
                        std::to_string(south) + "," + std::to_string(west) + " " + std::to_string(south) +
                        ")))");
    };
    const double square = 1230907.2, middle = 49236.3;
    const struct
    {
        const char* name;
        GeoBoundary cut;
        std::size_t polygons;
        std::size_t holes;
        double area;
    } cases[] = {
        {"a hole in the middle", box(0.004, 0.004, 0.006, 0.006), 1, 1, square - middle},
        {"the eastern half", box(0.005, -0.01, 0.02, 0.02), 1, 0, square / 2},
        {"a strip through the middle", box(0.004, -0.01, 0.006, 0.02), 2, 0, square * 0.8},
        {"a corner", box(0.005, 0.005, 0.02, 0.02), 1, 0, square * 0.75},
        {"all of it", box(-1, -1, 1, 1), 0, 0, 0},
        {"nothing of it", box(0.02, 0.02, 0.03, 0.03), 1, 0, square},
    };
    // A vertex moves up to 1.5 m on the grid: 1.5 m along the square's
    // 4.4 km outline, at most 0.6 % of its area.
    const double tolerance = 7000;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        GeoBoundary region = box(0, 0, 0.01, 0.01);
        region.subtract(c.cut);
        ASSERT_EQ(c.polygons, region.polygons().size()) << toStoredText(region);
        EXPECT_EQ(c.holes, bg::num_interior_rings(region.polygons())) << toStoredText(region);
        EXPECT_NEAR(c.area, bg::area(region.polygons(), bg::strategy::area::geographic<>()), tolerance)
            << toStoredText(region);
    }
}

TEST(GeoSubtract, ARemainderCutManyTimesCutsAsGeosDoes)
{
    std::mt19937 random(78);
    std::uniform_real_distribution<double> place(-2200, 2200), size(20, 400);
    GeoBoundary remainder(kCentre, 2000, 38);
    for (int step = 0; step < 25; ++step)
    {
        // Several candidates from the same remainder, as a scan tries them.
        GeoBoundary accepted;
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            const GeoBoundary cut(offset(kCentre, place(random), place(random)), size(random), 16);
            GeoBoundary candidate = remainder;
            expectCutLikeGeos(candidate, cut,
                              "step " + std::to_string(step) + " attempt " + std::to_string(attempt));
            accepted = candidate;
        }
        remainder = accepted;
    }
    EXPECT_FALSE(remainder.isEmpty());
}

// A cut keeps its snapped form for the origin of the region it was used on:
// used on a region of another origin, it cuts as a cut that kept nothing.
TEST(GeoSubtract, OneCutOnRegionsOfOtherOrigins)
{
    const GeoBoundary cut(offset(kCentre, 300, 300), 400, 16);
    GeoBoundary first(kCentre, 1000, 38), second(offset(kCentre, 700, 0), 1000, 38);
    for (int round = 0; round < 2; ++round)
    {
        for (GeoBoundary* region : {&first, &second})
        {
            const std::string what = (region == &first ? "first" : "second") +
                                     std::string(" region, round ") + std::to_string(round);
            GeoBoundary fresh = *region;
            fresh.subtract(fromText(toStoredText(cut)));
            expectCutLikeGeos(*region, cut, what);
            EXPECT_EQ(toStoredText(fresh), toStoredText(*region)) << what;
        }
    }
}

} // namespace
} // namespace instagramcommunity
} // namespace velquor
