// The location scan's geometry: one cut of a 16-gon from a 2 km remainder
// with holes, and one DirectStrategy::doUpdate with the 50 places nearest to
// the queried point (as Instagram answers), on a fresh region and on one
// already cut by earlier replies. doUpdate runs on the engine main thread,
// so its time delays everything queued there, publishing included.

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include <velquor/instagramcommunity/GeoBoundary.h>
#include <velquor/instagramcommunity/LocationScanStrategy.h>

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

BENCHMARK_MAIN();
