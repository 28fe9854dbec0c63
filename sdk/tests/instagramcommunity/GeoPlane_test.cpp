// What subtract() now settles on the tangent plane, against the forms it
// replaced: the simplification ring for ring to the bit against
// bg::simplify with the geographic cross-track distance (circles snapped to
// the grid, rings whose vertices sit millimetres from the 5 m tolerance,
// ties, spikes, tiny, open, polar and antimeridian rings, and rings the
// plane leaves to Boost), the validity shortcut never calling valid what
// bg::is_valid calls invalid, and the orientation sign never differing
// from GeographicLib's area.

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <boost/geometry.hpp>

#include <velquor/instagramcommunity/services/geo/GeoBoundary.h>

#include "services/geo/GeoStrategies.h"

namespace velquor
{
namespace instagramcommunity
{
namespace
{
// Apart from the helpers of the other region tests built with these.
namespace plane
{

namespace bg = boost::geometry;
using Ring = GeoBoundary::Ring;
constexpr double kPi = 3.141592653589793;

// Gives the reference answer by running Boost directly. The 5.0 here must stay equal to the
// tolerance the tests pass to simplifyRing(), or the two sides would solve different problems.
Ring replacedSimplify(const Ring& ring)
{
    Ring out;
    bg::simplify(ring, out, 5.0, strategy::simplify());
    return out;
}

// Compares raw memory, so even 0.0 against -0.0 counts as a difference, which == on doubles would
// let through. The size check comes first so that memcmp stays inside both buffers, and empty
// rings stop before it because data() may then be null.
bool sameBits(const Ring& a, const Ring& b)
{
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(GeoPoint)) == 0);
}

// Moves a point by metres on a flat approximation with 111320 m to a degree, the longitude step
// widened by the cosine of the starting latitude. At 55.755826 degrees, 300 m north adds about
// 0.0027 degrees and 300 m east about 0.0048. The sums are neither wrapped at 180 nor clamped at
// 90 here, which the antimeridian and polar cases rely on.
GeoPoint offset(const GeoPoint& from, double east, double north)
{
    return GeoPoint(from.latitude + north / 111320.0,
                    from.longitude + east / (111320.0 * std::cos(from.latitude * kPi / 180)));
}

// A clockwise ring of `count` vertices about the centre, each at radius
// times radial(k).
template <class Radial> Ring star(const GeoPoint& centre, double radius, int count, Radial radial)
{
    Ring ring;
    for (int k = 0; k < count; ++k)
    {
        // The angle runs from north towards east, since the sine goes to east and the cosine to
        // north. That is what makes the ring clockwise: four vertices come out north, east, south,
        // west.
        const double a = 2 * kPi * k / count;
        const double r = radius * radial(k);
        ring.push_back(offset(centre, r * std::sin(a), r * std::cos(a)));
    }
    // Closing by copy makes the last vertex equal the first to the bit; computing it again at 2 *
    // kPi could differ by rounding. It needs a count of at least 1, and the ring ends up with
    // count + 1 points.
    ring.push_back(ring.front());
    return ring;
}

Ring circle(const GeoPoint& centre, double radius, int count)
{
    return star(centre, radius, count, [](int) { return 1.0; });
}

// Every vertex on a grid of about 2 m, as subtract() snaps them.
Ring snapped(Ring ring)
{
    const double dLat = 2 / 111320.0;
    for (GeoPoint& p : ring)
    {
        // The longitude step must be taken from the latitude before the next line rounds it. Equal
        // input points still get equal results, so a closed ring stays closed, while vertices
        // closer than the grid may fall together and leave repeats.
        const double dLon = 2 / (111320.0 * std::cos(p.latitude * kPi / 180));
        p.latitude = std::round(p.latitude / dLat) * dLat;
        p.longitude = std::round(p.longitude / dLon) * dLon;
    }
    return ring;
}

// Takes the vertices without the closing one and appends a copy of the first, so the list must not
// be empty. Winding, repeats and crossings are kept as given.
Ring closed(std::vector<GeoPoint> points)
{
    points.push_back(points.front());
    return Ring(points.begin(), points.end());
}

// The name is fed to SCOPED_TRACE, so a failure inside a loop over many rings tells which one it
// was.
struct NamedRing
{
    std::string name;
    Ring ring;
};

// Builds the 745 rings shared by the simplification and orientation tests: 280 circles, 300
// jittered ones, 150 wiggly ones and 15 made by hand. One generator with a fixed seed feeds the
// random groups in turn, so an extra draw anywhere changes every random ring after it.
std::vector<NamedRing> simplifyCases()
{
    const GeoPoint moscow(55.755826, 37.6173);
    std::vector<NamedRing> out;
    for (double latitude : {0.0, 55.755826, -33.9, 79.9, 85.0})
        for (double radius : {3.0, 20.0, 120.0, 250.0, 2000.0, 8000.0, 30000.0})
            for (int count : {4, 16, 38, 90})
            {
                const Ring ring = circle(GeoPoint(latitude, 37.6), radius, count);
                const std::string name = "circle " + std::to_string(radius) + " m, " + std::to_string(count) +
                                         " vertices at " + std::to_string(latitude);
                out.push_back({name, ring});
                out.push_back({name + ", snapped", snapped(ring)});
            }
    // Vertices whose distance to the chords lies within millimetres of the
    // tolerance: the sagitta r(1 - cos(pi/n)) set to 5 m, then jittered.
    std::mt19937 random(92);
    std::uniform_real_distribution<double> unit(0, 1);
    for (int k = 0; k < 300; ++k)
    {
        const int count = 8 + static_cast<int>(unit(random) * 40);
        const double radius = 5.0 / (1 - std::cos(kPi / count));
        // Dividing by the radius turns the amplitude into metres, because star() multiplies it
        // back. In turn the vertices move by up to 1 mm, 2 cm or 30 cm in or out.
        const double jitter = (k % 3 == 0 ? 1e-3 : k % 3 == 1 ? 2e-2 : 0.3) / radius;
        const GeoPoint centre = offset(moscow, unit(random) * 5000, unit(random) * 5000);
        out.push_back(
            {"sagitta near 5 m #" + std::to_string(k),
             star(centre, radius, count, [&](int) { return 1 + jitter * (2 * unit(random) - 1); })});
    }
    // Wiggly outlines, as a remainder's edge runs after many cuts.
    for (int k = 0; k < 150; ++k)
    {
        const int count = 20 + static_cast<int>(unit(random) * 120);
        const double radius = 100 + unit(random) * 3000;
        // Latitudes within 60 degrees and longitudes within 170 keep these rings, at most 3100 m
        // in radius, clear of the poles and the antimeridian, which have cases of their own below.
        const GeoPoint centre(-60 + 120 * unit(random), -170 + 340 * unit(random));
        const Ring ring = star(centre, radius, count, [&](int) { return 0.9 + 0.1 * unit(random); });
        // Odd k goes on the grid and even k stays at full precision, so both kinds of coordinates
        // are covered.
        out.push_back({"wiggly #" + std::to_string(k), k % 2 ? snapped(ring) : ring});
    }
    // A regular polygon's vertices mirror each other across its chords:
    // exact ties between distances.
    out.push_back({"square", closed({offset(moscow, -50, -50), offset(moscow, -50, 50),
                                     offset(moscow, 50, 50), offset(moscow, 50, -50)})});
    // Runs east first and then north, the opposite winding to star().
    out.push_back({"counterclockwise", closed({offset(moscow, 0, 0), offset(moscow, 300, 0),
                                               offset(moscow, 300, 300), offset(moscow, 0, 300)})});
    // The outline leaves (150, 300), goes 300 m north and returns to the same point, so two edges
    // lie on top of each other.
    out.push_back({"spike", closed({offset(moscow, 0, 0), offset(moscow, 0, 300), offset(moscow, 150, 300),
                                    offset(moscow, 150, 600), offset(moscow, 150, 300),
                                    offset(moscow, 300, 300), offset(moscow, 300, 0)})});
    // The doubled corners give segments of no length, where a distance to a line has no direction
    // to work with.
    out.push_back({"repeated vertices",
                   closed({offset(moscow, 0, 0), offset(moscow, 0, 0), offset(moscow, 0, 200),
                           offset(moscow, 200, 200), offset(moscow, 200, 200), offset(moscow, 200, 0)})});
    // The vertices at (0, 100) and (100, 0) lie on straight edges, so their distance to the chord
    // is close to zero rather than near the tolerance.
    out.push_back({"collinear vertices",
                   closed({offset(moscow, 0, 0), offset(moscow, 0, 100), offset(moscow, 0, 200),
                           offset(moscow, 200, 200), offset(moscow, 200, 0), offset(moscow, 100, 0)})});
    // With a radius of 2 m no two vertices are more than about 4 m apart, so the whole ring is
    // smaller than the tolerance.
    out.push_back({"under 15 m round", circle(moscow, 2, 12)});
    // The middle vertices lie 3 m and 2 m off the 800 m chord, both under the 5 m tolerance, so
    // the two long sides are candidates for collapsing onto each other.
    out.push_back({"a thin sliver", closed({offset(moscow, 0, 0), offset(moscow, 400, 3),
                                            offset(moscow, 800, 0), offset(moscow, 400, 2)})});
    Ring open = circle(moscow, 400, 20);
    open.pop_back();
    out.push_back({"open", open});
    out.push_back({"empty", Ring()});
    // The point is pushed by hand because closed() would add a second copy, which is the next
    // case.
    out.push_back({"one point", Ring()});
    out.back().ring.push_back(moscow);
    out.push_back({"two points", closed({moscow})});
    out.push_back({"three points", closed({moscow, offset(moscow, 30, 30)})});
    // offset() asks for longitudes up to about 180.027 here, past the point where they wrap.
    out.push_back({"across the antimeridian", circle(GeoPoint(-17, 179.999), 3000, 38)});
    // The centre is about 1.1 km from the pole and the radius is 3 km, so the pole lies inside,
    // and the flat formula spreads longitudes by some 154 degrees to either side.
    out.push_back({"round the pole", circle(GeoPoint(89.99, 10), 3000, 38)});
    out.push_back({"wider than the plane's reach", circle(moscow, 25000, 90)});
    return out;
}

// The bounds the simplification takes from the plane hold Boost's own
// cross-track distance: random segments of up to 40 km, points beside them,
// near and past their ends, on the meridian of their start, on the grid,
// and segments of one point.
TEST(GeoPlane, PlaneBoundsHoldBoostsDistance)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<double> unit(0, 1);
    // The type is taken from the simplification strategy itself, so the bounds are held against
    // the very distance that Boost's simplification uses.
    const strategy::Simplify::distance_strategy_type crossTrack;
    std::size_t bounded = 0;
    const int count = 10000;
    for (int k = 0; k < count; ++k)
    {
        const GeoPoint centre(-80 + 160 * unit(random), -179 + 358 * unit(random));
        // Spreads sizes evenly by ratio from 20 m to 20 km, so short segments come up as often as
        // long ones: a draw of 0.5 gives about 632 m, not 10 km.
        const double reach = std::exp(std::log(20.0) + unit(random) * std::log(1000.0));
        auto near = [&]
        {
            // The square root spreads points evenly over the disc; without it they would crowd
            // round the centre.
            const double r = reach * std::sqrt(unit(random)), a = 2 * kPi * unit(random);
            return offset(centre, r * std::sin(a), r * std::cos(a));
        };
        GeoPoint from = near(), to = k % 17 == 0 ? from : near();
        const double dx = (to.longitude - from.longitude) * 111320.0 * std::cos(from.latitude * kPi / 180);
        // The floor on span keeps the division by it below finite when both ends are the same
        // point.
        const double dy = (to.latitude - from.latitude) * 111320.0, span = std::max(std::hypot(dx, dy), 1e-9);
        // Position along the segment, 0 at its start and 1 at its end. Odd k falls between the
        // ends; even k falls within 0.015 of one end on either side, where the nearest place
        // changes from the line to the end point. On a 1000 m segment that is up to 15 m before or
        // past it.
        const double t = k % 2                ? unit(random)
                         : unit(random) < 0.5 ? 0.03 * (unit(random) - 0.5)
                                              : 1 + 0.03 * (unit(random) - 0.5);
        // Every third case keeps the point within 6 m of the line, on both sides of the 5 m
        // tolerance, where a wrong bound would change a decision. The others range as far as the
        // reach.
        const double side = (k % 3 == 0 ? 6 : reach) * (unit(random) - 0.5) * 2;
        // Goes t along the segment and then side metres at a right angle to it: (-dy, dx) / span
        // is the unit vector to the left.
        GeoPoint point = offset(from, t * dx - side * dy / span, t * dy + side * dx / span);
        if (k % 5 == 0)
            point.longitude = from.longitude;
        if (k % 7 == 0)
        {
            // All three points are snapped together, after the meridian case above, so a case that
            // is both still ends on the grid.
            const Ring grid = snapped(Ring{point, from, to});
            point = grid[0];
            from = grid[1];
            to = grid[2];
        }
        const DistanceBounds bounds = crossTrackBounds(point, from, to);
        const double boost = crossTrack.apply(point, from, to);
        EXPECT_TRUE(bounds.low <= boost && boost <= bounds.high)
            << "case " << k << ": " << boost << " outside " << bounds.low << " .. " << bounds.high;
        // An infinite upper bound holds any distance and would pass without proving anything, so
        // finite ones are counted and more than 9000 of the 10000 must be finite.
        bounded += std::isfinite(bounds.high) ? 1 : 0;
    }
    EXPECT_GT(bounded, count * 9 / 10);
}

// Runs each ring of the table through both simplifications. The checks are EXPECT, so one bad ring
// does not hide the rest.
TEST(GeoPlane, SimplifiesEveryRingToTheBitAsBoostDoes)
{
    std::size_t compared = 0, shortened = 0;
    for (const NamedRing& c : simplifyCases())
    {
        SCOPED_TRACE(c.name);
        const Ring expected = replacedSimplify(c.ring);
        const Ring got = simplifyRing(c.ring, 5.0);
        EXPECT_TRUE(sameBits(expected, got))
            << expected.size() << " vertices expected, " << got.size() << " got";
        ++compared;
        // Counted on Boost's result, so the check below speaks for the table itself and not for
        // simplifyRing().
        shortened += expected.size() < c.ring.size() ? 1 : 0;
    }
    // The table exercises dropping vertices, not only keeping them all.
    EXPECT_GT(shortened, compared / 4);
}

// Regions made as subtract() makes them: a remainder cut by random circles,
// each result's rings simplified both ways.
TEST(GeoPlane, SimplifiesTheRingsOfRepeatedCutsAsBoostDoes)
{
    std::mt19937 random(26);
    // Cut centres reach 2200 m each way from the centre of a 2000 m region, so cuts fall inside as
    // holes, bite the edge or miss altogether.
    std::uniform_real_distribution<double> place(-2200, 2200), size(20, 400);
    const GeoPoint centre(55.755826, 37.6173);
    GeoBoundary remainder(centre, 2000, 38);
    for (int step = 0; step < 30; ++step)
    {
        // Each cut works on the result of the one before, so the outline grows more ragged with
        // each step and a failure at one step depends on all the earlier ones.
        remainder -= GeoBoundary(offset(centre, place(random), place(random)), size(random), 16);
        for (const GeoBoundary::Polygon& polygon : remainder.polygons())
        {
            // Exterior and holes go into one list, so rings of both windings are compared.
            std::vector<Ring> rings{polygon.outer()};
            rings.insert(rings.end(), polygon.inners().begin(), polygon.inners().end());
            for (const Ring& ring : rings)
            {
                // Also tries a 300 m ring about the first vertex whose radius swings by 2 %, that
                // is 6 m, a little over the tolerance. The step shifts the phase, so the pattern
                // differs from cut to cut.
                const Ring wiggled = snapped(
                    star(ring.front(), 300, 60, [&](int k) { return 1 + 0.02 * std::sin(k * 1.7 + step); }));
                EXPECT_TRUE(sameBits(replacedSimplify(ring), simplifyRing(ring, 5.0))) << "step " << step;
                EXPECT_TRUE(sameBits(replacedSimplify(wiggled), simplifyRing(wiggled, 5.0)))
                    << "step " << step;
            }
        }
    }
}

// Each inner list is one polygon: its first ring is the exterior and the rest are holes, so no
// list may be empty. Nothing is closed, reoriented or merged, which lets the tests build invalid
// regions on purpose.
GeoBoundary::MultiPolygon multi(std::vector<std::vector<Ring>> polygons)
{
    GeoBoundary::MultiPolygon out;
    for (std::vector<Ring>& rings : polygons)
    {
        GeoBoundary::Polygon polygon;
        polygon.outer() = rings.front();
        polygon.inners().assign(rings.begin() + 1, rings.end());
        out.push_back(polygon);
    }
    return out;
}

// Flips the winding and keeps the same vertices; a closed ring stays closed because its two ends
// are equal.
Ring reversed(Ring ring)
{
    std::reverse(ring.begin(), ring.end());
    return ring;
}

// Holes wind counterclockwise.
Ring hole(const GeoPoint& centre, double radius, int count)
{
    return reversed(circle(centre, radius, count));
}

TEST(GeoPlane, CallsValidOnlyWhatBoostCallsValid)
{
    const GeoPoint c(55.755826, 37.6173);
    Ring open = circle(c, 500, 16);
    open.pop_back();
    // A false here means only that the shortcut declines to answer, not that the region must be
    // invalid. Distances decide the cases: circles of 800 m lie apart with centres 3000 m from
    // each other and overlap at 1000 m, and the touching holes of 200 m sit 200 m either side of
    // the centre, so they meet there at a vertex.
    const struct
    {
        const char* name;
        GeoBoundary::MultiPolygon polygons;
        // What clearlyValid must answer; bg::is_valid is true wherever it is.
        bool clearly;
    } cases[] = {
        {"a circle", multi({{circle(c, 2000, 38)}}), true},
        {"a snapped circle", multi({{snapped(circle(c, 2000, 38))}}), true},
        {"a region with holes",
         multi({{snapped(circle(c, 2000, 38)), snapped(hole(offset(c, -600, 300), 150, 16)),
                 snapped(hole(offset(c, 500, -400), 200, 16)), snapped(hole(offset(c, 100, 900), 120, 16))}}),
         true},
        {"two apart", multi({{circle(c, 800, 24)}, {circle(offset(c, 3000, 0), 800, 24)}}), true},
        {"an island in a hole",
         multi({{circle(c, 2000, 38), hole(c, 1000, 24)}, {circle(offset(c, 100, 0), 300, 16)}}), true},
        {"vertices along one line",
         multi({{closed({offset(c, 0, 0), offset(c, 0, 100), offset(c, 0, 200), offset(c, 200, 200),
                         offset(c, 200, 0), offset(c, 100, 0)})}}),
         true},
        {"counterclockwise exterior", multi({{reversed(circle(c, 2000, 38))}}), false},
        {"clockwise hole", multi({{circle(c, 2000, 38), circle(c, 500, 16)}}), false},
        {"a hole outside", multi({{circle(c, 500, 16), hole(offset(c, 3000, 0), 200, 16)}}), false},
        {"a hole across the edge", multi({{circle(c, 500, 16), hole(offset(c, 500, 0), 200, 16)}}), false},
        {"a hole in a hole", multi({{circle(c, 2000, 38), hole(c, 800, 16), hole(c, 300, 16)}}), false},
        {"overlapping polygons", multi({{circle(c, 800, 24)}, {circle(offset(c, 1000, 0), 800, 24)}}), false},
        {"a polygon inside another", multi({{circle(c, 2000, 38)}, {circle(c, 500, 16)}}), false},
        {"a bow tie",
         multi({{closed({offset(c, 0, 0), offset(c, 500, 500), offset(c, 500, 0), offset(c, 0, 500)})}}),
         false},
        {"a spike",
         multi({{closed({offset(c, 0, 0), offset(c, 0, 300), offset(c, 150, 300), offset(c, 150, 600),
                         offset(c, 150, 300), offset(c, 300, 300), offset(c, 300, 0)})}}),
         false},
        {"a repeated vertex",
         multi({{closed({offset(c, 0, 0), offset(c, 0, 300), offset(c, 0, 300), offset(c, 300, 300),
                         offset(c, 300, 0)})}}),
         false},
        {"touching holes",
         multi({{circle(c, 2000, 38), hole(offset(c, -200, 0), 200, 16), hole(offset(c, 200, 0), 200, 16)}}),
         false},
        {"not closed", multi({{open}}), false},
        {"near the pole", multi({{circle(GeoPoint(89.5, 10), 2000, 38)}}), false},
        {"wider than the plane's reach", multi({{circle(c, 25000, 90)}}), false},
        {"nothing", GeoBoundary::MultiPolygon(), false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const bool clearly = clearlyValid(c.polygons);
        EXPECT_EQ(c.clearly, clearly);
        // Boost is asked only after a yes, since a wrong yes would skip a needed check, whereas a
        // no makes no claim to test.
        if (clearly)
        {
            EXPECT_TRUE(bg::is_valid(c.polygons, strategy::intersection()));
        }
    }
}

// Random regions of circles with holes, a good share of them invalid in
// one way or another.
TEST(GeoPlane, RandomRegionsCalledValidAreValid)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<double> unit(0, 1);
    std::size_t clearly = 0, valid = 0;
    for (int k = 0; k < 400; ++k)
    {
        const GeoPoint c(-75 + 150 * unit(random), -175 + 350 * unit(random));
        std::vector<std::vector<Ring>> polygons;
        // One to three polygons with centres up to 3000 m off on each axis and radii of 30 to 2030
        // m, so some overlap and some stay apart.
        const int count = 1 + static_cast<int>(unit(random) * 3);
        for (int p = 0; p < count; ++p)
        {
            const GeoPoint centre = offset(c, (unit(random) - 0.5) * 6000, (unit(random) - 0.5) * 6000);
            const double radius = 30 + unit(random) * 2000;
            std::vector<Ring> rings{snapped(circle(centre, radius, 6 + static_cast<int>(unit(random) * 40)))};
            const int holes = static_cast<int>(unit(random) * 4);
            // A hole's centre may lie half a radius off on both axes, about 0.71 of the radius,
            // and the hole may be 0.4 of it wide from its centre, so some holes poke through the
            // edge and others run into each other.
            for (int h = 0; h < holes; ++h)
                rings.push_back(
                    snapped(hole(offset(centre, (unit(random) - 0.5) * radius, (unit(random) - 0.5) * radius),
                                 radius * unit(random) * 0.4, 6 + static_cast<int>(unit(random) * 20))));
            polygons.push_back(rings);
        }
        const GeoBoundary::MultiPolygon region = multi(polygons);
        const bool isValid = bg::is_valid(region, strategy::intersection());
        const bool isClearly = clearlyValid(region);
        // Tests one direction only: a clear yes requires Boost's yes, while a valid region that
        // the shortcut declines is allowed.
        EXPECT_TRUE(!isClearly || isValid) << "region " << k;
        clearly += isClearly ? 1 : 0;
        valid += isValid ? 1 : 0;
    }
    // Both kinds came up, and most valid regions took the plane's way.
    EXPECT_GT(valid, 50u);
    EXPECT_LT(valid, 350u);
    // Without this floor a clearlyValid() that always said no would pass the check in the loop.
    EXPECT_GT(clearly, valid / 2);
}

// GeographicLib's area of one ring, as GeoBoundary::area() finds it.
double geodesicArea(const Ring& ring)
{
    // The ring is put straight into polygons() as it is, with no set operation in between, so its
    // winding is still there for the sign of the area to show.
    GeoBoundary region;
    GeoBoundary::Polygon polygon;
    polygon.outer() = ring;
    region.polygons().push_back(polygon);
    return region.area();
}

TEST(GeoPlane, OrientationSignIsGeographicLibsWhereItAnswers)
{
    std::size_t answered = 0, compared = 0;
    for (const NamedRing& c : simplifyCases())
    {
        SCOPED_TRACE(c.name);
        // Each ring is tried in both windings, so an answer that ignored direction would fail on
        // one of the two.
        for (const Ring& ring : {c.ring, reversed(c.ring)})
        {
            const int sign = clockwiseSign(ring);
            const double area = geodesicArea(ring);
            ++compared;
            // Zero means no answer rather than a wrong one, so it is left out of the comparison;
            // the count after the loop keeps that from becoming the usual result.
            if (sign == 0)
                continue;
            ++answered;
            EXPECT_EQ(area > 0 ? 1 : -1, sign) << area << " m²";
        }
    }
    EXPECT_GT(answered, compared / 2);
}

} // namespace plane
} // namespace
} // namespace instagramcommunity
} // namespace velquor
