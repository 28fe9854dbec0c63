// Turning an unordered cloud of vertices into one simple ring: by azimuth
// around the mean, or by cheapest insertion into the convex hull.

#include "velquor/instagramcommunity/services/geo/GeoBoundary.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include <boost/geometry/formulas/vincenty_inverse.hpp>

#include "services/geo/GeoStrategies.h"

namespace velquor
{
namespace instagramcommunity
{

namespace bg = boost::geometry;

namespace
{

constexpr double kBlocked = std::numeric_limits<double>::max();

bool byteLess(const GeoPoint& a, const GeoPoint& b)
{
    return std::memcmp(&a, &b, sizeof(GeoPoint)) < 0;
}

bool byteEqual(const GeoPoint& a, const GeoPoint& b)
{
    return std::memcmp(&a, &b, sizeof(GeoPoint)) == 0;
}

// Every vertex of every ring, in byte order, exact duplicates dropped.
std::vector<GeoPoint> workingPoints(const GeoBoundary::MultiPolygon& polygons)
{
    std::vector<GeoPoint> points;
    for (const GeoBoundary::Polygon& polygon : polygons)
    {
        points.insert(points.end(), polygon.outer().begin(), polygon.outer().end());
        for (const GeoBoundary::Ring& hole : polygon.inners())
            points.insert(points.end(), hole.begin(), hole.end());
    }
    std::sort(points.begin(), points.end(), byteLess);
    points.erase(std::unique(points.begin(), points.end(), byteEqual), points.end());
    return points;
}

// The region keeps its first polygon, whose exterior becomes `ring` simplified.
void replaceExterior(GeoBoundary::MultiPolygon& polygons, const GeoBoundary::Ring& ring)
{
    GeoBoundary::Ring simplified;
    bg::simplify(ring, simplified, 5.0, strategy::simplify());
    polygons.resize(1);
    polygons.front().outer() = std::move(simplified);
}

struct Vector3
{
    double x, y, z;
};

Vector3 unit(const GeoPoint& p)
{
    const double lat = p.latitude * kDegree, lon = p.longitude * kDegree;
    return {std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat)};
}

// The great-circle side of p against the directed edge a → b: 1 left, -1
// right, 0 on it.
int side(const GeoPoint& a, const GeoPoint& b, const GeoPoint& p)
{
    const Vector3 u = unit(a), v = unit(b), w = unit(p);
    const Vector3 n{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
    const double d = n.x * w.x + n.y * w.y + n.z * w.z;
    if (bg::math::equals(d, 0.0))
        return 0;
    return d > 0 ? 1 : -1;
}

// Andrew's monotone chain with the great-circle side test, as a closed
// clockwise ring: the upper half left to right, the lower half back.
GeoBoundary::Ring convexHull(std::vector<GeoPoint> points)
{
    std::sort(points.begin(), points.end(),
              [](const GeoPoint& a, const GeoPoint& b) {
                  return a.longitude < b.longitude || (a.longitude == b.longitude && a.latitude < b.latitude);
              });
    GeoBoundary::Ring ring;
    if (points.empty())
        return ring;
    auto chain = [&](auto first, auto last)
    {
        std::vector<GeoPoint> half;
        for (auto it = first; it != last; ++it)
        {
            while (half.size() >= 2 && side(half[half.size() - 2], half.back(), *it) >= 0)
                half.pop_back();
            half.push_back(*it);
        }
        return half;
    };
    const std::vector<GeoPoint> upper = chain(points.begin(), points.end());
    const std::vector<GeoPoint> lower = chain(points.rbegin(), points.rend());
    ring.assign(upper.begin(), upper.end());
    ring.insert(ring.end(), lower.begin() + 1, lower.end());
    if (ring.size() < 4)
        ring.push_back(ring.front());
    return ring;
}

// A triangle x, y, q, x that is a valid clockwise ring on the sphere: three
// distinct finite vertices with q strictly right of x → y.
bool admissible(const GeoPoint& x, const GeoPoint& y, const GeoPoint& q)
{
    for (const GeoPoint* p : {&x, &y, &q})
        if (!std::isfinite(p->latitude) || !std::isfinite(p->longitude))
            return false;
    if (bg::equals(x, y) || bg::equals(x, q) || bg::equals(y, q))
        return false;
    return side(x, y, q) < 0;
}

// Tour edges crossed by the triangle a, b, p: shared vertices and touches
// count as turns too, so an ear on edge (a, b) alone gives two.
std::size_t turnCount(const GeoBoundary::Ring& tour, const GeoPoint& a, const GeoPoint& b, const GeoPoint& p)
{
    GeoBoundary::Ring triangle{a, b, p, a};
    using Turn = bg::detail::overlay::turn_info<GeoPoint, bg::segment_ratio<double>>;
    std::vector<Turn> turns;
    bg::detail::get_turns::no_interrupt_policy interrupt;
    bg::get_turns<false, false, bg::detail::overlay::assign_null_policy>(
        tour, triangle, strategy::intersection(), bg::detail::no_rescale_policy(), turns, interrupt);
    return turns.size();
}

} // namespace

void GeoBoundary::arrangeByAzimuth()
{
    if (isEmpty())
        return;
    std::vector<GeoPoint> points = workingPoints(polygons_);
    double lat = 0, lon = 0;
    for (const GeoPoint& p : points)
    {
        lat += p.latitude;
        lon += p.longitude;
    }
    const GeoPoint center(lat / points.size(), lon / points.size());
    std::vector<std::pair<double, GeoPoint>> keyed;
    keyed.reserve(points.size());
    for (const GeoPoint& p : points)
    {
        const double azimuth = bg::formula::vincenty_inverse<double, false, true>::apply(
                                   center.longitude * kDegree, center.latitude * kDegree,
                                   p.longitude * kDegree, p.latitude * kDegree, GeoPoint::spheroid)
                                   .azimuth;
        keyed.emplace_back(azimuth, p);
    }
    std::sort(keyed.begin(), keyed.end(),
              [](const std::pair<double, GeoPoint>& a, const std::pair<double, GeoPoint>& b)
              { return a.first < b.first; });
    Ring ring;
    for (const auto& k : keyed)
        ring.push_back(k.second);
    ring.push_back(ring.front());
    replaceExterior(polygons_, ring);
    changed();
}

void GeoBoundary::arrangeByMinPerimeter()
{
    if (isEmpty())
        return;
    std::vector<GeoPoint> remaining = workingPoints(polygons_);
    Ring tour = convexHull(remaining);
    for (const GeoPoint& p : tour)
    {
        const auto it = std::lower_bound(remaining.begin(), remaining.end(), p, byteLess);
        if (it != remaining.end() && byteEqual(*it, p))
            remaining.erase(it);
    }

    // One row per tour edge, one column per remaining point.
    std::size_t columns = remaining.size();
    std::vector<double> cost;
    auto ratio = [&](const GeoPoint& x, const GeoPoint& y, double xy, const GeoPoint& q)
    { return (distance(q, x) + distance(q, y)) / xy; };
    for (std::size_t e = 0; e + 1 < tour.size(); ++e)
    {
        const double xy = distance(tour[e], tour[e + 1]);
        for (const GeoPoint& q : remaining)
            cost.push_back(ratio(tour[e], tour[e + 1], xy, q));
    }

    while (!remaining.empty() && !cost.empty())
    {
        std::size_t best = 0;
        for (std::size_t i = 1; i < cost.size(); ++i)
            if (cost[i] < cost[best])
                best = i;
        if (cost[best] == kBlocked)
            break;
        const std::size_t e = best / columns, column = best % columns;
        const GeoPoint a = tour[e], b = tour[e + 1], p = remaining[column];
        if (turnCount(tour, a, b, p) >= 3)
        {
            cost[best] = kBlocked;
            continue;
        }

        for (std::size_t row = cost.size() / columns; row-- > 0;)
            cost.erase(cost.begin() + row * columns + column);
        --columns;
        remaining.erase(remaining.begin() + column);
        cost.erase(cost.begin() + e * columns, cost.begin() + (e + 1) * columns);
        tour.insert(tour.begin() + e + 1, p);

        std::vector<double> rows;
        rows.reserve(2 * columns);
        for (const auto& edge : {std::make_pair(a, p), std::make_pair(p, b)})
        {
            const double xy = distance(edge.first, edge.second);
            for (const GeoPoint& q : remaining)
                rows.push_back(admissible(edge.first, edge.second, q) ? ratio(edge.first, edge.second, xy, q)
                                                                      : kBlocked);
        }
        cost.insert(cost.begin() + e * columns, rows.begin(), rows.end());
    }
    replaceExterior(polygons_, tour);
    changed();
}

} // namespace instagramcommunity
} // namespace velquor
