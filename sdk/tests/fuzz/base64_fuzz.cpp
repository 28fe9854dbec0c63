// Base64 decoding of arbitrary text: never reads past the input, never yields
// more than 3 bytes per 4 characters, and what it yields encodes back to text
// that decodes to the same bytes.

#include "velquor/base64.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string plain = velquor::utils::base64_decode(text);
    if (plain.size() > size / 4 * 3 + 2)
        std::abort();

    const std::string again = velquor::utils::base64_encode(
        reinterpret_cast<const unsigned char*>(plain.data()), unsigned(plain.size()));
    if (velquor::utils::base64_decode(again) != plain)
        std::abort();
    // The decoded prefix of the input re-encodes to the same characters.
    const std::size_t whole = plain.size() / 3 * 4;
    if (again.compare(0, whole, text, 0, whole) != 0)
        std::abort();
    return 0;
}
