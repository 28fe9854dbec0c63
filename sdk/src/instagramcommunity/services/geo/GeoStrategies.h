#pragma once

// The geographic strategies every region operation names, each built once on
// first use on the WGS84 spheroid. Areas come from GeographicLib instead
// (GeoBoundary.cpp).

#include <boost/geometry.hpp>

#include <velquor/instagramcommunity/services/geo/GeoBoundary.h>

namespace velquor
{
namespace instagramcommunity
{

// Radians per degree.
constexpr double kDegree = 3.141592653589793 / 180.0;
namespace strategy
{

namespace bg = boost::geometry;
using Spheroid = bg::srs::spheroid<double>;

using Intersection = bg::strategy::intersection::geographic_segments<bg::strategy::vincenty, 4, Spheroid>;
using Within = bg::strategy::within::geographic_winding<GeoPoint, GeoPoint, bg::strategy::vincenty, Spheroid>;
using Side = bg::strategy::side::geographic<bg::strategy::vincenty, Spheroid>;
using Distance = bg::strategy::distance::geographic<bg::strategy::vincenty, Spheroid>;
using DistanceCrossTrack = bg::strategy::distance::geographic_cross_track<bg::strategy::vincenty, Spheroid>;
using Simplify = bg::strategy::simplify::douglas_peucker<GeoPoint, DistanceCrossTrack>;
using Envelope = bg::strategy::envelope::geographic<bg::strategy::vincenty, Spheroid>;
using Disjoint = bg::strategy::disjoint::segment_box_geographic<bg::strategy::vincenty, Spheroid>;
using ConvexHull = bg::strategy::convex_hull::graham_andrew<bg::model::multi_point<GeoPoint>, GeoPoint>;
using Centroid = bg::strategy::centroid::average<GeoPoint, GeoPoint>;

const Intersection& intersection();
const Within& within();
const Distance& distance();
const Simplify& simplify();
const Envelope& envelope();
const Disjoint& disjoint();
const DistanceCrossTrack& distance_cross_track();
const ConvexHull& convex_hull();
const Centroid& centroid();

} // namespace strategy

// Where the point lies against the ring, inside 1, on it 0, outside -1:
// what boost::geometry's point_in_geometry with strategy::within() answers,
// found without the segments that cannot count and with most side tests
// settled by latitude (GeoBoundary.cpp).
int ringPosition(const GeoPoint& point, const GeoBoundary::Ring& ring);

} // namespace instagramcommunity
} // namespace velquor
