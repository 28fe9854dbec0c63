#pragma once

// The decoding of a JSON string's raw bytes (between its quotes) that the
// event reader reports: escapes resolved, UTF-8 out. Kept apart so the
// direct byte route can be held equal to the UTF-16 route it spares.

#include <cstddef>
#include <string>

namespace velquor
{
namespace jsmn
{
namespace details
{

// The bytes read as UTF-8 into UTF-16 (malformed sequences skipped), the
// escapes resolved there, and the units written back as UTF-8 (unpaired
// surrogates skipped).
void decodeStringByUtf16(const char* raw, std::size_t n, std::string& out);

// The same result; well-formed UTF-8 whose escapes name no surrogate is
// decoded in place without the round trip.
void decodeString(const char* raw, std::size_t n, std::string& out);

} // namespace details
} // namespace jsmn
} // namespace velquor
