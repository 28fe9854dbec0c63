/*
 * Turns text into a 64-bit label and sets the clock part of a time to zero in the local time zone.
 */
#include <velquor/instagramcommunity/db/EventLabels.h>

#include <ctime>
#include <stdexcept>

#include <openssl/evp.h>

#include <boost/throw_exception.hpp>

namespace velquor
{
namespace instagramcommunity
{

namespace
{

// Reads exactly eight bytes, lowest first: 01 02 followed by zeros gives 0x0201, or 513.
std::uint64_t labelLittleEndian(const unsigned char* bytes)
{
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | bytes[i];
    return value;
}

} // namespace

std::uint64_t string_md5(const std::string& text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &size, EVP_md5(), nullptr) != 1 || size != 16)
        BOOST_THROW_EXCEPTION(std::runtime_error("md5: digest failed"));
    // XOR folds both halves of the 16-byte digest into 64 bits, hence the size check above.
    return labelLittleEndian(digest) ^ labelLittleEndian(digest + 8);
}

long startOfDay(long t)
{
    const std::time_t time = t;
    std::tm local{};
    localtime_r(&time, &local);
    local.tm_hour = 0;
    local.tm_min = 0;
    local.tm_sec = 0;
    return static_cast<long>(std::mktime(&local));
}

} // namespace instagramcommunity
} // namespace velquor
