// The JSON reader's string decoding straight on UTF-8 bytes against the
// route it spares (UTF-8 to UTF-16, escapes resolved there, back to UTF-8):
// the same text for every kind of escape, character and malformed byte, in a
// table and in random mixtures of them.

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json/JsonStringDecode.h"

namespace
{

using velquor::jsmn::details::decodeString;
using velquor::jsmn::details::decodeStringByUtf16;

std::string hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const char c : bytes)
    {
        out += digits[static_cast<unsigned char>(c) >> 4];
        out += digits[static_cast<unsigned char>(c) & 15];
        out += ' ';
    }
    return out;
}

void expectSame(const std::string& raw)
{
    std::string direct = "stale", replaced = "stale";
    decodeString(raw.data(), raw.size(), direct);
    decodeStringByUtf16(raw.data(), raw.size(), replaced);
    EXPECT_EQ(replaced, direct) << "raw: " << hex(raw);
}

const std::vector<std::string>& fragments()
{
    static const std::vector<std::string> table = {
        "", "plain ascii", "caf\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xEF\xBF\xBF", "\xEF\xBF\xBE",
        "\xF4\x8F\xBF\xBF", "\xEE\x80\x80", std::string("nul\0byte", 8),
        // Escapes of one character and of four hex digits.
        "\\n", "\\t", "\\\"", "\\\\", "\\/", "\\b", "\\f", "\\r", "\\u0000", "\\u0041", "\\u00e9", "\\u00E9",
        "\\u20ac", "\\u07ff", "\\u0800", "\\uffff", "\\ufffe", "\\ud83d\\ude00", "\\ud83d", "\\ude00",
        "\\ud800x", "\\udfff", "\\uD83D\\uDE00",
        // Escapes that are not: the backslash stays.
        "\\x", "\\u", "\\u1", "\\u12", "\\u123", "\\u12G4", "\\", "\\\xC3\xA9", "\\\xF0\x9F\x98\x80", "\\q",
        // Malformed UTF-8.
        "\xC0\x80", "\xC1\xBF", "\xE0\x80\x80", "\xE0\x9F\xBF", "\xED\xA0\x80", "\xED\xBF\xBF",
        "\xF0\x80\x80\x80", "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xFF", "\xFE", "\x80", "\xBF", "\xC3",
        "\xE2\x82", "\xF0\x9F\x98", "\xC3\x28", "\xE2\x28\xA1", "\xF0\x28\x8C\xBC"};
    return table;
}

TEST(JsonStringDecode, EachFragmentAloneAndAtTheEdgesOfText)
{
    for (const std::string& f : fragments())
    {
        expectSame(f);
        expectSame("a" + f);
        expectSame(f + "z");
        expectSame(f + "\\u00e9" + f);
        expectSame(f + "\xC3\xA9" + f);
    }
}

TEST(JsonStringDecode, RandomMixturesOfFragments)
{
    std::mt19937 random(78);
    const std::vector<std::string>& table = fragments();
    std::uniform_int_distribution<std::size_t> pick(0, table.size() - 1);
    std::uniform_int_distribution<int> count(1, 8);
    for (int i = 0; i < 20000; ++i)
    {
        std::string raw;
        for (int k = count(random); k > 0; --k)
            raw += table[pick(random)];
        expectSame(raw);
    }
}

TEST(JsonStringDecode, RandomBytes)
{
    std::mt19937 random(79);
    // Biased towards backslashes, 'u', hex digits and UTF-8 lead and
    // continuation bytes, where the two routes could part.
    const std::string alphabet =
        "\\\\\\uuuu0123abcdefDdEe8\x80\xBF\xC3\xA9\xE2\x82\xAC\xED\xA0\xF0\x9F\x98\xF4\x90\xFF\"/nt";
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::uniform_int_distribution<int> length(0, 24);
    for (int i = 0; i < 50000; ++i)
    {
        std::string raw;
        for (int k = length(random); k > 0; --k)
            raw += alphabet[pick(random)];
        expectSame(raw);
    }
}

} // namespace
