#pragma once
// Places of the site stand-in: a synthetic field of venues at fixed
// pseudo-random positions around a centre, served by "/location_search/".
// With "latitude" and "longitude" a reply holds the `perReply` venues nearest
// to that point, so the same ids come back from neighbouring queries; with
// "search_query" it holds the venues whose name contains the text (any
// case). Raw bodies can replace the next replies to test readers' faults.
// "/web/search/topsearch/" answers with a settable top-search reply.

#include <velquor/testkit/InstagramStandIn.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace velquor::testkit
{

struct StandInVenue
{
    std::string id;
    std::string name;
    std::string address;
    double lat = 0;
    double lng = 0;
};

class InstagramStandInPlaces
{
public:
    // `count` venues spread evenly at random within `radius` metres of the
    // centre, the same for the same seed.
    InstagramStandInPlaces(InstagramStandIn& site, double lat, double lng, double radius, std::size_t count,
                           std::size_t perReply = 20, unsigned seed = 1);
    ~InstagramStandInPlaces();
    InstagramStandInPlaces(const InstagramStandInPlaces&) = delete;
    InstagramStandInPlaces& operator=(const InstagramStandInPlaces&) = delete;

    std::vector<StandInVenue> venues() const;
    // Replaces the body (status 200) of the next `times` location searches.
    void setRawReply(std::string body, std::size_t times = 1);
    // The body "/web/search/topsearch/" answers with (an empty result list
    // until set).
    void setTopSearchReply(std::string body);
    // Coordinate queries answered so far.
    std::size_t coordinateQueries() const;

    // Great-circle metres on a sphere of the Earth's mean radius.
    static double metres(double lat1, double lng1, double lat2, double lng2);

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace velquor::testkit
