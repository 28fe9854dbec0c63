#pragma once

#include <string>

namespace velquor
{
namespace utils
{

// Standard Base64 (RFC 4648 alphabet, "=" fill), no line breaks.
std::string base64_encode(const unsigned char* data, unsigned int length);

// Lenient decoder: reads up to the first "=" or the first character outside the
// alphabet (whitespace included) and ignores the rest; padding is never required.
// A trailing partial group of 2 or 3 characters still gives 1 or 2 bytes.
std::string base64_decode(const std::string& text);

} // namespace utils
} // namespace velquor
