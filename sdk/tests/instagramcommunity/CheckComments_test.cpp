/*
 * Tests the formatting and the checking of captions in two ways. Tables give a text and the exact
 * bytes or rule numbers expected for it. Other tests run the product's rewrite, repeat scan and
 * tag scans beside slower reference versions built on Boost.Regex, over random texts from fixed
 * seeds, and require the same result. Those texts are wide strings with one UTF-16 unit in each
 * element, so an emoji takes two elements, and the limits count such units, not bytes or visible
 * characters.
 */
#include "velquor/instagramcommunity/scheduling/CheckComments.h"

#include <iterator>
#include <random>

#include <gtest/gtest.h>

#include "scheduling/details/TextRules.h"
#include "velquor/ZqString.h"
#include "velquor/instagramcommunity/common/ErrorCategories.h"

namespace velquor
{
namespace instagramcommunity
{
namespace
{

const std::string B = "\xE2\xA0\x80";    // U+2800, the visible blank
const std::string NBSP = "\xC2\xA0";     // U+00A0
const std::string IDEO = "\xE3\x80\x80"; // U+3000

std::string repeat(const std::string& unit, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += unit;
    return out;
}

// Joins the error values with commas, so a table can state the whole set as text; no errors give
// "". The set sorts errors of one category by value, so the order is rising, as in "1,2,3,5".
std::string codes(const std::set<boost::system::error_code>& errors)
{
    std::string out;
    for (const auto& e : errors)
    {
        // Values alone could belong to another category. Categories are compared by address, since
        // each is a single object.
        EXPECT_EQ(&getPostTextErrorCategory(), &e.category());
        out += (out.empty() ? "" : ",") + std::to_string(e.value());
    }
    return out;
}

TEST(CheckCommentsFormat, Examples)
{
    struct Case
    {
        std::string text;
        std::string expected;
    };
    // Space runs at a line start or between letters are halved, rounding down: two or three give
    // one blank, four give two. A lone space stays between letters but becomes a blank at a line
    // start. Each tab gives two blanks. Space at a line end goes, and an empty line gets one
    // blank, so "\n\n", which is three empty lines, gives three.
    const Case cases[] = {
        {"Hello   \nworld  ", "Hello\nworld"},
        {"a\n\nb", "a\n" + B + "\nb"},
        {"a\n   \nb", "a\n" + B + "\nb"},
        {"a\n \t \nb", "a\n" + B + "\nb"},
        {"  indented", B + "indented"},
        {"   x", B + "x"},
        {"    x", B + B + "x"},
        {"a b", "a b"},
        {"a    b", "a" + B + B + "b"},
        {"a   b", "a" + B + "b"},
        {"a\tb", "a" + B + B + "b"},
        {"\t\tx", B + B + B + B + "x"},
        {"a\t\nb", "a\nb"},
        {"a  \n  b", "a\n" + B + "b"},
        {"", B},
        {"\n\n", B + "\n" + B + "\n" + B},
        // X and | are letters like any other.
        {"TAX", "TAX"},
        {"MAX|", "MAX|"},
        {"BOX is", "BOX is"},
        {"X-ray", "X-ray"},
        {"XX  XX\nX", "XX" + B + "XX\nX"},
        // Unicode white space at the end goes; U+2800 is not white space.
        {"a" + IDEO, "a"},
        {"a" + NBSP + "\n", "a"},
        {"a" + B, "a" + B},
        {IDEO + IDEO + "x", IDEO + IDEO + "x"},
        {"\xD0\xBF\xD1\x80\xD0\xB8    \xD0\xB2", "\xD0\xBF\xD1\x80\xD0\xB8" + B + B + "\xD0\xB2"},
        {"\xF0\x9F\x98\x80  \xF0\x9F\x98\x80", "\xF0\x9F\x98\x80" + B + "\xF0\x9F\x98\x80"},
        // A text of white space alone ends in none either, a vertical tab or a
        // no-break space in it included (the malformed byte is dropped first).
        {"\x0B\xA0  ", B},
        {"\x0B  ", B},
        {NBSP + " ", B},
        {"\n\x0B ", B + "\n" + B},
        {"a\n" + IDEO + " ", "a"},
    };
    for (const Case& c : cases)
    {
        // Quoted, so that spaces at either end show in a failure message.
        SCOPED_TRACE("'" + c.text + "'");
        EXPECT_EQ(c.expected, CheckComments::format(c.text));
    }
}

TEST(CheckCommentsValidate, Rules)
{
    // Exactly at the limit of 30, with a space after each, so that a row adds one more tag to pass
    // it. The mentions below stand at their limit of 5 in the same way.
    std::string tags30;
    for (int i = 0; i < 30; ++i)
        tags30 += "#t" + std::to_string(i) + " ";
    std::string mentions5;
    for (int i = 0; i < 5; ++i)
        mentions5 += "@u" + std::to_string(i) + " ";
    std::string emoji1100; // distinct neighbours, so no repeat rule
    // Each emoji is a surrogate pair, so 1100 of them make 2200 units. i % 64 moves the second
    // half from DE00 to DE3F, so neighbours always differ.
    for (int i = 0; i < 1100; ++i)
        emoji1100 += utf16_to_utf8(std::wstring{wchar_t(0xD83D), wchar_t(0xDE00 + i % 64)});
    // One emoji is two units and so falls under the rule for pairs: 25 in a row pass and 26 fail,
    // just as with "ab".
    const std::string grin = "\xF0\x9F\x98\x81";
    // Period 4, so that the repeat rule stays out of the length rows.
    const std::string letters4 = "abcd";
    // Four letters of two bytes each: 550 repeats are 2200 letters but 4400 bytes, which would
    // fail if bytes were counted.
    const std::string cyrillic4 = "\xD1\x8F\xD0\xB1\xD0\xB2\xD0\xB3";
    struct Case
    {
        const char* name;
        std::string text;
        std::string expected;
    };
    // The expected numbers are 1 for more than 2200 units, 2 for more than 30 hashtags, 3 for more
    // than 5 mentions and 5 for a long repeat. Most limits have a row on the limit and one just
    // past it. A mention needs the text's start or white space before its "@", so "@a@b@c@d@e@f"
    // holds one and passes.
    const Case cases[] = {
        {"empty", "", ""},
        {"2200 letters", repeat(letters4, 550), ""},
        {"2201 letters", repeat(letters4, 550) + "e", "1"},
        {"2200 Cyrillic letters (4400 bytes)", repeat(cyrillic4, 550), ""},
        {"2201 Cyrillic letters", repeat(cyrillic4, 550) + "\xD1\x8F", "1"},
        {"1500 Cyrillic letters", repeat(cyrillic4, 375), ""},
        {"1100 emoji are 2200 units", emoji1100, ""},
        {"1100 emoji and a letter", emoji1100 + "a", "1"},
        {"30 hashtags", tags30, ""},
        {"31 hashtags", tags30 + "#last", "2"},
        {"##tag counts once", tags30 + "##tag", "2"},
        {"lone number signs", tags30 + "# #", ""},
        {"hashtags run into each other", tags30 + "#a#b", "2"},
        {"5 mentions", mentions5, ""},
        {"6 mentions", mentions5 + "@six", "3"},
        {"after a letter: no mention", mentions5 + "a@six", ""},
        {"right after a mention: no mention", "@a@b@c@d@e@f", ""},
        {"at a line start", mentions5 + "\n@six", "3"},
        {"after U+00A0", mentions5 + NBSP + "@six", "3"},
        {"after U+3000", mentions5 + IDEO + "@six", "3"},
        {"after U+2800: no mention", mentions5 + B + "@six", ""},
        {"50 identical letters", repeat("a", 50), ""},
        {"51 identical letters", repeat("a", 51), "5"}, // a pattern referring to the pair's group said 52
        {"50 identical letters after a pair", "xy" + repeat("a", 50), ""},
        {"'ab' 25 times", repeat("ab", 25), ""},
        {"'ab' 26 times", repeat("ab", 26), "5"},
        {"25 identical emoji", repeat(grin, 25), ""},
        {"26 identical emoji", repeat(grin, 26), "5"},
        {"51 blanks", repeat(B, 51), "5"},
        {"51 line breaks", repeat("\n", 51), "5"},
        {"long and too many hashtags", tags30 + "#x " + repeat(letters4, 550), "1,2"},
        {"everything at once", tags30 + "#x " + mentions5 + "@y " + repeat("z", 2200), "1,2,3,5"},
        {"invalid UTF-8 fails only the length rule", "\xFF" + tags30 + "#x", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected, codes(CheckComments::validate(c.text)));
        // check() must be true exactly when validate() finds nothing, so each row tests both.
        EXPECT_EQ(c.expected.empty(), CheckComments::check(c.text));
    }
}

// A hostile 100 KB caption: every call ends, and nothing is thrown.
TEST(CheckCommentsValidate, LongTextsTerminate)
{
    // Long runs and near misses, where a backtracking search may cost most. The last two rows stop
    // right at the repeat limit, 25 pairs or 50 letters, and start again 2000 times, so no repeat
    // is ever found early.
    const std::string texts[] = {
        "a" + std::string(100000, ' ') + "b",
        std::string(100000, '\t') + "x",
        repeat("a\t", 50000),
        repeat("a  ", 33000),
        repeat("\n", 100000),
        repeat("ab", 50000),
        repeat("#t@u ", 20000),
        repeat(repeat("ab", 25) + "c", 2000),
        repeat(repeat("a", 50) + "b", 2000),
    };
    for (const std::string& text : texts)
    {
        SCOPED_TRACE(text.substr(0, 12));
        std::string formatted;
        EXPECT_NO_THROW(formatted = CheckComments::format(text));
        // Even a text of line breaks alone gives blanks, so an empty result would mean that the
        // text was lost.
        EXPECT_FALSE(formatted.empty());
        EXPECT_NO_THROW(CheckComments::validate(text));
        // The formatted text can be longer than its source: 100000 tabs become 200000 blanks of
        // three bytes each.
        EXPECT_NO_THROW(CheckComments::validate(formatted));
    }
}

// The rewrite as the rule says it: replace in place, search again from the
// start of the replacement as if the text began there.
std::wstring replaceInPlace(std::wstring text, const boost::wregex& pattern,
                            details::ReplaceSettings settings, const std::wstring& replacement)
{
    // The search starts at an iterator and is not told that anything precedes it. "^" therefore
    // matches at pos, and a lookbehind sees nothing before it, which is what "as if the text began
    // there" means.
    std::size_t pos = 0;
    for (;;)
    {
        boost::match_results<std::wstring::const_iterator> match;
        // Gives const iterators, the kind that match_results is declared with; begin() of the
        // non-const text would return another type.
        const std::wstring& view = text;
        if (!boost::regex_search(view.begin() + static_cast<std::ptrdiff_t>(pos), view.end(), match, pattern))
            break;
        // Turns the match into an index in the whole text. This and the length must be taken
        // before the replace below, which invalidates the iterators in match.
        const std::size_t start =
            pos +
            static_cast<std::size_t>(match[0].first - (view.begin() + static_cast<std::ptrdiff_t>(pos)));
        const std::size_t length = static_cast<std::size_t>(match[0].length());
        // How many copies go in: one for Once, none for Remove, one for each unit for
        // PerCharacter. HalfLength rounds down but keeps a single unit, so lengths 1, 2, 3 and 5
        // give 1, 1, 1 and 2.
        std::size_t count = settings.mode == details::ReplaceSettings::Once ? 1
                            : settings.mode == details::ReplaceSettings::HalfLength
                                ? (length <= 1 ? length : length / 2)
                            : settings.mode == details::ReplaceSettings::PerCharacter ? length
                                                                                      : 0;
        std::wstring put;
        for (std::size_t i = 0; i < count; ++i)
            put += replacement;
        text.replace(start, length, put);
        // An empty match replaced by nothing leaves the text as it was and would be found again
        // for ever.
        if (put.empty() && length == 0)
            break;
        // Continues at the start of the replacement, not after it. The loop ends because no pass
        // below puts in anything that its own pattern takes; a new pass has to keep to that.
        pos = start;
    }
    return text;
}

TEST(CheckCommentsFormat, RewriteAgreesWithReplacingInPlace)
{
    using details::ReplaceSettings;
    const std::wstring blank(1, wchar_t(0x2800));
    struct Pass
    {
        const wchar_t* pattern;
        ReplaceSettings settings;
        std::wstring replacement;
    };
    // The Remove rows never use their replacement, as their count is zero. The last row puts in a
    // visible sign for all white space, line breaks included.
    const Pass passes[] = {
        {L"(?<=\\S)[ \\t]+(?m)$", {ReplaceSettings::Remove}, blank},
        {L"(?<=\\S)[\\s]+\\Z", {ReplaceSettings::Remove}, blank},
        {L"^[\\t\\x{0B} \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{202F}\\x{205F}\\x{3000}]+\\z",
         {ReplaceSettings::Once},
         blank},
        {L"^[ \\t]*$", {ReplaceSettings::Once}, blank},
        {L"((?m)^[ ]+|(?<=\\S)[ ]{2,})(?=\\S)", {ReplaceSettings::HalfLength}, blank},
        {L"((?<=\\S)|(?m)^)\\t+(?=\\S)", {ReplaceSettings::PerCharacter}, blank + blank},
        {L"\\s+", {ReplaceSettings::PerCharacter}, L"-"},
    };
    // The space is listed twice, so it is drawn twice as often and runs of it are more common.
    const wchar_t alphabet[] = {L' ', L' ', L'\t', L'\n', L'a', L'X', 0xA0, 0x3000, 0x2800, L'\r', 0x0B};
    std::mt19937 random(3);
    std::uniform_int_distribution<int> length(0, 24);
    // The upper bound of the distribution is included, hence the minus one to stay inside the
    // array.
    std::uniform_int_distribution<int> letter(0, sizeof alphabet / sizeof alphabet[0] - 1);
    for (const Pass& pass : passes)
    {
        const boost::wregex pattern = details::compilePattern(pass.pattern);
        for (int i = 0; i < 3000; ++i)
        {
            std::wstring text;
            for (int n = length(random); n > 0; --n)
                text += alphabet[letter(random)];
            // Stops at the first difference; the pattern and the text in the message are enough to
            // repeat it.
            ASSERT_EQ(replaceInPlace(text, pattern, pass.settings, pass.replacement),
                      details::searchRegexAndReplace(text, pattern, pass.settings, pass.replacement))
                << "pattern " << wstring_to_utf8(pass.pattern) << " text '" << wstring_to_utf8(text) << "'";
        }
    }
}

TEST(CheckCommentsValidate, RepeatScanAgreesWithThePattern)
{
    // One pair and at least 25 more make 26, one unit and at least 50 more make 51. So 51 equal
    // letters are caught by the second half, while 50 are only 25 pairs and pass both.
    const boost::wregex pattern(L"(.{2}?)\\1{25,}|(.)\\2{50,}");
    std::mt19937 random(5);
    std::uniform_int_distribution<int> pieces(1, 6);
    // Up to 60 repeats reaches past both limits, 26 for pairs and 51 for single units, and also
    // leaves many texts below them.
    std::uniform_int_distribution<int> times(1, 60);
    // Units of three are there for the negative side: "aab" repeated is no repeat of one or two
    // units, however long it gets.
    std::uniform_int_distribution<int> unitLength(1, 3);
    // Line breaks and a surrogate half too: the product scans units, and
    // "." in the pattern takes any of them.
    const wchar_t units[] = {L'a', L'b', L'\n', wchar_t(0xD83D)};
    std::uniform_int_distribution<int> letter(0, 3);
    for (int i = 0; i < 5000; ++i)
    {
        std::wstring text;
        for (int p = pieces(random); p > 0; --p)
        {
            std::wstring unit;
            for (int n = unitLength(random); n > 0; --n)
                unit += units[letter(random)];
            for (int t = times(random); t > 0; --t)
                text += unit;
        }
        ASSERT_EQ(boost::regex_search(text, pattern), details::hasLongRepeat(text)) << wstring_to_utf8(text);
    }
}

// Counts matches from left to right without overlap. What one match has consumed is not available
// to the next, and the hand-written scans must agree with that.
std::size_t regexCount(const std::wstring& text, const boost::wregex& pattern)
{
    return static_cast<std::size_t>(
        std::distance(boost::wsregex_iterator(text.begin(), text.end(), pattern), boost::wsregex_iterator()));
}

// The hashtag and mention scans against Boost running the rules' patterns:
// named edges first, then random texts over the units that matter.
TEST(CheckCommentsValidate, TagScansAgreeWithThePatterns)
{
    // A tag needs at least one unit after its sign, so a lone "#" counts nothing and "##a" counts
    // once. A further "#" ends the tag and starts the next: "#a#b#c" is three.
    const boost::wregex hashtags = details::compilePattern(L"#([^ \\f\\n\\r\\t\\v#@]+)");
    // The white space before "@" is part of the match, but the name excludes only the ASCII kinds.
    // In "@a@b @c" the second sign follows a letter and is passed over, which leaves two mentions.
    const boost::wregex mentions = details::compilePattern(L"(?:\\s|^)@([^ \\f\\n\\r\\t\\v#@]+)");
    const std::wstring edges[] = {
        L"",
        L"#",
        L"@",
        L"#a",
        L"@a",
        L"a#b",
        L"a@b",
        L"##a",
        L"@@a",
        L"#a#b#c",
        L"@a@b @c",
        L"#a@b #c",
        L"#\va #\fb",
        L"@a\u00A0@b", // the blank went into the first mention
        L"@a\u2028@b", // a line separator there: "^" still matches
        L"@a\x85"
        L"@b @c",
        L"x\u3000@a\u2800@b\u1680@c",
        L"\r\n@a\r@b\f@c\v@d",
        L"#\xD83D"
        L"\xDE00 @\xD83D"
        L"\xDE00", // emoji
        L"#\xD83D @\xDE00 #\xDC00"
        L"\xD800", // broken surrogates
        L"\u0423\u0442\u0440\u043E #\u0433\u0430\u0432\u0430\u043D\u044C @\u0430\u043D\u043D\u0430",
        std::wstring(L"#") + wchar_t(0) + L"@" + wchar_t(0) + L" @" + wchar_t(0),
        L"trailing # and @",
    };
    // EXPECT here, so that each named text is reported; the random part below stops at its first
    // difference.
    for (const std::wstring& text : edges)
    {
        SCOPED_TRACE(wstring_to_utf8(text));
        EXPECT_EQ(regexCount(text, hashtags), details::countHashtags(text));
        EXPECT_EQ(regexCount(text, mentions), details::countMentions(text));
    }
    // Mixes the signs, ASCII and other white space, the blank, both halves of a surrogate pair and
    // the zero unit, which must not end a scan early. "@" is listed twice to make mentions more
    // frequent.
    const wchar_t alphabet[] = {L'#', L'@', L'@',   L' ',   L'a',   L'\t',  L'\n',  L'\r',  L'\f',  L'\v',
                                0x85, 0xA0, 0x2028, 0x2029, 0x3000, 0x2800, 0x0416, 0xD83D, 0xDE00, 0};
    std::mt19937 random(7);
    std::uniform_int_distribution<int> length(0, 16);
    std::uniform_int_distribution<int> letter(0, sizeof alphabet / sizeof alphabet[0] - 1);
    // Texts of at most 16 units from so small an alphabet bring signs and white space next to each
    // other often, and a failing one stays short enough to read.
    for (int i = 0; i < 20000; ++i)
    {
        std::wstring text;
        for (int n = length(random); n > 0; --n)
            text += alphabet[letter(random)];
        ASSERT_EQ(regexCount(text, hashtags), details::countHashtags(text)) << wstring_to_utf8(text);
        ASSERT_EQ(regexCount(text, mentions), details::countMentions(text)) << wstring_to_utf8(text);
    }
}

} // namespace
} // namespace instagramcommunity
} // namespace velquor
