/*
 * Checks Base64 encoding and decoding with fixed vectors, with random data compared against
 * OpenSSL, and with irregular text. Encoded text goes back through the decoder, so both directions
 * are tested on the same data. Irregular text is not an error: decoding stops at the first
 * character it cannot use and returns the bytes complete by then.
 */
#include "velquor/base64.h"

#include "codec_test_support.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

using namespace codec_test;
using velquor::utils::base64_decode;
using velquor::utils::base64_encode;

namespace
{

std::string encode(const std::string& s)
{
    return base64_encode(reinterpret_cast<const unsigned char*>(s.data()), unsigned(s.size()));
}

std::string openssl_encode(const Bytes& data)
{
    // Every started group of three bytes takes four characters, so 4 bytes need 4 * ((4 + 2) / 3)
    // = 8. The extra byte holds the zero that EVP_EncodeBlock writes at the end; its result does
    // not count that zero, so the resize removes it.
    std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&out[0]), data.data(), int(data.size()));
    out.resize(std::size_t(n));
    return out;
}

// EVP_DecodeBlock keeps the zero bytes that stand for "=" fill; drop them.
std::string openssl_decode(const std::string& text)
{
    std::string out(text.size() / 4 * 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(&out[0]),
                                  reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
    EXPECT_GE(n, 0);
    // "Zg==" decodes to three bytes, and taking off its two fill characters leaves the one real
    // byte.
    std::size_t fill = 0;
    for (auto it = text.rbegin(); it != text.rend() && *it == '='; ++it)
        ++fill;
    out.resize(std::size_t(n) - fill);
    return out;
}

} // namespace

TEST(Base64, Rfc4648Vectors)
{
    const struct
    {
        const char* plain;
        const char* encoded;
    } cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.plain);
        EXPECT_EQ(c.encoded, encode(c.plain));
        EXPECT_EQ(c.plain, base64_decode(c.encoded));
    }
}

TEST(Base64, MatchesOpenSslOnRandomInputs)
{
    std::mt19937 rng(3);
    for (std::size_t length : interesting_lengths())
    {
        SCOPED_TRACE(length);
        const Bytes data = random_bytes(rng, length);
        // The first length is 0, where the vector's data pointer may be null.
        const std::string text = base64_encode(data.data(), unsigned(data.size()));
        EXPECT_EQ(openssl_encode(data), text);
        const std::string plain(data.begin(), data.end());
        EXPECT_EQ(plain, base64_decode(text));
        EXPECT_EQ(openssl_decode(text), base64_decode(text));
    }
}

TEST(Base64, LenientDecoding)
{
    // Left-over characters give as many whole bytes as their 6 bits each can fill: one has 6 bits
    // and gives none, two have 12 and give one byte, three have 18 and give two. In "Zn" the last
    // 4 of 12 bits are dropped, so it decodes to the same "f" as "Zg".
    const struct
    {
        // A std::string and not a char pointer, because one of the texts contains a zero byte.
        std::string text;
        std::string plain;
    } cases[] = {
        // Missing fill characters are accepted.
        {"Zm9vYmE", "fooba"},
        {"Zm9vYg", "foob"},
        {"Zg", "f"},
        // A single left-over character gives nothing.
        {"Z", ""},
        {"Zm9vY", "foo"},
        // The first "=" ends the text, whatever follows.
        {"Zm8=Zm9v", "fo"},
        {"Zm9vYg==junk", "foob"},
        {"Zm9=vYmFy", "fo"},
        {"=Zm9v", ""},
        // Whitespace and line breaks end it too.
        {"Zm9v\nYmFy", "foo"},
        {"Zm9v YmFy", "foo"},
        {"Zm9vYmFy\r\n", "foobar"},
        // So does any other character, with a partial group before it decoded.
        {"Zm9v*YmFy", "foo"},
        {"Zm9vY*mFy", "foo"},
        {"Zm9vYm*Fy", "foob"},
        {"Zm9vYmF*y", "fooba"},
        {"Zm9v-_", "foo"},
        {"\xc3\xa9Zm9v", ""},
        {std::string("Zm\0v", 4), "f"},
        // Bits below the last whole byte are ignored, not checked.
        {"Zn", "f"},
        {"", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.plain, base64_decode(c.text));
    }
}
