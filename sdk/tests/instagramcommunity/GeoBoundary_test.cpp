// Regions on the WGS84 spheroid against GeographicLib's command-line tools,
// their text form, set operations, vertex ordering and the scan strategy.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <locale>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <boost/geometry/io/wkt/read.hpp>

#include <velquor/instagramcommunity/services/geo/GeoBoundary.h>
#include <velquor/instagramcommunity/services/geo/LocationScanStrategy.h>
#include <velquor/testkit/TempDir.h>

using namespace velquor::instagramcommunity;

namespace
{

constexpr double kPi = 3.141592653589793;

// Runs a GeographicLib tool over input lines; one output line per input line.
std::vector<std::string> runTool(const std::string& tool, const std::vector<std::string>& lines)
{
    velquor::testkit::TempDir dir;
    const std::string input = dir.file("in.txt");
    {
        // The inner block closes the file before the tool starts, so that all lines are written
        // out by then.
        std::FILE* f = std::fopen(input.c_str(), "w");
        for (const std::string& line : lines)
            std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
    // popen() starts a shell, so a tool that is not installed gives no lines rather than a null
    // pipe. Callers therefore check the number of lines before they index them.
    std::vector<std::string> out;
    std::FILE* pipe = ::popen((tool + " < " + input).c_str(), "r");
    if (!pipe)
        return out;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe))
        out.emplace_back(buffer);
    ::pclose(pipe);
    return out;
}

// Seventeen significant digits carry a double exactly, and the classic locale keeps the decimal
// point a dot, as the tools expect.
std::string numbers(std::initializer_list<double> values)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out.precision(17);
    for (double v : values)
        out << v << ' ';
    return out.str();
}

// Metres between two nearby points (local flat approximation, fine below 1 m).
double gap(const GeoPoint& a, const GeoPoint& b)
{
    // A degree of latitude is taken as 111320 m; a degree of longitude shrinks with the cosine of
    // the latitude, to about 62.6 km at Moscow. Both longitudes must be on the same side of the
    // 180° meridian.
    const double dy = (a.latitude - b.latitude) * 111320.0;
    const double dx = (a.longitude - b.longitude) * 111320.0 * std::cos(a.latitude * kPi / 180);
    return std::hypot(dx, dy);
}

// Planimeter's area of the exterior ring (clockwise positive with -r).
double planimeter(const GeoBoundary::Ring& ring)
{
    std::vector<std::string> lines;
    // Leaves out the last vertex, which repeats the first, as Planimeter closes the polygon
    // itself. Writing i + 1 < size() also keeps an empty ring from wrapping below zero.
    for (std::size_t i = 0; i + 1 < ring.size(); ++i)
        lines.push_back(numbers({ring[i].latitude, ring[i].longitude}));
    const std::vector<std::string> out = runTool("Planimeter -r -p 9", lines);
    // NAN fails every near-comparison, so a tool that gave no output cannot pass as a match.
    if (out.empty())
        return NAN;
    // The last line holds the vertex count, the perimeter and the area, in that order.
    std::istringstream in(out.back());
    in.imbue(std::locale::classic());
    double count, perimeter, area;
    in >> count >> perimeter >> area;
    return area;
}

GeoBoundary fromText(const std::string& wkt)
{
    GeoBoundary b;
    b.set(wkt);
    return b;
}

std::string stored(const GeoBoundary& b)
{
    return toStoredText(b);
}

// Puts the ring alone into a region as its exterior, where a positive area means clockwise. Four
// points are the least for a closed ring: a triangle and the repeated first vertex.
bool clockwiseClosed(const GeoBoundary::Ring& ring)
{
    GeoBoundary one;
    one.polygons().resize(1);
    one.polygons()[0].outer() = ring;
    return ring.size() >= 4 && ring.front().latitude == ring.back().latitude &&
           ring.front().longitude == ring.back().longitude && one.area() > 0;
}

const GeoPoint kMoscow(55.755826, 37.6173);

} // namespace

TEST(GeoCircle, VerticesMatchGeodSolveDirect)
{
    // Counts of 2 and 0 both give 38 vertices, while 5 is kept. The centre at longitude 179.999 is
    // about 111 m from the 180° meridian, so its 1000 m circle crosses it.
    const struct
    {
        GeoPoint center;
        double radius;
        int count;
        std::size_t vertices;
    } cases[] = {
        {kMoscow, 500, 16, 16},
        {kMoscow, 500, 2, 38},
        {kMoscow, 500, 0, 38},
        {GeoPoint(-33.86, 151.2), 2000, 5, 5},
        {GeoPoint(0.0, 179.999), 1000, 8, 8},
        {GeoPoint(78.2, 15.6), 2000, 16, 16},
        {kMoscow, 21, 16, 16},
    };
    for (const auto& c : cases)
    {
        const GeoBoundary circle(c.center, c.radius, c.count);
        ASSERT_EQ(1u, circle.polygons().size());
        const GeoBoundary::Ring& ring = circle.polygons()[0].outer();
        ASSERT_EQ(c.vertices + 1, ring.size()) << c.count;
        EXPECT_TRUE(clockwiseClosed(ring));
        std::vector<std::string> lines;
        // Vertex k lies at azimuth -180 + k * 360 / n, which starts due south and turns clockwise
        // through west. With 16 vertices the azimuths are -180, -157.5, -135 and so on.
        for (std::size_t k = 0; k < c.vertices; ++k)
            lines.push_back(
                numbers({c.center.latitude, c.center.longitude, -180.0 + k * 360.0 / c.vertices, c.radius}));
        const std::vector<std::string> expected = runTool("GeodSolve -p 12", lines);
        // Asserted, because the loop below indexes the tool's lines by vertex.
        ASSERT_EQ(c.vertices, expected.size());
        for (std::size_t k = 0; k < c.vertices; ++k)
        {
            std::istringstream in(expected[k]);
            in.imbue(std::locale::classic());
            GeoPoint p;
            in >> p.latitude >> p.longitude;
            // Across the 180° meridian the tool and the ring may write one place 360 degrees
            // apart. A tool longitude of -179.995 against 180.005 in the ring becomes 180.005
            // before gap() compares them.
            if (p.longitude - ring[k].longitude > 180)
                p.longitude -= 360;
            if (ring[k].longitude - p.longitude > 180)
                p.longitude += 360;
            // The position must agree within a millimetre, and so must the library's own
            // distance() from the centre below.
            EXPECT_LT(gap(p, ring[k]), 1e-3) << "vertex " << k << " of " << c.vertices;
            EXPECT_NEAR(c.radius, distance(c.center, ring[k]), 1e-3);
        }
        // The first vertex is due south of the centre: lower latitude, same longitude.
        EXPECT_LT(ring[0].latitude, c.center.latitude);
        EXPECT_NEAR(ring[0].longitude, c.center.longitude, 1e-9);
        EXPECT_TRUE(circle.isValid());
        // A plain circle has not been snapped to a grid, so it has no origin yet; subtraction sets
        // one, as GeoOverlay checks.
        EXPECT_FALSE(circle.alignmentOrigin());
    }
}

TEST(GeoArea, MatchesPlanimeterAndSignsHoles)
{
    // Small rings matter as much as large ones: a scan's progress and its
    // check of what a cut removed rest on areas of a few tens of metres. The
    // last two centres are near the North Pole: their rings pass beside it
    // or, from 10 km, around it.
    const GeoPoint centers[] = {kMoscow, GeoPoint(-45.0, -70.0), GeoPoint(1.0, 100.0), GeoPoint(89.9, 10.0),
                                GeoPoint(89.99, -120.0)};
    for (const GeoPoint& center : centers)
    {
        for (double radius : {50.0, 500.0, 10000.0, 30000.0})
        {
            const GeoBoundary circle(center, radius, 38);
            const double expected = planimeter(circle.polygons()[0].outer());
            // Comparing the ratio makes the tolerance relative: for the 50 m circle, of some 7800
            // m², it allows less than 0.01 m².
            EXPECT_NEAR(1.0, circle.area() / expected, 1e-6) << center << " " << radius;
            // This is the radius of a circle with the polygon's area, slightly below the nominal
            // radius, because the 38 sides lie inside the circle.
            EXPECT_NEAR(std::sqrt(expected / kPi), circle.equivalentCircleRadius(), radius * 1e-6);
        }
    }
    // A hole counts negative once corrected; a counterclockwise exterior is negative until then.
    GeoBoundary square = fromText("MULTIPOLYGON(((37 55,37.1 55,37.1 55.1,37 55.1,37 55),"
                                  "(37.04 55.04,37.06 55.04,37.06 55.06,37.04 55.06)))");
    // Measured before correct() and therefore negative, which is why the magnitude is taken
    // further down.
    const double outer = planimeter(square.polygons()[0].outer());
    EXPECT_LT(square.area(), 0);
    // A negative area has no real square root, so the radius is NaN rather than a plausible
    // number.
    EXPECT_TRUE(std::isnan(square.equivalentCircleRadius()));
    square.correct();
    const auto& hole = square.polygons()[0].inners()[0];
    // The text gave the hole four points; correct() added the closing one.
    ASSERT_EQ(5u, hole.size());
    // A corrected hole runs counterclockwise. Planimeter gets it reversed, so that its area comes
    // out positive and can be subtracted.
    GeoBoundary::Ring reversedHole(hole.rbegin(), hole.rend());
    const double holeArea = planimeter(reversedHole);
    EXPECT_NEAR(1.0, square.area() / (std::fabs(outer) - holeArea), 1e-6);
    EXPECT_TRUE(square.isValid());
}

TEST(GeoText, RoundTripsExactlyAtPrecisionTwenty)
{
    // An empty region has a text form too, and the open triangle after it gains its closing vertex
    // in the stored text.
    EXPECT_EQ("MULTIPOLYGON()", stored(GeoBoundary()));
    EXPECT_EQ("MULTIPOLYGON(((30 10,20 40,40 40,30 10)))",
              stored(fromText("MULTIPOLYGON(((30 10,20 40,40 40)))")));

    std::mt19937 random(7);
    std::uniform_real_distribution<double> offset(-0.05, 0.05);
    GeoBoundary region = GeoBoundary(kMoscow, 1234.5678, 23) + GeoBoundary(GeoPoint(-12.3, 45.6), 77.7, 9);
    // Offsets of up to 5e-11 degrees fill the last digits of the latitudes, which a shorter text
    // form would lose.
    for (auto& p : region.polygons()[0].outer())
        p.latitude += offset(random) * 1e-9;
    // The first and last vertex got different offsets, so the ring is no longer closed; correct()
    // closes it again before the text is made.
    region.correct();
    const std::string text = stored(region);
    const GeoBoundary back = fromText(text);
    ASSERT_EQ(region.polygons().size(), back.polygons().size());
    for (std::size_t i = 0; i < region.polygons().size(); ++i)
    {
        const auto& a = region.polygons()[i].outer();
        const auto& b = back.polygons()[i].outer();
        ASSERT_EQ(a.size(), b.size());
        for (std::size_t k = 0; k < a.size(); ++k)
        {
            // Compared without tolerance: the text must restore each double bit for bit in value.
            EXPECT_EQ(a[k].latitude, b[k].latitude);
            EXPECT_EQ(a[k].longitude, b[k].longitude);
        }
    }
    EXPECT_EQ(text, stored(back));

    // Stored text ignores the global locale; the wide form is the same text.
    std::wostringstream wide;
    // The wide operator writes with the stream's own locale and precision, so both are set to
    // match the stored form.
    wide.imbue(std::locale::classic());
    wide.precision(20);
    wide << back;
    EXPECT_EQ(std::wstring(text.begin(), text.end()), wide.str());

    std::ostringstream point;
    // A point prints latitude first, while the region's text has longitude first.
    point << GeoPoint(1.5, -2.25);
    EXPECT_EQ("{ 1.5, -2.25 }", point.str());
}

TEST(GeoText, BadTextThrowsAndKeepsTheRegion)
{
    GeoBoundary region = fromText("MULTIPOLYGON(((30 10,20 40,40 40,30 10)))");
    EXPECT_FALSE(region.isEmpty());
    // In turn: another geometry type, a text cut short, an empty one, and coordinates that are not
    // finite. The same region is used throughout, so damage done by one text would show in the
    // checks that follow.
    for (const char* bad :
         {"POLYGON((30 10,20 40,40 40,30 10))", "MULTIPOLYGON(((30 10,20 40", "",
          "MULTIPOLYGON(((nan 10,20 40,40 40,nan 10)))", "MULTIPOLYGON(((30 inf,20 40,40 40,30 inf)))",
          "MULTIPOLYGON(((30 10,20 -inf,40 40,30 10)))"})
    {
        EXPECT_THROW(region.set(bad), boost::geometry::read_wkt_exception) << bad;
        EXPECT_EQ("MULTIPOLYGON(((30 10,20 40,40 40,30 10)))", stored(region)) << bad;
    }
}

TEST(GeoCovers, StrictInteriorOnly)
{
    // The text gives longitude first and GeoPoint takes latitude first: "37 55.01" is
    // GeoPoint(55.01, 37.0).
    GeoBoundary region = fromText("MULTIPOLYGON(((37 55,37 55.01,37.01 55.01,37.01 55,37 55),"
                                  "(37.004 55.004,37.006 55.004,37.006 55.006,37.004 55.006,37.004 55.004)),"
                                  "((38 55,38 55.01,38.01 55.01,38.01 55,38 55)))");
    // The answers below mean something only for a valid region, so a slip in the text should stop
    // the test here.
    ASSERT_TRUE(region.isValid());
    const struct
    {
        GeoPoint point;
        bool covered;
    } cases[] = {
        {GeoPoint(55.002, 37.002), true},  // inside the first exterior
        {GeoPoint(55.005, 38.005), true},  // inside the second polygon
        {GeoPoint(55.0, 37.0), false},     // a vertex
        {GeoPoint(55.005, 37.0), false},   // on a meridian edge
        {GeoPoint(55.005, 37.005), false}, // inside the hole
        {GeoPoint(55.005, 37.004), false}, // on the hole's ring
        {GeoPoint(55.004, 37.004), false}, // a vertex of the hole
        {GeoPoint(55.02, 37.005), false},  // outside
        {GeoPoint(), false},               // no point
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.covered, region.covers(c.point)) << c.point;
    EXPECT_FALSE(GeoBoundary().covers(GeoPoint(55.002, 37.002)));
}

// covers() keeps what it prepares with the region (and its copies): every
// way of changing a region must be seen by its next answer, and by no copy
// made before. Each change here turns at least one answer round.
TEST(GeoCovers, FollowsEveryChangeOfTheRegion)
{
    // A square with a hole, and an open triangle that correct() closes.
    const std::string holed = "((37 55,37 55.01,37.01 55.01,37.01 55,37 55),"
                              "(37.004 55.004,37.006 55.004,37.006 55.006,37.004 55.006,37.004 55.004))";
    const std::string base = "MULTIPOLYGON(" + holed + ",((38 55,38 55.01,38.01 55.01)))";
    // In turn: inside the square, in its hole, inside the triangle once that is closed, in the gap
    // that append fills, and near the square's top edge. Moving the exterior up by 0.008 makes it
    // start at latitude 55.008, which leaves the first probe outside.
    const GeoPoint probes[] = {GeoPoint(55.002, 37.002), GeoPoint(55.005, 37.005), GeoPoint(55.008, 38.002),
                               GeoPoint(55.005, 37.5), GeoPoint(55.009, 37.002)};
    const struct
    {
        const char* name;
        std::function<void(GeoBoundary&)> change;
    } cases[] = {
        {"set", [](GeoBoundary& r) { r.set("MULTIPOLYGON(((37 55,37 55.01,37.01 55.01,37.01 55,37 55)))"); }},
        {"polygons(): a hole dropped", [](GeoBoundary& r) { r.polygons()[0].inners().clear(); }},
        {"polygons(): vertices moved",
         [](GeoBoundary& r)
         {
             for (GeoPoint& p : r.polygons()[0].outer())
                 p.latitude += 0.008;
         }},
        {"append", [](GeoBoundary& r)
         { r.append(fromText("MULTIPOLYGON(((37.3 55,37.3 55.01,37.7 55.01,37.7 55,37.3 55)))")); }},
        {"subtract", [](GeoBoundary& r) { r.subtract(GeoBoundary(GeoPoint(55.002, 37.002), 150, 16)); }},
        {"correct", [](GeoBoundary& r) { r.correct(); }},
        {"arrangeByAzimuth", [](GeoBoundary& r) { r.arrangeByAzimuth(); }},
        {"arrangeByMinPerimeter", [](GeoBoundary& r) { r.arrangeByMinPerimeter(); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        GeoBoundary region = fromText(base);
        const GeoBoundary copy = region;
        // Asking before the change makes the region prepare its data, so that data kept too long
        // would show in the answers afterwards.
        std::vector<bool> before;
        for (const GeoPoint& p : probes)
            before.push_back(region.covers(p));
        c.change(region);
        // The same polygons in a region that shares nothing with this one
        // (text would close the open ring).
        GeoBoundary fresh;
        // Reads through the const accessor. The non-const one is itself a way of changing the
        // region and could renew the prepared data, hiding a stale answer.
        fresh.polygons() = static_cast<const GeoBoundary&>(region).polygons();
        bool turned = false;
        for (std::size_t i = 0; i < before.size(); ++i)
        {
            EXPECT_EQ(fresh.covers(probes[i]), region.covers(probes[i])) << probes[i];
            EXPECT_EQ(before[i], copy.covers(probes[i])) << probes[i];
            turned = turned || region.covers(probes[i]) != before[i];
        }
        // If no answer changed, a region that ignored the change would pass the comparisons as
        // well.
        EXPECT_TRUE(turned);
    }
}

TEST(GeoCovers, ManyThreadsAskOneFreshRegion)
{
    GeoBoundary region(kMoscow, 2000, 38);
    // The hole's centre is about 334 m north of the region's, well inside the 2000 m circle.
    region -= GeoBoundary(GeoPoint(kMoscow.latitude + 0.003, kMoscow.longitude), 300, 16);
    // Rebuilt from text so that it shares no prepared data with the region the threads ask. Its
    // answers come from one thread and serve as the reference.
    const GeoBoundary alone = fromText(stored(region));
    std::mt19937 random(5);
    // Up to 0.03 degrees is about 3.3 km north or south and 1.9 km east or west, so points fall on
    // both sides of the boundary; the two asserts below confirm it.
    std::uniform_real_distribution<double> spread(-0.03, 0.03);
    std::vector<GeoPoint> points;
    std::vector<bool> expected;
    for (int i = 0; i < 2000; ++i)
    {
        points.emplace_back(kMoscow.latitude + spread(random), kMoscow.longitude + spread(random));
        expected.push_back(alone.covers(points.back()));
    }
    ASSERT_NE(std::count(expected.begin(), expected.end(), true), 0);
    ASSERT_NE(std::count(expected.begin(), expected.end(), false), 0);
    // Every thread starts on the region's first question at once.
    const GeoBoundary shared = fromText(stored(region));
    // Each thread writes only its own counter, so the counters need no lock and are read after the
    // joins.
    std::vector<int> mismatches(4, 0);
    std::vector<std::thread> threads;
    // The number t is captured by value, because the loop moves on while the thread runs.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&, t]
            {
                for (std::size_t i = 0; i < points.size(); ++i)
                    mismatches[t] += shared.covers(points[i]) != expected[i] ? 1 : 0;
            });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(std::vector<int>(4, 0), mismatches);
}

TEST(GeoOverlay, UnionAndDifferenceInvariants)
{
    const GeoBoundary a(kMoscow, 1000, 38);
    // 0.01 degrees of longitude is about 626 m here: less than 1000 + 800, so the circles overlap,
    // and more than 1000 - 800, so neither contains the other.
    const GeoBoundary b(GeoPoint(kMoscow.latitude, kMoscow.longitude + 0.01), 800, 38);
    const double areaA = a.area(), areaB = b.area();

    const GeoBoundary sum = a + b;
    EXPECT_TRUE(sum.isValid());
    // Because the circles overlap in part, the union is larger than either and smaller than their
    // sum.
    EXPECT_GT(sum.area(), std::max(areaA, areaB));
    EXPECT_LT(sum.area(), areaA + areaB);
    EXPECT_FALSE(a.alignmentOrigin());

    const GeoBoundary diff = a - b;
    EXPECT_TRUE(diff.isValid());
    EXPECT_TRUE(a.polygons().size() == 1 && !a.alignmentOrigin()) << "a - b leaves a unchanged";
    // Asserted, because the origin is dereferenced further down.
    ASSERT_TRUE(diff.alignmentOrigin());
    // Overlap = A + B − union; the difference is A − overlap, up to the 2 m
    // grid and the 5 m simplification.
    const double overlap = areaA + areaB - sum.area();
    // One percent of the area is some 31000 m², room enough for the rounding of the vertices.
    EXPECT_NEAR(areaA - overlap, diff.area(), 0.01 * areaA);
    EXPECT_FALSE(diff.covers(GeoPoint(kMoscow.latitude, kMoscow.longitude + 0.01)));
    // This point is about 626 m west of the centre, inside the first circle, and about 1250 m from
    // the second, whose radius is 800 m.
    EXPECT_TRUE(diff.covers(GeoPoint(kMoscow.latitude, kMoscow.longitude - 0.01)));

    // A hole cut in the middle stays a counterclockwise hole.
    GeoBoundary holed = a - GeoBoundary(kMoscow, 100, 16);
    ASSERT_EQ(1u, holed.polygons().size());
    EXPECT_EQ(1u, holed.polygons()[0].inners().size());
    EXPECT_NEAR(areaA - GeoBoundary(kMoscow, 100, 16).area(), holed.area(), 0.01 * areaA);
    EXPECT_FALSE(holed.covers(kMoscow));

    // The origin stays with the region and its copies.
    const GeoPoint origin = *diff.alignmentOrigin();
    // A second cut must take over the origin already set, so the region stays on one grid however
    // often it is cut.
    const GeoBoundary again = diff - GeoBoundary(kMoscow, 50, 8);
    EXPECT_EQ(origin.latitude, again.alignmentOrigin()->latitude);
    EXPECT_EQ(origin.longitude, again.alignmentOrigin()->longitude);

    // Empty cases: nothing from nothing; subtracting nothing still snaps.
    GeoBoundary empty;
    empty -= a;
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_FALSE(empty.alignmentOrigin());
    const GeoBoundary snapped = a - GeoBoundary();
    EXPECT_NEAR(areaA, snapped.area(), 0.01 * areaA);
    EXPECT_TRUE(snapped.alignmentOrigin());
    EXPECT_TRUE((a - a).isEmpty());
}

TEST(GeoArrange, RingsAreValidClockwiseAndKeepTheHull)
{
    // The fixed seed gives the same clouds in each run, so a round number in a failure message can
    // be reproduced.
    std::mt19937 random(11);
    std::uniform_real_distribution<double> spread(-0.005, 0.005);
    for (int round = 0; round < 20; ++round)
    {
        GeoBoundary cloud;
        cloud.polygons().resize(1);
        // From 4 points in the first round to 42 in the last.
        const std::size_t count = 4 + round * 2;
        for (std::size_t i = 0; i < count; ++i)
            cloud.polygons()[0].outer().emplace_back(kMoscow.latitude + spread(random),
                                                     kMoscow.longitude + spread(random));
        cloud.polygons()[0].outer().push_back(cloud.polygons()[0].outer()[0]); // a duplicate
        // Each ordering starts from its own copy, as the call rearranges the region in place.
        GeoBoundary byPerimeter = cloud;
        byPerimeter.arrangeByMinPerimeter();
        ASSERT_EQ(1u, byPerimeter.polygons().size());
        EXPECT_TRUE(byPerimeter.isValid()) << round;
        EXPECT_TRUE(clockwiseClosed(byPerimeter.polygons()[0].outer())) << round;

        GeoBoundary byAzimuth = cloud;
        byAzimuth.arrangeByAzimuth();
        EXPECT_TRUE(byAzimuth.isValid()) << round;
        EXPECT_TRUE(clockwiseClosed(byAzimuth.polygons()[0].outer())) << round;
    }

    // Hull corners come back as the hull; the inner point is inserted.
    GeoBoundary square =
        fromText("MULTIPOLYGON(((37.01 55,37 55.01,37 55,37.005 55.002,37.01 55.01,37.01 55)),"
                 "((37.01 55,37.01 55)))");
    square.arrangeByMinPerimeter();
    ASSERT_EQ(1u, square.polygons().size());
    EXPECT_TRUE(square.isValid());
    // Four corners and the inner point make five, and the closing vertex the sixth. The second
    // polygon, a single point written twice, adds no polygon to the result.
    EXPECT_EQ(6u, square.polygons()[0].outer().size());
    EXPECT_TRUE(clockwiseClosed(square.polygons()[0].outer()));

    GeoBoundary empty;
    empty.arrangeByAzimuth();
    empty.arrangeByMinPerimeter();
    EXPECT_TRUE(empty.polygons().empty());
}

TEST(DirectStrategyChoice, SouthernmostVertexEarlierPolygonOnTies)
{
    // The braces matter: with parentheses the line would declare a function instead of a variable.
    DirectStrategy none{GeoBoundary()};
    GeoPoint p(1, 2);
    EXPECT_FALSE(none.next(p));
    // With nothing left to scan the caller's point is not touched.
    EXPECT_EQ(1, p.latitude);
    // An update without a queried point must do nothing.
    none.doUpdate();
    EXPECT_TRUE(none.uncovered().isEmpty());

    const GeoBoundary two = fromText("MULTIPOLYGON(((10 5,10 6,11 6,11 5,10 5)),((20 5,20 6,21 6,21 5,20 5)),"
                                     "((30 4,30 6,31 6,31 5,30 4)))");
    // The third polygon has the lowest vertex, at latitude 4, and wins although it comes last.
    EXPECT_TRUE(DirectStrategy(two).next(p));
    EXPECT_EQ(4, p.latitude);
    EXPECT_EQ(30, p.longitude);
    GeoBoundary tie = two;
    // Without that polygon both others reach down to latitude 5, and the earlier one, at longitude
    // 10, is taken.
    tie.polygons().pop_back();
    EXPECT_TRUE(DirectStrategy(tie).next(p));
    EXPECT_EQ(10, p.longitude);

    // This strategy offers no point even for a region that has area left.
    EXPECT_FALSE(LocationScanStrategy::createAppleGrub(two)->next(p));
}

TEST(DirectStrategyUpdate, CutsMoveTheQueryPointOn)
{
    const GeoBoundary region(kMoscow, 500, 38);
    // No venues: a 21 m circle around the queried point.
    {
        DirectStrategy s(region);
        GeoPoint q;
        ASSERT_TRUE(s.next(q));
        s.doUpdate();
        GeoPoint after;
        ASSERT_TRUE(s.next(after));
        // The point must change, or a scan would query the same place again and again.
        EXPECT_FALSE(after.latitude == q.latitude && after.longitude == q.longitude);
        // The full circle has about 1385 m². The queried point is a vertex of the region, so part
        // of the circle lies outside and less than that is removed.
        EXPECT_LT(region.area() - s.uncovered().area(), kPi * 21 * 21);
        EXPECT_GT(region.area() - s.uncovered().area(), 0);
        EXPECT_FALSE(s.fellBack());
    }
    // The same venue position many times counts once: circles only.
    {
        DirectStrategy s(region);
        GeoPoint q;
        s.next(q);
        // Ten equal positions about 111 m north of the centre. The area removed has to stay below
        // one small circle, as it does without venues.
        s.points().assign(10, GeoPoint(kMoscow.latitude + 0.001, kMoscow.longitude));
        s.doUpdate();
        GeoPoint after;
        ASSERT_TRUE(s.next(after));
        EXPECT_FALSE(after.latitude == q.latitude && after.longitude == q.longitude);
        EXPECT_LT(region.area() - s.uncovered().area(), kPi * 21 * 21);
    }
}

TEST(DirectStrategyUpdate, AnUpdateThatNeverAcceptsACutDropsThePolygonAndEnds)
{
    // A counterclockwise remainder has negative area: every cut seems to add
    // area, so none is accepted.
    GeoBoundary backwards = GeoBoundary(kMoscow, 300, 16);
    auto& ring = backwards.polygons()[0].outer();
    // Reversing the exterior makes its area negative. The polygon is not corrected, since that
    // would undo the set-up.
    std::reverse(ring.begin(), ring.end());
    ASSERT_LT(backwards.area(), 0);
    GeoBoundary both = backwards;
    // The second polygon is an ordinary circle about 11 km to the north. It is queried later,
    // because the southernmost vertex belongs to the reversed one.
    both.polygons().push_back(
        GeoBoundary(GeoPoint(kMoscow.latitude + 0.1, kMoscow.longitude), 300, 16).polygons()[0]);

    DirectStrategy s(both);
    GeoPoint q;
    ASSERT_TRUE(s.next(q));
    s.doUpdate();
    // The update gives up on cutting and drops the whole polygon, so that the scan can go on with
    // the one that remains.
    EXPECT_TRUE(s.fellBack());
    ASSERT_EQ(1u, s.uncovered().polygons().size());
    GeoPoint after;
    ASSERT_TRUE(s.next(after));
    // A circle of 300 m spans less than 0.003 degrees to each side, so a point above the halfway
    // mark can only belong to the northern polygon.
    EXPECT_GT(after.latitude, kMoscow.latitude + 0.05);
}
