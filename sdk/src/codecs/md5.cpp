/*
 * Computes MD5 digests of data that may arrive in pieces. A context goes through md5_init, any
 * number of md5_append calls and then md5_finish. It carries the four chaining words, the message
 * length in bits and a 64-byte buffer for input that does not yet fill a block. Each full block
 * goes through md5_process, and finishing appends padding and length through the same path as
 * ordinary data.
 */
#include "velquor/md5.h"

#include <cstring>

namespace
{

// The shift count must lie between 1 and 31, since shifting a 32-bit value by 32 is undefined; the
// steps below use 4 to 23.
inline std::uint32_t rotl(std::uint32_t x, int s)
{
    return (x << s) | (x >> (32 - s));
}

inline std::uint32_t load_le32(const std::uint8_t* p)
{
    // Assembled byte by byte, so neither host byte order nor alignment matters: 78 56 34 12 in
    // memory gives 0x12345678.
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

inline void store_le32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
    p[2] = std::uint8_t(v >> 16);
    p[3] = std::uint8_t(v >> 24);
}

// The same functions as RFC 1321's (x & y) | (~x & z) and (x & z) | (y & ~z), in fewer operations.
inline std::uint32_t F(std::uint32_t x, std::uint32_t y, std::uint32_t z)
{
    // Where a bit of x is set, y ^ z cancels z and leaves y; where it is clear, z remains.
    return z ^ (x & (y ^ z));
}
inline std::uint32_t G(std::uint32_t x, std::uint32_t y, std::uint32_t z)
{
    return y ^ (z & (x ^ y));
}
inline std::uint32_t H(std::uint32_t x, std::uint32_t y, std::uint32_t z)
{
    return x ^ y ^ z;
}
inline std::uint32_t I(std::uint32_t x, std::uint32_t y, std::uint32_t z)
{
    return y ^ (x | ~z);
}

// Only the first register is assigned. Callers rotate the register names from step to step (a, d,
// c, b) instead of moving the values, so the order of arguments is part of the algorithm.
#define MD5_STEP(f, a, b, c, d, xk, t, s) (a) = (b) + rotl((a) + f((b), (c), (d)) + (xk) + (t), (s))

// The compression step over one 64-byte block.
void md5_process(md5_context* state, const std::uint8_t* block)
{
    std::uint32_t x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = load_le32(block + 4 * i);

    std::uint32_t a = state->abcd[0];
    std::uint32_t b = state->abcd[1];
    std::uint32_t c = state->abcd[2];
    std::uint32_t d = state->abcd[3];

    // Round 1
    MD5_STEP(F, a, b, c, d, x[0], 0xd76aa478u, 7);
    MD5_STEP(F, d, a, b, c, x[1], 0xe8c7b756u, 12);
    MD5_STEP(F, c, d, a, b, x[2], 0x242070dbu, 17);
    MD5_STEP(F, b, c, d, a, x[3], 0xc1bdceeeu, 22);
    MD5_STEP(F, a, b, c, d, x[4], 0xf57c0fafu, 7);
    MD5_STEP(F, d, a, b, c, x[5], 0x4787c62au, 12);
    MD5_STEP(F, c, d, a, b, x[6], 0xa8304613u, 17);
    MD5_STEP(F, b, c, d, a, x[7], 0xfd469501u, 22);
    MD5_STEP(F, a, b, c, d, x[8], 0x698098d8u, 7);
    MD5_STEP(F, d, a, b, c, x[9], 0x8b44f7afu, 12);
    MD5_STEP(F, c, d, a, b, x[10], 0xffff5bb1u, 17);
    MD5_STEP(F, b, c, d, a, x[11], 0x895cd7beu, 22);
    MD5_STEP(F, a, b, c, d, x[12], 0x6b901122u, 7);
    MD5_STEP(F, d, a, b, c, x[13], 0xfd987193u, 12);
    MD5_STEP(F, c, d, a, b, x[14], 0xa679438eu, 17);
    MD5_STEP(F, b, c, d, a, x[15], 0x49b40821u, 22);
    // Round 2
    MD5_STEP(G, a, b, c, d, x[1], 0xf61e2562u, 5);
    // This round takes word (5i + 1) mod 16 at step i, counted from 0: 1, 6, 11, 0 and so on.
    MD5_STEP(G, d, a, b, c, x[6], 0xc040b340u, 9);
    MD5_STEP(G, c, d, a, b, x[11], 0x265e5a51u, 14);
    MD5_STEP(G, b, c, d, a, x[0], 0xe9b6c7aau, 20);
    MD5_STEP(G, a, b, c, d, x[5], 0xd62f105du, 5);
    MD5_STEP(G, d, a, b, c, x[10], 0x02441453u, 9);
    MD5_STEP(G, c, d, a, b, x[15], 0xd8a1e681u, 14);
    MD5_STEP(G, b, c, d, a, x[4], 0xe7d3fbc8u, 20);
    MD5_STEP(G, a, b, c, d, x[9], 0x21e1cde6u, 5);
    MD5_STEP(G, d, a, b, c, x[14], 0xc33707d6u, 9);
    MD5_STEP(G, c, d, a, b, x[3], 0xf4d50d87u, 14);
    MD5_STEP(G, b, c, d, a, x[8], 0x455a14edu, 20);
    MD5_STEP(G, a, b, c, d, x[13], 0xa9e3e905u, 5);
    MD5_STEP(G, d, a, b, c, x[2], 0xfcefa3f8u, 9);
    MD5_STEP(G, c, d, a, b, x[7], 0x676f02d9u, 14);
    MD5_STEP(G, b, c, d, a, x[12], 0x8d2a4c8au, 20);
    // Round 3
    MD5_STEP(H, a, b, c, d, x[5], 0xfffa3942u, 4);
    // Here the word is (3i + 5) mod 16, giving 5, 8, 11, 14, 1.
    MD5_STEP(H, d, a, b, c, x[8], 0x8771f681u, 11);
    MD5_STEP(H, c, d, a, b, x[11], 0x6d9d6122u, 16);
    MD5_STEP(H, b, c, d, a, x[14], 0xfde5380cu, 23);
    MD5_STEP(H, a, b, c, d, x[1], 0xa4beea44u, 4);
    MD5_STEP(H, d, a, b, c, x[4], 0x4bdecfa9u, 11);
    MD5_STEP(H, c, d, a, b, x[7], 0xf6bb4b60u, 16);
    MD5_STEP(H, b, c, d, a, x[10], 0xbebfbc70u, 23);
    MD5_STEP(H, a, b, c, d, x[13], 0x289b7ec6u, 4);
    MD5_STEP(H, d, a, b, c, x[0], 0xeaa127fau, 11);
    MD5_STEP(H, c, d, a, b, x[3], 0xd4ef3085u, 16);
    MD5_STEP(H, b, c, d, a, x[6], 0x04881d05u, 23);
    MD5_STEP(H, a, b, c, d, x[9], 0xd9d4d039u, 4);
    MD5_STEP(H, d, a, b, c, x[12], 0xe6db99e5u, 11);
    MD5_STEP(H, c, d, a, b, x[15], 0x1fa27cf8u, 16);
    MD5_STEP(H, b, c, d, a, x[2], 0xc4ac5665u, 23);
    // Round 4
    MD5_STEP(I, a, b, c, d, x[0], 0xf4292244u, 6);
    // Here the word is 7i mod 16, giving 0, 7, 14, 5.
    MD5_STEP(I, d, a, b, c, x[7], 0x432aff97u, 10);
    MD5_STEP(I, c, d, a, b, x[14], 0xab9423a7u, 15);
    MD5_STEP(I, b, c, d, a, x[5], 0xfc93a039u, 21);
    MD5_STEP(I, a, b, c, d, x[12], 0x655b59c3u, 6);
    MD5_STEP(I, d, a, b, c, x[3], 0x8f0ccc92u, 10);
    MD5_STEP(I, c, d, a, b, x[10], 0xffeff47du, 15);
    MD5_STEP(I, b, c, d, a, x[1], 0x85845dd1u, 21);
    MD5_STEP(I, a, b, c, d, x[8], 0x6fa87e4fu, 6);
    MD5_STEP(I, d, a, b, c, x[15], 0xfe2ce6e0u, 10);
    MD5_STEP(I, c, d, a, b, x[6], 0xa3014314u, 15);
    MD5_STEP(I, b, c, d, a, x[13], 0x4e0811a1u, 21);
    MD5_STEP(I, a, b, c, d, x[4], 0xf7537e82u, 6);
    MD5_STEP(I, d, a, b, c, x[11], 0xbd3af235u, 10);
    MD5_STEP(I, c, d, a, b, x[2], 0x2ad7d2bbu, 15);
    MD5_STEP(I, b, c, d, a, x[9], 0xeb86d391u, 21);

    // Added to the old state rather than replacing it, which chains this block to those before it.
    state->abcd[0] += a;
    state->abcd[1] += b;
    state->abcd[2] += c;
    state->abcd[3] += d;
}

#undef MD5_STEP

} // namespace

void md5_init(md5_context* state)
{
    state->count[0] = state->count[1] = 0;
    state->abcd[0] = 0x67452301u;
    state->abcd[1] = 0xefcdab89u;
    state->abcd[2] = 0x98badcfeu;
    state->abcd[3] = 0x10325476u;
}

void md5_append(md5_context* state, const void* data, int nbytes)
{
    if (nbytes <= 0)
        return;
    const std::uint8_t* p = static_cast<const std::uint8_t*>(data);
    std::size_t left = std::size_t(nbytes);
    // Bits to bytes, then modulo 64: the fill level of buf. It must be read before the count is
    // raised below.
    std::size_t offset = (state->count[0] >> 3) & 63;

    // The bit count wraps at 2^64.
    const std::uint32_t nbits = std::uint32_t(left << 3);
    // These are the bits that left << 3 pushes out of the low word; 2^29 bytes add 0 to the low
    // word and 1 to the high one.
    state->count[1] += std::uint32_t(left >> 29);
    state->count[0] += nbits;
    // An unsigned sum smaller than one of its addends has wrapped, so a carry is due.
    if (state->count[0] < nbits)
        ++state->count[1];

    if (offset)
    {
        // With 60 bytes buffered and 10 arriving, 4 complete the block and the other 6 end up at
        // the start of buf.
        std::size_t copy = offset + left > 64 ? 64 - offset : left;
        std::memcpy(state->buf + offset, p, copy);
        if (offset + copy < 64)
            return;
        p += copy;
        left -= copy;
        md5_process(state, state->buf);
    }
    for (; left >= 64; p += 64, left -= 64)
        md5_process(state, p);
    if (left)
        std::memcpy(state->buf, p, left);
}

void md5_finish(md5_context* state, std::uint8_t digest[16])
{
    static const std::uint8_t pad[64] = {0x80};
    std::uint8_t length[8];
    // The length is saved before padding, because md5_append counts the padding bytes too.
    store_le32(length, state->count[0]);
    store_le32(length + 4, state->count[1]);

    const std::uint32_t offset = (state->count[0] >> 3) & 63;
    // Pads by 1 to 64 bytes up to position 56 of a block, leaving room for the length: offset 55
    // takes 1 byte, 56 takes 64, and 0 takes 56.
    md5_append(state, pad, int(((55 - offset) & 63) + 1));
    // These 8 bytes complete the block, so the append processes it and abcd is final. The context
    // needs md5_init before it can serve another message.
    md5_append(state, length, 8);
    for (int i = 0; i < 4; ++i)
        store_le32(digest + 4 * i, state->abcd[i]);
}
