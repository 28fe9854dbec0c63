#include "velquor/ZqStringUtils.h"

#include <string>
#include <vector>

#include <boost/regex/pattern_except.hpp>
#include <gtest/gtest.h>

#include "velquor/Utils.h"
#include "velquor/ZqString.h"

namespace
{

using namespace std::string_literals;

// Only the first 2n bytes are read, blank runs in them shrink to their first character, and the
// result is cut to n bytes with " ... " added if it is still longer. For n = 5 the first row reads
// "a    b c d", shrinks it to "a b c d" and keeps "a b c". The marker comes on top of n. With n =
// 3, "a      b" becomes "a " without a marker, although the b is lost.
TEST(Trim, ShortensForLogLines)
{
    const struct
    {
        const char* name;
        std::string text;
        std::size_t n;
        std::string expected;
    } cases[] = {
        {"run collapsed, cut after n", "a    b c d e f", 5, "a b c ... "},
        {"exactly n bytes unchanged", "abcde", 5, "abcde"},
        {"one byte over", "abcdef", 5, "abcde ... "},
        {"run collapses to its first character", "a\t\t \nb", 10, "a\tb"},
        {"ends are kept", "  a  ", 10, " a "},
        {"only 2n bytes are looked at", "a      b", 3, "a "},
        {"zero length", "abc", 0, ""},
        {"empty", "", 4, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(velquor::Trim(c.text, c.n), c.expected);
        // Both spellings of the function must give the same result.
        EXPECT_EQ(velquor::trim(c.text, c.n), c.expected);
    }
}

// Blanks are removed from the ends of the whole text before cutting, but not from the pieces. The
// result has one piece more than there are separators, so even empty text gives one empty piece.
TEST(Split, CutsAtEverySeparator)
{
    using Pieces = std::vector<std::string>;
    const struct
    {
        const char* name;
        std::string text;
        Pieces expected;
    } cases[] = {
        {"adjacent separators give an empty piece", " a,,b ", {"a", "", "b"}},
        {"empty text", "", {""}},
        {"only blanks", " \t\n", {""}},
        {"single separator", ",", {"", ""}},
        {"separators at both ends", ",a,", {"", "a", ""}},
        {"pieces are not trimmed", "a , b", {"a ", " b"}},
        {"no separator", "\tab\n", {"ab"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(velquor::Split(c.text, ','), c.expected);
    }
}

TEST(ReplaceUCodes, DecodesEscapes)
{
    // Typed pointers let one table drive all three functions and fix their signature.
    std::string (*const any)(std::string) = velquor::ReplaceUCodes;
    std::string (*const four)(std::string) = velquor::ReplaceUCodes4;
    std::string (*const six)(std::string) = velquor::ReplaceUCodes6;
    // The any-length form swallows the letter z after 00e9 but uses just the hex digits before it.
    // It keeps the low 16 bits of the number, so 10041 gives 0041, the letter A. The six-digit
    // form subtracts 0x2500: 0025e9 becomes 00E9. The "\0"s suffix is needed because a plain
    // literal would lose the zero character.
    const struct
    {
        const char* name;
        std::string (*replace)(std::string);
        std::string text;
        std::string expected;
    } cases[] = {
        {"four digits", four, "x\\u00e9y", "x\xC3\xA9y"},
        {"upper case digits", four, "\\u00C9", "\xC3\x89"},
        {"three digits stay", four, "\\u00e", "\\u00e"},
        {"fifth character is text", four, "\\u00e9z", "\xC3\xA9z"},
        {"several escapes, text between copied", four, "a\\u0041b\\u0042c", "aAbBc"},
        {"surrogate halves each convert to nothing", four, "<\\ud83d\\ude00>", "<>"},
        {"any length takes every letter", any, "\\u00e9z!", "\xC3\xA9!"},
        {"any length, short", any, "\\u41", "A"},
        {"no hex digit reads as 0", any, "\\uzz", "\0"s},
        {"past 32 bits reads as FFFFFFFF", any, "\\u123456789", "\xEF\xBF\xBF"},
        {"only the low 16 bits count", any, "\\u10041", "A"},
        {"six digits, 0x2500 lower", six, "\\u0025e9", "\xC3\xA9"},
        {"six digits, five stay", six, "\\u02541", "\\u02541"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.replace(c.text), c.expected);
    }
}

// Here the halves of a surrogate pair are kept as two units, so the later conversion to UTF-8 can
// join them; ReplaceUCodes4 converts each half alone and loses both.
TEST(ReplaceUCodes, FourTo16JoinsSurrogatePairs)
{
    const std::wstring wide = velquor::ReplaceUCodes4_16("\xC3\xA9\\ud83d\\ude00\\u0041");
    EXPECT_EQ(wide,
              std::wstring({L'\u00E9', static_cast<wchar_t>(0xD83D), static_cast<wchar_t>(0xDE00), L'A'}));
    EXPECT_EQ(velquor::utf16_to_utf8(wide), "\xC3\xA9\xF0\x9F\x98\x80"
                                            "A");
}

TEST(ExtractJsonAfterRegex, FindsTheBalancedObject)
{
    // Scanning starts after the first match of the pattern and counts braces outside strings: for
    // the nested row the depth runs 1, 2, 3, 2, 1, 0, and the object ends at 0. Strings and
    // backslashes are already respected before the object opens, so the "{" in the array is not
    // taken for its start. A closing brace that comes first ends the search.
    const struct
    {
        const char* name;
        std::string text;
        std::string pattern;
        std::string expected;
    } cases[] = {
        {"closing brace inside a string", R"(x = {"a":"}"}; y)", R"(x\s*=\s*)", R"({"a":"}"})"},
        {"nested objects", R"(data: {"a":{"b":{}},"c":2} tail})", "data:", R"({"a":{"b":{}},"c":2})"},
        {"escaped quote in a string", R"(m {"a":"q\"}"} rest)", "m ", R"({"a":"q\"}"})"},
        {"backslash outside a string skips a brace", R"(m \{ {"a":1})", "m", R"({"a":1})"},
        {"text before the object", R"(m: [1, "{"] {"a":1})", "m:", R"({"a":1})"},
        {"first match only", R"(k={"a":1} k={"b":2})", "k=", R"({"a":1})"},
        {"UTF-8 kept", "m {\"\xC3\xA9\":\"\xF0\x9F\x98\x80\"}", "m", "{\"\xC3\xA9\":\"\xF0\x9F\x98\x80\"}"},
        {"pattern not found", R"(x {"a":1})", "nothere", ""},
        {"object never closed", R"(m {"a":{"b":1})", "m", ""},
        {"match at the end", "abc m", "m", ""},
        {"stray closing brace first", R"(m } {"a":1})", "m", ""},
        {"invalid UTF-8 in text", "m {\"a\":\"\xFF\"}", "m", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Every failure gives the same empty string, so a caller cannot tell a missing pattern
        // from an unclosed object or invalid UTF-8.
        EXPECT_EQ(velquor::extractJsonAfterRegex(c.text, c.pattern), c.expected);
    }
}

TEST(ExtractJsonAfterRegex, BadPatternThrows)
{
    // The text does hold an object, so the exception comes from the unclosed group in the pattern
    // alone.
    EXPECT_THROW(velquor::extractJsonAfterRegex("m {}", "(m"), boost::regex_error);
}

} // namespace
