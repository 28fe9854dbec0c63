// Region text, location search replies and stored position text from
// arbitrary bytes. The first byte picks the reader. A region that reads
// writes back to text that reads to the same text; measures never crash on
// what was accepted; a position that fails to read is left as it was.

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <sstream>
#include <string>

#include <boost/geometry/io/wkt/read.hpp>

#include "velquor/instagramcommunity/common/GeoPosition.h"
#include "velquor/instagramcommunity/services/geo/GeoBoundary.h"
#include "velquor/instagramcommunity/services/geo/LocationSearchResponse.h"

using namespace velquor::instagramcommunity;

namespace
{

void region(const std::string& text)
{
    GeoBoundary boundary;
    try
    {
        boundary.set(text);
    }
    catch (const boost::geometry::read_wkt_exception&)
    {
        if (!boundary.isEmpty())
            std::abort();
        return;
    }
    const std::string stored = toStoredText(boundary);
    GeoBoundary again;
    again.set(stored);
    if (toStoredText(again) != stored)
        std::abort();
    // Small inputs only: the overlay is expensive on large ones.
    if (text.size() < 400)
    {
        boundary.correct();
        (void)boundary.area();
        (void)boundary.covers(GeoPoint(0, 0));
        (void)boundary.isValid();
    }
}

void reply(const std::string& text)
{
    try
    {
        const LocationSearchResponse response = parseLocationSearchResponse(text);
        (void)response.venues.size();
    }
    catch (const std::exception&)
    {
    }
}

void position(const std::string& text)
{
    GeoPosition p;
    p.source = 42;
    const GeoPosition before = p;
    std::istringstream in(text);
    in >> p;
    if (in.fail() && (p.source != before.source || p.expires != before.expires))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 3)
    {
    case 0:
        region(text);
        break;
    case 1:
        reply(text);
        break;
    default:
        position(text);
        break;
    }
    return 0;
}
