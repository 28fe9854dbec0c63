// The location scan's geometry: one cut of a 16-gon from a 2 km remainder
// with holes, and one DirectStrategy::doUpdate with the 50 places nearest to
// the queried point (as Instagram answers), on a fresh region and on one
// already cut by earlier replies. doUpdate runs on the engine main thread,
// so its time delays everything queued there, publishing included.
//
// The yardstick for the cut is GEOS doing the same difference in a local
// azimuthal equidistant projection about the region's centre: both regions
// projected, the difference, the result projected back. The containment
// test of 1,000 places (covers) has GEOS's prepared geometry beside it, on
// places projected beforehand. Run each pair alternating and repeated:
//   taskset -c 4 geo_bench --benchmark_filter='Subtract16Gon|Covers1000' \
//     --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include <GeographicLib/AzimuthalEquidistant.hpp>
#include <GeographicLib/Geodesic.hpp>
#include <benchmark/benchmark.h>
#include <geos_c.h>

#include <velquor/instagramcommunity/services/geo/GeoBoundary.h>
#include <velquor/instagramcommunity/services/geo/LocationScanStrategy.h>

#include "support/BenchMain.h"
#include "support/Scale.h"

namespace
{

using velquor::instagramcommunity::DirectStrategy;
using velquor::instagramcommunity::GeoBoundary;
using velquor::instagramcommunity::GeoPoint;

const GeoPoint kCentre(55.755826, 37.6173);
constexpr double kRegionRadius = 2000;
constexpr std::size_t kVenuesPerReply = 50;

// Metres east and north of the centre, close enough for a few kilometres.
GeoPoint offset(double east, double north)
{
    constexpr double kMetresPerDegree = 111320.0;
    const double pi = std::acos(-1.0);
    return GeoPoint(kCentre.latitude + north / kMetresPerDegree,
                    kCentre.longitude + east / (kMetresPerDegree * std::cos(kCentre.latitude * pi / 180)));
}

// A fixed field of places, denser than one reply covers, over and around the region.
const std::vector<GeoPoint>& field()
{
    static const std::vector<GeoPoint> places = []
    {
        std::mt19937 random(26);
        std::uniform_real_distribution<double> coordinate(-2600, 2600);
        std::vector<GeoPoint> out;
        while (out.size() < 3000)
        {
            const double east = coordinate(random), north = coordinate(random);
            if (std::hypot(east, north) <= 2600)
                out.push_back(offset(east, north));
        }
        return out;
    }();
    return places;
}

std::vector<GeoPoint> nearest(const GeoPoint& q, std::size_t count)
{
    std::vector<std::pair<double, GeoPoint>> keyed;
    for (const GeoPoint& p : field())
        keyed.emplace_back(velquor::instagramcommunity::distance(q, p), p);
    count = std::min(count, keyed.size());
    std::partial_sort(keyed.begin(), keyed.begin() + count, keyed.end(),
                      [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<GeoPoint> out;
    for (std::size_t i = 0; i < count; ++i)
        out.push_back(keyed[i].second);
    return out;
}

GeoBoundary regionWithHoles()
{
    GeoBoundary region(kCentre, kRegionRadius, 38);
    region -= GeoBoundary(offset(-600, 300), 150, 16);
    region -= GeoBoundary(offset(500, -400), 200, 16);
    region -= GeoBoundary(offset(100, 900), 120, 16);
    return region;
}

void BM_Subtract16Gon(benchmark::State& state)
{
    const GeoBoundary remainder = regionWithHoles();
    const GeoBoundary cut(offset(-200, -1500), 250, 16);
    for (auto _ : state)
    {
        GeoBoundary result = remainder;
        result -= cut;
        benchmark::DoNotOptimize(result.polygons().data());
    }
    state.counters["vertices"] = static_cast<double>(regionWithHoles().polygons()[0].outer().size());
}
BENCHMARK(BM_Subtract16Gon)->Unit(benchmark::kMillisecond);

// The same cut on regions that have never been cut: subtract() keeps the
// snapped form of both regions with them (and their copies) for the next
// cut, which the case above reuses from its second iteration on. Touching a
// copy's polygons gives it a set of its own.
void BM_Subtract16GonFresh(benchmark::State& state)
{
    const GeoBoundary remainder = regionWithHoles();
    const GeoBoundary cut(offset(-200, -1500), 250, 16);
    for (auto _ : state)
    {
        GeoBoundary result = remainder;
        result.polygons();
        GeoBoundary piece = cut;
        piece.polygons();
        result -= piece;
        benchmark::DoNotOptimize(result.polygons().data());
    }
}
BENCHMARK(BM_Subtract16GonFresh)->Unit(benchmark::kMillisecond);

// Planar rings in metres about kCentre, for GEOS.
class LocalPlane
{
public:
    LocalPlane() : handle_(GEOS_init_r()), projection_(GeographicLib::Geodesic::WGS84()) {}
    ~LocalPlane() { GEOS_finish_r(handle_); }
    LocalPlane(const LocalPlane&) = delete;
    LocalPlane& operator=(const LocalPlane&) = delete;

    GEOSContextHandle_t handle() const { return handle_; }

    GEOSGeometry* toGeos(const GeoBoundary& region) const
    {
        std::vector<GEOSGeometry*> polygons;
        for (const GeoBoundary::Polygon& polygon : region.polygons())
        {
            std::vector<GEOSGeometry*> holes;
            for (const GeoBoundary::Ring& hole : polygon.inners())
                holes.push_back(ring(hole));
            polygons.push_back(GEOSGeom_createPolygon_r(handle_, ring(polygon.outer()), holes.data(),
                                                        static_cast<unsigned>(holes.size())));
        }
        return GEOSGeom_createCollection_r(handle_, GEOS_MULTIPOLYGON, polygons.data(),
                                           static_cast<unsigned>(polygons.size()));
    }

    GeoBoundary fromGeos(const GEOSGeometry* geometry) const
    {
        GeoBoundary out;
        const int count = GEOSGetNumGeometries_r(handle_, geometry);
        for (int i = 0; i < count; ++i)
        {
            const GEOSGeometry* polygon = GEOSGetGeometryN_r(handle_, geometry, i);
            GeoBoundary::Polygon back;
            back.outer() = ring(GEOSGetExteriorRing_r(handle_, polygon));
            const int holes = GEOSGetNumInteriorRings_r(handle_, polygon);
            for (int k = 0; k < holes; ++k)
                back.inners().push_back(ring(GEOSGetInteriorRingN_r(handle_, polygon, k)));
            out.polygons().push_back(std::move(back));
        }
        return out;
    }

    GEOSGeometry* point(const GeoPoint& p) const
    {
        double x = 0, y = 0;
        projection_.Forward(kCentre.latitude, kCentre.longitude, p.latitude, p.longitude, x, y);
        return GEOSGeom_createPointFromXY_r(handle_, x, y);
    }

private:
    GEOSGeometry* ring(const GeoBoundary::Ring& points) const
    {
        std::vector<double> xy;
        xy.reserve(2 * points.size());
        for (const GeoPoint& p : points)
        {
            double x = 0, y = 0;
            projection_.Forward(kCentre.latitude, kCentre.longitude, p.latitude, p.longitude, x, y);
            xy.push_back(x);
            xy.push_back(y);
        }
        return GEOSGeom_createLinearRing_r(
            handle_,
            GEOSCoordSeq_copyFromBuffer_r(handle_, xy.data(), static_cast<unsigned>(points.size()), 0, 0));
    }

    GeoBoundary::Ring ring(const GEOSGeometry* line) const
    {
        const GEOSCoordSequence* sequence = GEOSGeom_getCoordSeq_r(handle_, line);
        unsigned size = 0;
        GEOSCoordSeq_getSize_r(handle_, sequence, &size);
        std::vector<double> xy(2 * size);
        GEOSCoordSeq_copyToBuffer_r(handle_, sequence, xy.data(), 0, 0);
        GeoBoundary::Ring out;
        out.reserve(size);
        for (unsigned i = 0; i < size; ++i)
        {
            GeoPoint p;
            projection_.Reverse(kCentre.latitude, kCentre.longitude, xy[2 * i], xy[2 * i + 1], p.latitude,
                                p.longitude);
            out.push_back(p);
        }
        return out;
    }

    GEOSContextHandle_t handle_;
    GeographicLib::AzimuthalEquidistant projection_;
};

// The same cut as BM_Subtract16Gon, geographic in and out; range(0) 1 also
// simplifies the result with the same 5 m tolerance, as subtract does.
// "area/ours" is the result's area over that of GeoBoundary's cut: the same
// difference.
void BM_Subtract16GonGeos(benchmark::State& state)
{
    const GeoBoundary remainder = regionWithHoles();
    const GeoBoundary cut(offset(-200, -1500), 250, 16);
    const LocalPlane plane;
    const bool simplify = state.range(0) != 0;
    GeoBoundary result;
    for (auto _ : state)
    {
        GEOSGeometry* a = plane.toGeos(remainder);
        GEOSGeometry* b = plane.toGeos(cut);
        GEOSGeometry* difference = GEOSDifference_r(plane.handle(), a, b);
        if (simplify)
        {
            GEOSGeometry* simplified = GEOSSimplify_r(plane.handle(), difference, 5.0);
            GEOSGeom_destroy_r(plane.handle(), difference);
            difference = simplified;
        }
        result = plane.fromGeos(difference);
        GEOSGeom_destroy_r(plane.handle(), difference);
        GEOSGeom_destroy_r(plane.handle(), b);
        GEOSGeom_destroy_r(plane.handle(), a);
        benchmark::DoNotOptimize(result.polygons().data());
    }
    state.counters["area/ours"] = result.area() / (remainder - cut).area();
}
BENCHMARK(BM_Subtract16GonGeos)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// GEOSDifference alone on regions projected once.
void BM_Subtract16GonGeosDifferenceOnly(benchmark::State& state)
{
    const LocalPlane plane;
    GEOSGeometry* a = plane.toGeos(regionWithHoles());
    GEOSGeometry* b = plane.toGeos(GeoBoundary(offset(-200, -1500), 250, 16));
    for (auto _ : state)
    {
        GEOSGeometry* difference = GEOSDifference_r(plane.handle(), a, b);
        benchmark::DoNotOptimize(difference);
        GEOSGeom_destroy_r(plane.handle(), difference);
    }
    GEOSGeom_destroy_r(plane.handle(), b);
    GEOSGeom_destroy_r(plane.handle(), a);
}
BENCHMARK(BM_Subtract16GonGeosDifferenceOnly)->Unit(benchmark::kMillisecond);

// A fixed set of 1,000 places over and around the region with holes, for
// the containment test; about half of them are covered.
const std::vector<GeoPoint>& probes()
{
    static const std::vector<GeoPoint> points = []
    {
        std::mt19937 random(78);
        std::uniform_real_distribution<double> coordinate(-2400, 2400);
        std::vector<GeoPoint> out;
        while (out.size() < static_cast<std::size_t>(bench::scaled(1000)))
            out.push_back(offset(coordinate(random), coordinate(random)));
        return out;
    }();
    return points;
}

// covers() for each of the places; "covered" is how many it found inside.
void BM_Covers1000(benchmark::State& state)
{
    const GeoBoundary region = regionWithHoles();
    std::size_t covered = 0;
    for (auto _ : state)
    {
        covered = 0;
        for (const GeoPoint& p : probes())
            covered += region.covers(p) ? 1 : 0;
        benchmark::DoNotOptimize(covered);
    }
    state.counters["covered"] = static_cast<double>(covered);
}
BENCHMARK(BM_Covers1000)->Unit(benchmark::kMicrosecond);

// The same question to GEOS: the region projected and prepared once, each
// place projected and made a point once, all outside the timing; only the
// 1,000 "contains properly" tests (strictly inside, as covers) are timed.
// The run fails unless it counts as many places inside as covers() does.
void BM_Covers1000GeosPrepared(benchmark::State& state)
{
    const GeoBoundary region = regionWithHoles();
    const LocalPlane plane;
    GEOSGeometry* area = plane.toGeos(region);
    const GEOSPreparedGeometry* prepared = GEOSPrepare_r(plane.handle(), area);
    std::vector<GEOSGeometry*> points;
    std::size_t expected = 0;
    for (const GeoPoint& p : probes())
    {
        points.push_back(plane.point(p));
        expected += region.covers(p) ? 1 : 0;
    }
    std::size_t covered = 0;
    for (auto _ : state)
    {
        covered = 0;
        for (const GEOSGeometry* point : points)
            covered += GEOSPreparedContainsProperly_r(plane.handle(), prepared, point) == 1 ? 1 : 0;
        benchmark::DoNotOptimize(covered);
    }
    if (covered != expected)
        state.SkipWithError("GEOS counts another number of places inside");
    state.counters["covered"] = static_cast<double>(covered);
    for (GEOSGeometry* point : points)
        GEOSGeom_destroy_r(plane.handle(), point);
    GEOSPreparedGeom_destroy_r(plane.handle(), prepared);
    GEOSGeom_destroy_r(plane.handle(), area);
}
BENCHMARK(BM_Covers1000GeosPrepared)->Unit(benchmark::kMicrosecond);

// range(0): replies already applied to the region before the measured one.
void BM_DirectStrategyDoUpdate(benchmark::State& state)
{
    GeoBoundary remainder(kCentre, kRegionRadius, 38);
    for (int64_t i = 0; i < state.range(0); ++i)
    {
        DirectStrategy earlier(remainder);
        GeoPoint q;
        if (!earlier.next(q))
            break;
        earlier.points() = nearest(q, kVenuesPerReply);
        earlier.doUpdate();
        remainder = earlier.uncovered();
    }
    GeoPoint q;
    DirectStrategy(remainder).next(q);
    const std::vector<GeoPoint> venues = nearest(q, kVenuesPerReply);

    std::size_t fellBack = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        DirectStrategy strategy(remainder);
        strategy.points() = venues;
        state.ResumeTiming();
        strategy.doUpdate();
        fellBack += strategy.fellBack() ? 1 : 0;
        benchmark::DoNotOptimize(strategy.uncovered().polygons().data());
    }
    std::size_t vertices = 0;
    for (const GeoBoundary::Polygon& polygon : remainder.polygons())
    {
        vertices += polygon.outer().size();
        for (const GeoBoundary::Ring& hole : polygon.inners())
            vertices += hole.size();
    }
    state.counters["vertices"] = static_cast<double>(vertices);
    state.counters["fellBack"] = static_cast<double>(fellBack) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_DirectStrategyDoUpdate)->Arg(0)->Arg(30)->Arg(100)->Unit(benchmark::kMillisecond);

} // namespace

VELQUOR_BENCHMARK_MAIN()
