/*
 * Pins down how the velquor string conversions treat good and broken text. Two tables pair an
 * input with the output of the tolerant converters, and a `valid` flag says whether the strict
 * ones return that same output or an empty string, so one loop can check both families. Separate
 * tests cover resuming after a broken sequence, wide characters above 0xFFFF, round trips, the XML
 * character filter and the ANSI conversions. The ANSI tests set LC_ALL before converting, and
 * their fixture compares the process locale before and after.
 */
#include "velquor/ZqString.h"

#include <clocale>
#include <string>

#include <gtest/gtest.h>

#include "ScopedEnv.h"

namespace
{

using namespace std::string_literals;

// std::wstring of UTF-16 units, written as char16_t literals.
std::wstring W(const std::u16string& units)
{
    // Each unit is widened on its own, so a surrogate pair stays two elements even where wchar_t
    // has 32 bits.
    return std::wstring(units.begin(), units.end());
}

struct DecodeCase
{
    const char* name;
    std::string utf8;
    std::u16string tolerant; // what the tolerant decoder keeps
    bool valid;              // the strict decoder gives `tolerant`, else empty
};

// Some literals are split because a hex escape takes in all hex digits that follow, so a b right
// after \xFF would become part of the escape. The overlong rows hold values that fit a shorter
// form: F0 82 82 AC carries 0x2000 + 0x80 + 0x2C = 0x20AC, which needs only three bytes.
const DecodeCase decodeCases[] = {
    {"empty", "", u"", true},
    {"ascii", "abc", u"abc", true},
    {"two bytes", "\xC3\xA9", u"\u00E9", true},
    {"three bytes", "\xE2\x82\xAC", u"\u20AC", true},
    {"largest two-byte and smallest three-byte", "\xDF\xBF\xE0\xA0\x80", u"\u07FF\u0800", true},
    {"emoji becomes a surrogate pair", "\xF0\x9F\x98\x80", u"\xD83D\xDE00", true},
    {"last code point", "\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF", true},
    {"stray 0xFF",
     "a\xFF"
     "b",
     u"ab", false},
    {"lone continuation byte",
     "a\x80"
     "b",
     u"ab", false},
    {"failed continuation keeps the byte that broke it", "\xC3\x41", u"A", false},
    {"failed continuation inside text", "x\xE2\x82y z", u"xy z", false},
    {"overlong NUL", "\xC0\x80", u"", false},
    {"overlong slash in three bytes",
     "a\xE0\x80\xAF"
     "b",
     u"ab", false},
    {"overlong U+0080 in three bytes", "\xE0\x82\x80", u"", false},
    {"overlong euro in four bytes", "\xF0\x82\x82\xAC", u"", false},
    {"encoded surrogate", "\xED\xA0\x80", u"", false},
    {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"", false},
    {"lead byte 0xF5",
     "\xF5\x80\x80\x80"
     "a",
     u"a", false},
    {"truncated at the end", "a\xE2\x82", u"a", false},
    {"truncated four-byte at the end", "ab\xF0\x9F\x98", u"ab", false},
};

TEST(Utf8Decode, StrictAndTolerant)
{
    for (const auto& c : decodeCases)
    {
        SCOPED_TRACE(c.name);
        const std::wstring tolerant = W(c.tolerant);
        // An empty strict result means either empty input or a refusal; one bad byte discards the
        // good text around it too.
        EXPECT_EQ(velquor::utf8_to_utf16(c.utf8), c.valid ? tolerant : std::wstring());
        // One decoder under every tolerant name.
        EXPECT_EQ(velquor::utf8_to_wstring(c.utf8), tolerant);
        EXPECT_EQ(velquor::utf8_to_utf16_2(c.utf8), tolerant);
        EXPECT_EQ(velquor::experimental::utf8_to_wstring(c.utf8), tolerant);
        EXPECT_EQ(velquor::experimental::utf8_to_utf16(c.utf8), c.tolerant);
    }
}

struct EncodeCase
{
    const char* name;
    std::u16string units;
    std::string tolerant;
    bool valid;
};

const EncodeCase encodeCases[] = {
    {"empty", u"", "", true},
    {"ascii", u"abc", "abc", true},
    {"two bytes", u"\u00E9", "\xC3\xA9", true},
    {"boundaries", u"\u007F\u0080\u07FF\u0800\uFFFF", "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF", true},
    {"surrogate pair", u"\xD83D\xDE00", "\xF0\x9F\x98\x80", true},
    {"high surrogate takes the next unit down with it",
     u"a\xD83D"
     u"Ab",
     "ab", false},
    {"lone low surrogate", u"\xDE00", "", false},
    {"high surrogate at the end", u"a\xD83D", "a", false},
    {"reversed pair", u"\xDE00\xD83D", "", false},
};

// A broken multi-byte start must not swallow the character that follows it.
TEST(Utf8Decode, ResumesAtTheByteThatBrokeASequence)
{
    const std::string emoji = "\xF0\x9F\x98\x80";
    const std::u16string emojiUnits = u"\xD83D\xDE00";
    const struct
    {
        const char* name;
        std::string broken;
    } starts[] = {
        {"2-byte lead alone", "\xC3"},
        {"3-byte lead alone", "\xE2"},
        {"3-byte lead with one continuation", "\xE2\x82"},
        {"4-byte lead alone", "\xF0"},
        {"4-byte lead with two continuations", "\xF0\x9F\x98"},
    };
    for (const auto& s : starts)
    {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(velquor::experimental::utf8_to_utf16("a" + s.broken + "b"), u"ab");
        EXPECT_EQ(velquor::experimental::utf8_to_utf16("a" + s.broken + emoji), u"a" + emojiUnits);
        // With two broken starts in a row, the second lead byte ends the first sequence and must
        // itself be examined as a new start, as must the lead byte of the emoji.
        EXPECT_EQ(velquor::experimental::utf8_to_utf16(s.broken + s.broken + emoji), emojiUnits);
        EXPECT_EQ(velquor::experimental::utf8_to_utf16("a" + s.broken), u"a");
        EXPECT_EQ(velquor::utf8_to_utf16_2("a" + s.broken + emoji), W(u"a" + emojiUnits));
        EXPECT_EQ(velquor::utf8_to_utf16("a" + s.broken + emoji), std::wstring());
    }
}

TEST(Utf16Encode, StrictAndTolerant)
{
    for (const auto& c : encodeCases)
    {
        SCOPED_TRACE(c.name);
        const std::wstring wide = W(c.units);
        EXPECT_EQ(velquor::utf16_to_utf8(wide), c.valid ? c.tolerant : std::string());
        EXPECT_EQ(velquor::wstring_to_utf8(wide), c.tolerant);
        EXPECT_EQ(velquor::utf16_to_utf8_2(wide), c.tolerant);
        EXPECT_EQ(velquor::experimental::wstring_to_utf8(wide), c.tolerant);
        EXPECT_EQ(velquor::experimental::utf16_to_utf8(c.units), c.tolerant);
    }
}

TEST(Utf16Encode, WideCharAboveFFFFIsNotAUnit)
{
    // Needs a wchar_t wider than 16 bits; a 16-bit one would cut 0x1F600 down to 0xF600, which is
    // an ordinary unit.
    const std::wstring wide = L"a" + std::wstring(1, static_cast<wchar_t>(0x1F600)) + L"b";
    EXPECT_EQ(velquor::utf16_to_utf8(wide), "");
    EXPECT_EQ(velquor::wstring_to_utf8(wide), "ab");
}

TEST(Utf, EmojiRoundTripThroughBothPairs)
{
    const std::string text = "Caf\xC3\xA9 \xF0\x9F\x98\x80 \xE2\x82\xAC \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";
    const std::wstring strict = velquor::utf8_to_utf16(text);
    // Five units for the first word and its space, two for the emoji, three for the euro sign
    // between spaces, and two for each of the last two code points: 5 + 2 + 3 + 4 = 14.
    ASSERT_EQ(strict.size(), 14u); // three surrogate pairs
    EXPECT_EQ(velquor::utf16_to_utf8(strict), text);
    EXPECT_EQ(velquor::wstring_to_utf8(velquor::utf8_to_wstring(text)), text);
    EXPECT_EQ(velquor::experimental::utf16_to_utf8(velquor::experimental::utf8_to_utf16(text)), text);
}

TEST(CorrectXmlChars, DropsWhatXmlForbids)
{
    const std::wstring kept = W(u"\t\n\r ~\u00A0\u00E9\uD7FF\uE000\uFDCF\uFDE0\uFFFD");
    // The s suffix keeps the length of the literal; without it the leading NUL would end the
    // string and the characters after it would go untested.
    const std::wstring dropped =
        W(u"\x0000\u0008\u000B\u000C\u001F\u007F\u009F\xD83D\xDE00\uFDD0\uFDDF\uFFFE\uFFFF"s) +
        std::wstring(1, static_cast<wchar_t>(0x1F600));
    EXPECT_EQ(velquor::correct_xml_chars(kept), kept);
    EXPECT_EQ(velquor::correct_xml_chars(dropped), L"");
    // Both halves of the pair are removed. The literal is split so that the c is not read as a
    // further hex digit of \xDE00.
    EXPECT_EQ(velquor::correct_xml_chars(W(u"a\u000Bb\xD83D\xDE00"
                                           u"c\n\u00E9")),
              W(u"abc\n\u00E9"));
}

// The conversions read the user's locale from the environment; they must not
// switch the process locale.
class AnsiConversion : public ::testing::Test
{
protected:
    void TearDown() override { EXPECT_EQ(std::setlocale(LC_ALL, nullptr), processLocale_); }

private:
    // Copied when the fixture is built, before the test body runs, because a later setlocale call
    // may overwrite the text it returned. Passing nullptr only asks for the name and changes
    // nothing.
    std::string processLocale_ = std::setlocale(LC_ALL, nullptr);
};

TEST_F(AnsiConversion, AsciiCodesetReplacesWhatItLacks)
{
    // LC_ALL outranks LC_CTYPE and LANG, so those settings on the machine do not affect the
    // result. The object has to live until the last conversion.
    const velquor::test::ScopedEnv locale("LC_ALL", "C");
    const struct
    {
        const char* name;
        std::string utf8;
        std::string ansi;
    } cases[] = {
        {"empty", "", ""},
        {"plain", "abc 123", "abc 123"},
        {"accent", "caf\xC3\xA9", "caf?"},
        {"emoji is one character",
         "a\xF0\x9F\x98\x80"
         "b",
         "a?b"},
        {"malformed byte",
         "a\xFF"
         "b",
         "a?b"},
        {"truncated at the end", "a\xE2\x82", "a?"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A replaced character costs one question mark, not one per byte: the four bytes of the
        // emoji become a single ?, and so do the two bytes of the cut-off sequence.
        EXPECT_EQ(velquor::utf8_to_ansi(c.utf8), c.ansi);
    }
    EXPECT_EQ(velquor::ansi_to_utf8("abc"), "abc");
    // In this direction nothing is replaced; one byte outside the codeset empties the whole
    // result.
    EXPECT_EQ(velquor::ansi_to_utf8("caf\xE9"), ""); // not ASCII
}

TEST_F(AnsiConversion, Utf8CodesetPassesTextThrough)
{
    const velquor::test::ScopedEnv locale("LC_ALL", "C.UTF-8");
    const std::string text = "caf\xC3\xA9 \xF0\x9F\x98\x80";
    EXPECT_EQ(velquor::utf8_to_ansi(text), text);
    EXPECT_EQ(velquor::ansi_to_utf8(text), text);
    EXPECT_EQ(velquor::ansi_to_utf8("a\xFF"), "");
}

} // namespace
