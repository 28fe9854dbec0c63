/*
 * Checks an MD5 that is fed step by step: init, any number of appends, then finish, which writes
 * 16 bytes. The digest must depend only on the bytes and not on how they are split, so the same
 * data is hashed in one append and in random pieces and compared with known digests or with
 * OpenSSL. MD5 works on 64-byte blocks, which makes lengths and pieces around that size the
 * interesting ones.
 */
#include "velquor/md5.h"

#include "codec_test_support.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>

using namespace codec_test;

namespace
{

// The size is passed on as an int, so the input must be no longer than an int can express.
std::string md5_hex(const void* data, std::size_t size)
{
    md5_context state;
    md5_init(&state);
    md5_append(&state, data, int(size));
    std::uint8_t digest[16];
    md5_finish(&state, digest);
    return hex(digest, 16);
}

std::string md5_hex_in_pieces(const Bytes& data, std::mt19937& rng, std::size_t max_piece)
{
    md5_context state;
    md5_init(&state);
    // The lower bound of 1 keeps the loop moving, as a piece of 0 would not advance.
    std::uniform_int_distribution<std::size_t> piece(1, max_piece);
    for (std::size_t at = 0; at < data.size();)
    {
        // The last piece is cut to what is left: at 70 of 100 bytes, a piece of 50 becomes 30.
        const std::size_t n = std::min(piece(rng), data.size() - at);
        md5_append(&state, data.data() + at, int(n));
        at += n;
    }
    std::uint8_t digest[16];
    md5_finish(&state, digest);
    return hex(digest, 16);
}

std::string openssl_md5_hex(const Bytes& data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    // The buffer has room for OpenSSL's largest digest, and size reports the 16 bytes MD5 uses, so
    // only those become hex.
    EXPECT_EQ(1, EVP_Digest(data.data(), data.size(), digest, &size, EVP_md5(), nullptr));
    return hex(digest, size);
}

} // namespace

TEST(Md5, Rfc1321TestSuiteAtOnceAndByteByByte)
{
    const struct
    {
        const char* message;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    std::mt19937 rng(1);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(c.digest, md5_hex(c.message, std::strlen(c.message)));
        const Bytes bytes(c.message, c.message + std::strlen(c.message));
        // A largest piece of 1 feeds single bytes, so the 80-byte message crosses a block edge
        // between two appends.
        EXPECT_EQ(c.digest, md5_hex_in_pieces(bytes, rng, 1));
    }
}

TEST(Md5, NonPositiveCountChangesNothing)
{
    md5_context state;
    md5_init(&state);
    md5_append(&state, "ab", 2);
    md5_context before;
    // Copying and comparing raw bytes covers the whole state, including any padding, which a plain
    // struct assignment need not copy.
    std::memcpy(&before, &state, sizeof state);

    md5_append(&state, "zzzz", -1);
    md5_append(&state, "zzzz", 0);
    EXPECT_EQ(0, std::memcmp(&before, &state, sizeof state));

    md5_append(&state, "c", 1);
    std::uint8_t digest[16];
    md5_finish(&state, digest);
    // This is the digest of "abc", so the ignored "zzzz" left no trace.
    EXPECT_EQ("900150983cd24fb0d6963f7d28e17f72", hex(digest, 16));
}

TEST(Md5, MatchesOpenSslOnRandomInputsFedInRandomPieces)
{
    std::mt19937 rng(2);
    for (std::size_t length : interesting_lengths())
    {
        SCOPED_TRACE(length);
        const Bytes data = random_bytes(rng, length);
        const std::string expected = openssl_md5_hex(data);
        EXPECT_EQ(expected, md5_hex(data.data(), data.size()));
        // A piece of up to 70 bytes can complete a part-filled block and run on into the next
        // within one append.
        EXPECT_EQ(expected, md5_hex_in_pieces(data, rng, 70));
    }
}

TEST(Md5, BitCounterCarriesIntoHighWordAndWrapsAt2To64)
{
    // The count is the message length in bits, held as two 32-bit words with the low one first.
    // Eight bytes add 64, or 0x40: 0xfffffff8 + 0x40 = 0x100000038, so the low word becomes 0x38
    // and 1 carries into the high word. When that is 0xffffffff already, the carry wraps it to 0.
    const struct
    {
        std::uint32_t low, high;
        std::uint32_t expected_low, expected_high;
    } cases[] = {
        {0xfffffff8u, 0u, 0x38u, 1u},
        {0xfffffff8u, 0xffffffffu, 0x38u, 0u},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.high);
        md5_context state;
        md5_init(&state);
        // Setting the words directly avoids hashing about 512 MiB, which is what 2 to the 32 bits
        // amount to.
        state.count[0] = c.low;
        state.count[1] = c.high;
        md5_append(&state, "12345678", 8);
        EXPECT_EQ(c.expected_low, state.count[0]);
        EXPECT_EQ(c.expected_high, state.count[1]);
    }
}
