#pragma once

// The computer's approximate position: coordinates, the time until which
// they may be used and the geolocation service they came from. Stored as a
// short JSON text in the account's row.

#include <chrono>
#include <iosfwd>
#include <limits>

namespace velquor
{
namespace instagramcommunity
{

struct GeoPosition
{
    float latitude = std::numeric_limits<float>::max();
    float longitude = std::numeric_limits<float>::max();
    std::chrono::system_clock::time_point expires = std::chrono::system_clock::now();
    // The service (0 or 1) that gave it or was asked last; -1 for none.
    int source = -1;

    // |latitude| <= 90 and |longitude| <= 180; NaN fails.
    bool isValid() const;
};

// {"latitude":…,"longitude":…,"expires":<ns since 1970>,"source":…}, the
// numbers in the classic locale with the stream's precision.
std::ostream& operator<<(std::ostream& out, const GeoPosition& position);
// Reads one object of at most 126 characters up to its first "}"; member
// names in any case, missing members take the defaults. On any failure sets
// failbit and leaves the position unchanged.
std::istream& operator>>(std::istream& in, GeoPosition& position);

} // namespace instagramcommunity
} // namespace velquor
