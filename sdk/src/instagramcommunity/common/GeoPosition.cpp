/*
 * Checks that a position lies in range and carries it through a stream as one flat JSON object.
 * The writer emits latitude, longitude, expiry and source; the reader takes text up to the first
 * closing brace, walks its scalars into a temporary and assigns the target only when everything
 * succeeded. Failures are reported through the stream's failbit. Reading doesn't check the range,
 * so callers use isValid() for that.
 */
#include <velquor/instagramcommunity/common/GeoPosition.h>

#include <cmath>
#include <cstdint>
#include <istream>
#include <ostream>

#include <boost/lexical_cast.hpp>

#include <velquor/json/JsonWriter.h>

#include "common/details/JsonWalk.h"

namespace velquor
{
namespace instagramcommunity
{

namespace
{

bool isValidCoordinates(float latitude, float longitude)
{
    // Both limits are inclusive, so 90 and -180 pass, while a NaN fails because its comparisons
    // are false.
    return std::fabs(latitude) <= 90 && std::fabs(longitude) <= 180;
}

} // namespace

bool GeoPosition::isValid() const
{
    return isValidCoordinates(latitude, longitude);
}

std::ostream& operator<<(std::ostream& out, const GeoPosition& position)
{
    {
        velquor::details::JsonWriter writer(out, true);
        writer.write("latitude", static_cast<double>(position.latitude));
        writer.write("longitude", static_cast<double>(position.longitude));
        // The expiry goes out as whole nanoseconds since the clock's epoch, the unit the reader
        // converts back from.
        writer.write("expires",
                     static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                   position.expires.time_since_epoch())
                                                   .count()));
        writer.write("source", position.source);
    }
    return out;
}

std::istream& operator>>(std::istream& in, GeoPosition& position)
{
    GeoPosition read;
    char buffer[128];
    // The brace is consumed but not stored, hence the one appended below. A nested object would
    // end the read at its own brace.
    in.getline(buffer, sizeof buffer, '}');
    if (!in)
        return in;
    // The count includes the brace, so at most 125 characters before it are accepted.
    if (in.gcount() > 126)
    {
        in.setstate(std::ios::failbit);
        return in;
    }
    const std::string text = std::string(buffer) + "}";
    const bool ok =
        walkJsonScalars(text,
                        [&](const std::string& path, const std::string& value)
                        {
                            // A coordinate that doesn't convert throws, which walkJsonScalars
                            // turns into false and so into failbit. A bad expiry or source merely
                            // keeps its default.
                            if (path == "ROOT.LATITUDE")
                                read.latitude = boost::lexical_cast<float>(value);
                            else if (path == "ROOT.LONGITUDE")
                                read.longitude = boost::lexical_cast<float>(value);
                            else if (path == "ROOT.EXPIRES")
                            {
                                std::int64_t ns = 0;
                                if (boost::conversion::try_lexical_convert(value, ns))
                                    read.expires = std::chrono::system_clock::time_point(
                                        std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                            std::chrono::nanoseconds(ns)));
                            }
                            else if (path == "ROOT.SOURCE")
                            {
                                // Not a decimal integer: the source stays unknown.
                                int source = -1;
                                if (boost::conversion::try_lexical_convert(value, source))
                                    read.source = source;
                            }
                        });
    if (!ok)
    {
        in.setstate(std::ios::failbit);
        return in;
    }
    position = read;
    return in;
}

} // namespace instagramcommunity
} // namespace velquor
