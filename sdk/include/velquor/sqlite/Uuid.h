#pragma once

// UUIDs as the databases keep them (16-byte BLOBs) and as SQL and file names
// print them.

#include <cstddef>
#include <cstdint>
#include <string>

#include <boost/optional/optional.hpp>
#include <boost/uuid/uuid.hpp>

namespace velquor
{

// Random version 4 UUID from the system's cryptographic source; throws
// boost::uuids::entropy_error when the source fails.
boost::uuids::uuid generateUuid();
boost::uuids::uuid generateNullUuid();

// 32 upper-case hexadecimal digits, no dashes.
std::string uuidToString(const boost::uuids::uuid& uuid);
// The SQL blob literal X'…'.
std::string uuidToStringEx(const boost::uuids::uuid& uuid);
// As above, or "null" when empty.
std::string uuidToStringEx(const boost::optional<boost::uuids::uuid>& uuid);

// Two upper-case digits per byte while a whole pair fits in room characters;
// returns the first byte not converted. Writes no terminator.
const std::uint8_t* tohex(const std::uint8_t* bytes, std::size_t count, char* out, std::size_t room);

} // namespace velquor
