#include "velquor/instagramcommunity/services/geo/LocationScanStrategy.h"

#include <algorithm>
#include <cstring>

#include <boost/make_shared.hpp>

namespace velquor
{
namespace instagramcommunity
{

namespace
{

struct Fraction
{
    unsigned numerator, denominator;
};

const Fraction kFractions[] = {{1, 2}, {2, 3}, {3, 4}, {4, 5}, {7, 8}, {14, 15}};
constexpr unsigned kFractionCount = sizeof(kFractions) / sizeof(kFractions[0]);
constexpr double kMinRadius = 20.0;
constexpr double kGrowth = 1.05;
constexpr int kCircleVertices = 16;
constexpr double kMinRemoved = 1.0; // square metres

bool sameBits(const GeoPoint& a, const GeoPoint& b)
{
    return std::memcmp(&a, &b, sizeof(GeoPoint)) == 0;
}

// The farthest vertex of the region from q: a circle that wide covers it all.
double extentFrom(const GeoBoundary& region, const GeoPoint& q)
{
    double far = 0;
    for (const GeoBoundary::Polygon& polygon : region.polygons())
        for (const GeoPoint& p : polygon.outer())
            far = std::max(far, distance(q, p));
    return far;
}

} // namespace

boost::shared_ptr<LocationScanStrategy> LocationScanStrategy::createDirect(const GeoBoundary& region)
{
    return boost::make_shared<DirectStrategy>(region);
}

boost::shared_ptr<LocationScanStrategy> LocationScanStrategy::createAppleGrub(const GeoBoundary& region)
{
    return boost::make_shared<AppleGrubStrategy>(region);
}

DirectStrategy::DirectStrategy(const GeoBoundary& region)
    : LocationScanStrategy(region), partitioner_(points_)
{
}

const boost::function<bool(const GeoPoint&, const GeoPoint&)>& DirectStrategy::predicate()
{
    static const boost::function<bool(const GeoPoint&, const GeoPoint&)> less =
        [](const GeoPoint& a, const GeoPoint& b) { return a.latitude < b.latitude; };
    return less;
}

bool DirectStrategy::next(const GeoBoundary& area, GeoPoint& point) const
{
    return area.minElement(point, predicate());
}

bool DirectStrategy::next(GeoPoint& point)
{
    return next(uncovered_, point);
}

void DirectStrategy::Partitioner::reset(const GeoPoint& q)
{
    std::sort(points_.begin(), points_.end(),
              [](const GeoPoint& a, const GeoPoint& b) { return std::memcmp(&a, &b, sizeof(GeoPoint)) < 0; });
    points_.erase(std::unique(points_.begin(), points_.end(), sameBits), points_.end());
    std::vector<std::pair<double, GeoPoint>> keyed;
    keyed.reserve(points_.size());
    for (const GeoPoint& p : points_)
        keyed.emplace_back(distance(q, p), p);
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const std::pair<double, GeoPoint>& a, const std::pair<double, GeoPoint>& b)
                     { return a.first < b.first; });
    for (std::size_t i = 0; i < keyed.size(); ++i)
        points_[i] = keyed[i].second;
    index_ = 0;
}

std::size_t DirectStrategy::Partitioner::take()
{
    while (index_ < kFractionCount)
    {
        const Fraction& f = kFractions[index_++];
        const std::size_t m = points_.size() * f.numerator / f.denominator;
        if (m != 1 && m != 2)
            return m;
    }
    return 0;
}

void DirectStrategy::doUpdate()
{
    fellBack_ = false;
    GeoPoint q;
    if (!next(q))
        return;
    partitioner_.reset(q);
    const double before = uncovered_.area();
    double radius = kMinRadius;
    const double extent = extentFrom(uncovered_, q);

    auto bad = [&](const GeoBoundary& candidate, const GeoBoundary& piece)
    {
        if (!candidate.isValid())
            return true;
        // A cut must take something away: one that removes nothing (the
        // places of a reply all far outside) may still reorder the ring so
        // that the next point differs, and two such points would take turns
        // for ever. Below a square metre is rounding, not progress.
        const double removed = before - candidate.area();
        return removed < kMinRemoved || removed > piece.area();
    };
    auto movesOn = [&](const GeoBoundary& candidate)
    {
        GeoPoint p;
        return !next(candidate, p) || p.latitude != q.latitude || p.longitude != q.longitude;
    };

    for (int attempt = 0; attempt < kMaxAttempts && radius <= 2 * extent + kMinRadius; ++attempt)
    {
        const std::size_t m = partitioner_.take();
        GeoBoundary piece;
        bool circle = m == 0;
        if (circle)
        {
            radius *= kGrowth;
            piece = GeoBoundary(q, radius, kCircleVertices);
        }
        else
        {
            GeoBoundary::Polygon polygon;
            polygon.outer().assign(points_.begin(), points_.begin() + m);
            piece.polygons().push_back(std::move(polygon));
            piece.arrangeByMinPerimeter();
            if (!piece.isValid())
                piece.arrangeByAzimuth();
            if (!piece.isValid())
                continue;
            radius = std::max(kMinRadius, piece.equivalentCircleRadius());
        }
        GeoBoundary candidate = uncovered_ - piece;

        // A cut that breaks the geometry, or leaves q to be queried again,
        // falls back to the circle around q.
        bool fallback = bad(candidate, piece) || !movesOn(candidate);
        if (fallback)
        {
            if (circle)
                continue; // the same circle again would give the same cut
            piece = GeoBoundary(q, radius, kCircleVertices);
            candidate = uncovered_ - piece;
            if (bad(candidate, piece) || !movesOn(candidate))
                continue;
        }
        uncovered_ = std::move(candidate);
        return;
    }

    // Nothing was accepted: drop the polygon q comes from so the scan moves on.
    fellBack_ = true;
    auto& polygons = uncovered_.polygons();
    for (auto it = polygons.begin(); it != polygons.end(); ++it)
    {
        if (std::any_of(it->outer().begin(), it->outer().end(),
                        [&](const GeoPoint& p) { return sameBits(p, q); }))
        {
            polygons.erase(it);
            return;
        }
    }
}

} // namespace instagramcommunity
} // namespace velquor
