#pragma once

// Keys and day boundaries of the engine's event log, shared by the database,
// the timing events and the statistics.

#include <cstdint>
#include <string>

namespace velquor
{
namespace instagramcommunity
{

// The MD5 digest of text folded to 64 bits (first eight bytes xor last
// eight, both little-endian): the key of an event label.
std::uint64_t string_md5(const std::string& text);

// The UTC second of the local midnight that begins the local day of t.
long startOfDay(long t);

} // namespace instagramcommunity
} // namespace velquor
