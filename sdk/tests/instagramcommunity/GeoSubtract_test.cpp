// GeoBoundary::subtract() keeps the snapped form of both regions and the
// simplified form of rings a cut leaves alone; held here, region by region
// and cut by cut, to the way it cut before (everything snapped, checked and
// simplified afresh each time): the same stored text and the same origin,
// for cuts inside, across the edge, over holes, of everything and of
// nothing, near a pole and the antimeridian, for broken regions, for one
// remainder cut many times and for one cut used on regions of other origins.

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <boost/geometry/formulas/vincenty_direct.hpp>

#include <velquor/instagramcommunity/services/geo/GeoBoundary.h>

#include "services/geo/GeoStrategies.h"

namespace velquor
{
namespace instagramcommunity
{
namespace
{

namespace bg = boost::geometry;

constexpr double kPi = 3.141592653589793;

struct Cut
{
    GeoBoundary::MultiPolygon polygons;
    boost::optional<GeoPoint> origin;
};

GeoPoint directEnd(const GeoPoint& from, double metres, double azimuth)
{
    const auto r = bg::formula::vincenty_direct<double>::apply(
        from.longitude * kDegree, from.latitude * kDegree, metres, azimuth, GeoPoint::spheroid);
    return GeoPoint(r.lat2 / kDegree, r.lon2 / kDegree);
}

void replacedAlign(GeoBoundary::MultiPolygon& polygons, const GeoPoint& origin)
{
    const GeoPoint north = directEnd(origin, 2.0, 0.0);
    const GeoPoint east = directEnd(origin, 2.0, kPi / 2);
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
    GeoBoundary corrected;
    corrected.polygons() = polygons;
    corrected.correct();
    polygons = corrected.polygons();
    if (!bg::is_valid(polygons, strategy::intersection()))
    {
        polygons.erase(std::remove_if(polygons.begin(), polygons.end(),
                                      [](const GeoBoundary::Polygon& polygon)
                                      { return !bg::is_valid(polygon, strategy::intersection()); }),
                       polygons.end());
    }
}

GeoPoint replacedOrigin(const GeoBoundary::MultiPolygon& polygons)
{
    double a = 0, sx = 0, sy = 0;
    auto add = [&](const GeoBoundary::Ring& ring)
    {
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

// The cut as subtract() made it before it kept anything.
Cut replacedSubtract(const GeoBoundary& region, const GeoBoundary& other)
{
    Cut out{region.polygons(), region.alignmentOrigin()};
    if (region.isEmpty())
        return out;
    if (!out.origin)
        out.origin = replacedOrigin(out.polygons);
    GeoBoundary::MultiPolygon mine = region.polygons();
    replacedAlign(mine, *out.origin);
    GeoBoundary::MultiPolygon cut = &other == &region ? mine : other.polygons();
    replacedAlign(cut, *out.origin);
    GeoBoundary::MultiPolygon result;
    bg::difference(mine, cut, result, strategy::intersection());
    for (GeoBoundary::Polygon& polygon : result)
    {
        auto& holes = polygon.inners();
        if (polygon.outer().size() < 4)
        {
            holes.clear();
            continue;
        }
        holes.erase(std::remove_if(holes.begin(), holes.end(),
                                   [&](const GeoBoundary::Ring& hole)
                                   {
                                       for (const GeoPoint& p : hole)
                                           if (ringPosition(p, polygon.outer()) != 1)
                                               return true;
                                       return false;
                                   }),
                    holes.end());
    }
    out.polygons.clear();
    for (const GeoBoundary::Polygon& polygon : result)
    {
        GeoBoundary::Polygon simplified;
        bg::simplify(polygon.outer(), simplified.outer(), 5.0, strategy::simplify());
        for (const GeoBoundary::Ring& hole : polygon.inners())
        {
            GeoBoundary::Ring ring;
            bg::simplify(hole, ring, 5.0, strategy::simplify());
            if (!ring.empty())
                simplified.inners().push_back(std::move(ring));
        }
        if (!simplified.outer().empty() || !simplified.inners().empty())
            out.polygons.push_back(std::move(simplified));
    }
    return out;
}

std::string text(const GeoBoundary::MultiPolygon& polygons)
{
    GeoBoundary b;
    b.polygons() = polygons;
    return toStoredText(b);
}

// Cuts `cut` from `region` both ways; the region takes the new result.
void expectSameCut(GeoBoundary& region, const GeoBoundary& cut, const std::string& what)
{
    const Cut expected = replacedSubtract(region, cut);
    region.subtract(cut);
    ASSERT_EQ(text(expected.polygons), toStoredText(region)) << what;
    ASSERT_EQ(static_cast<bool>(expected.origin), static_cast<bool>(region.alignmentOrigin())) << what;
    if (expected.origin)
        ASSERT_EQ(0, std::memcmp(&*expected.origin, &*region.alignmentOrigin(), sizeof(GeoPoint))) << what;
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

TEST(GeoSubtract, CutsAsWhenEverythingWasSnappedAndSimplifiedAfresh)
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
        {"a bow tie dropped by the snap", bowTie, GeoBoundary(GeoPoint(55.005, 38.005), 100, 16)},
        {"near the pole", holedRegion(GeoPoint(89.5, 10)), GeoBoundary(GeoPoint(89.49, 10), 300, 16)},
        {"on the antimeridian", GeoBoundary(GeoPoint(-17, 179.999), 3000, 38),
         GeoBoundary(GeoPoint(-17.01, 180.0), 500, 16)},
        {"from nothing", GeoBoundary(), GeoBoundary(kCentre, 300, 16)},
    };
    for (const auto& c : cases)
    {
        GeoBoundary region = c.region;
        expectSameCut(region, c.cut, c.name);
        // Again from a copy of the same region: this time from what it kept.
        GeoBoundary again = c.region;
        expectSameCut(again, c.cut, std::string(c.name) + ", second time");
    }
    GeoBoundary self = holed;
    expectSameCut(self, self, "from itself, the same object");
}

TEST(GeoSubtract, ARemainderCutManyTimesCutsAsBefore)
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
            expectSameCut(candidate, cut,
                          "step " + std::to_string(step) + " attempt " + std::to_string(attempt));
            accepted = candidate;
        }
        remainder = accepted;
    }
    EXPECT_FALSE(remainder.isEmpty());
}

TEST(GeoSubtract, OneCutOnRegionsOfOtherOrigins)
{
    const GeoBoundary cut(offset(kCentre, 300, 300), 400, 16);
    GeoBoundary first(kCentre, 1000, 38), second(offset(kCentre, 700, 0), 1000, 38);
    for (int round = 0; round < 2; ++round)
    {
        expectSameCut(first, cut, "first region, round " + std::to_string(round));
        expectSameCut(second, cut, "second region, round " + std::to_string(round));
    }
}

} // namespace
} // namespace instagramcommunity
} // namespace velquor
