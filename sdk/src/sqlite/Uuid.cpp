/*
 * Makes UUIDs and renders them as 32 uppercase hex digits without dashes, either bare or as the
 * SQL blob literal X'...', with null for an absent optional.
 */
#include <velquor/sqlite/Uuid.h>

#include <boost/uuid/random_generator.hpp>

namespace velquor
{

boost::uuids::uuid generateUuid()
{
    // Draws from getrandom (or /dev/urandom) and sets version 4 and the
    // RFC 4122 variant.
    boost::uuids::random_generator generator;
    return generator();
}

boost::uuids::uuid generateNullUuid()
{
    return boost::uuids::uuid{{0}};
}

std::string uuidToString(const boost::uuids::uuid& uuid)
{
    char digits[32];
    tohex(uuid.data, sizeof uuid.data, digits, sizeof digits);
    return std::string(digits, sizeof digits);
}

std::string uuidToStringEx(const boost::uuids::uuid& uuid)
{
    return "X'" + uuidToString(uuid) + "'";
}

std::string uuidToStringEx(const boost::optional<boost::uuids::uuid>& uuid)
{
    return uuid ? uuidToStringEx(*uuid) : std::string("null");
}

// Stops when the bytes or the room run out and returns the first byte not converted. No terminator
// is written: 0xAF gives just 'A' and 'F', so the caller must know the length.
const std::uint8_t* tohex(const std::uint8_t* bytes, std::size_t count, char* out, std::size_t room)
{
    static const char digits[] = "0123456789ABCDEF";
    for (; count > 0 && room >= 2; --count, room -= 2, ++bytes)
    {
        *out++ = digits[*bytes >> 4];
        *out++ = digits[*bytes & 0x0F];
    }
    return bytes;
}

} // namespace velquor
