/*
 * Encodes bytes as padded base64 and decodes it again, with lookup tables built at compile time.
 * Decoding is lenient: it ends at the first character outside the alphabet, which includes the
 * padding sign, and returns the bytes complete by then.
 */
#include "velquor/base64.h"

#include <cstdint>
#include <cstring>

namespace velquor
{
namespace utils
{
namespace
{

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Real values need six bits, so they cannot equal this mark.
constexpr std::uint8_t stop = 0xff;

struct DecodeTable
{
    std::uint8_t value[256];

    constexpr DecodeTable() : value()
    {
        for (int i = 0; i < 256; ++i)
            value[i] = stop;
        for (int i = 0; i < 64; ++i)
            value[static_cast<unsigned char>(alphabet[i])] = std::uint8_t(i);
    }
};

constexpr DecodeTable decode_table;

// Two output characters per 12 input bits halves the lookups of the encoder.
struct PairTable
{
    // Indexed by 12 bits, the upper six giving the first character; entry 1 is "AB".
    char pair[4096][2];

    constexpr PairTable() : pair()
    {
        for (int i = 0; i < 4096; ++i)
        {
            pair[i][0] = alphabet[i >> 6];
            pair[i][1] = alphabet[i & 63];
        }
    }
};

constexpr PairTable pair_table;

} // namespace

std::string base64_encode(const unsigned char* data, unsigned int length)
{
    std::string out;
    if (length == 0)
        return out;
    // Widened before adding, so a length near the unsigned maximum cannot wrap. Four bytes give 6
    // / 3 * 4 = 8 characters.
    out.resize((std::size_t(length) + 2) / 3 * 4);
    char* o = &out[0];
    const unsigned char* p = data;
    const unsigned char* const end = data + length;
    for (; end - p >= 3; p += 3)
    {
        // For "Man", v is 0x4D616E; its halves 0x4D6 and 0x16E select "TW" and "Fu".
        const std::uint32_t v = std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
        std::memcpy(o, pair_table.pair[v >> 12], 2);
        std::memcpy(o + 2, pair_table.pair[v & 4095], 2);
        o += 4;
    }
    // One byte left over gives two characters and two signs: "M" becomes "TQ==".
    if (end - p == 1)
    {
        *o++ = alphabet[p[0] >> 2];
        *o++ = alphabet[(p[0] & 3) << 4];
        *o++ = '=';
        *o++ = '=';
    }
    else if (end - p == 2)
    {
        *o++ = alphabet[p[0] >> 2];
        *o++ = alphabet[(p[0] & 3) << 4 | p[1] >> 4];
        *o++ = alphabet[(p[1] & 15) << 2];
        *o++ = '=';
    }
    return out;
}

std::string base64_decode(const std::string& text)
{
    std::string out;
    // Three bytes per full group, plus at most two from the tail; the last resize cuts off the
    // surplus.
    out.resize(text.size() / 4 * 3 + 2);
    char* o = &out[0];
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* const end = p + text.size();

    for (; end - p >= 4; p += 4)
    {
        const std::uint8_t a = decode_table.value[p[0]];
        const std::uint8_t b = decode_table.value[p[1]];
        const std::uint8_t c = decode_table.value[p[2]];
        const std::uint8_t d = decode_table.value[p[3]];
        // Four ordinary values joined by OR stay below 64, so one comparison finds a stop among
        // them.
        if ((a | b | c | d) == stop)
            break;
        const std::uint32_t v = std::uint32_t(a) << 18 | std::uint32_t(b) << 12 | std::uint32_t(c) << 6 | d;
        *o++ = char(v >> 16);
        *o++ = char(v >> 8);
        *o++ = char(v);
    }

    // The last, partial group: whatever precedes the first stop character.
    std::uint32_t v = 0;
    int n = 0;
    for (; p != end && n < 4; ++p, ++n)
    {
        const std::uint8_t x = decode_table.value[*p];
        if (x == stop)
            break;
        v = v << 6 | x;
    }
    // A lone character carries six bits, too few for a byte, and is dropped.
    if (n >= 2)
    {
        // Lines the bits up as in a full group: "TQ" gives 0x4D0, shifted by 12 to 0x4D0000, whose
        // top byte is "M".
        v <<= 6 * (4 - n);
        *o++ = char(v >> 16);
        if (n >= 3)
            *o++ = char(v >> 8);
    }
    out.resize(std::size_t(o - out.data()));
    return out;
}

} // namespace utils
} // namespace velquor
