// Finding JSON after a pattern in a page, against the wide form it replaced
// (the whole page as UTF-16, searched with a wide regex): the same object or
// the same nothing for every page and pattern of the table, nested or not.

#include <string>
#include <vector>

#include <boost/regex.hpp>
#include <gtest/gtest.h>

#include <velquor/ZqString.h>
#include <velquor/ZqStringUtils.h>

using namespace std::string_literals;

namespace
{

std::string wideExtract(const std::string& text, const std::string& pattern)
{
    // An ill-formed text comes back from the conversion empty, so a broken page is searched as an
    // empty one and yields no object.
    const std::wstring wide = velquor::utf8_to_utf16(text);
    const boost::wregex re(velquor::utf8_to_utf16(pattern));
    boost::wsmatch m;
    // A match that ends at the very end leaves nothing to scan. This also covers the empty wide
    // text, where even the empty pattern matches only at the end.
    if (!boost::regex_search(wide, m, re) || m[0].second == wide.end())
        return std::string();
    // Both stay npos until the object's outer braces are met, so a page cut off inside an object
    // is told apart from a complete one.
    std::size_t start = std::wstring::npos, end = std::wstring::npos;
    int depth = 0;
    bool inString = false;
    // Scanning starts right behind the match and skips whatever precedes the first brace. Quotes
    // are counted from there too: if the pattern ended inside a string, that string's closing
    // quote is taken as an opening one.
    for (auto i = static_cast<std::size_t>(m[0].second - wide.begin());
         i < wide.size() && end == std::wstring::npos; ++i)
    {
        const wchar_t c = wide[i];
        // The character after a backslash is passed over, so an escaped quote does not end the
        // string. A backslash in last place moves i past the end, which the loop condition
        // catches.
        if (c == L'\\')
            ++i;
        else if (c == L'"')
            inString = !inString;
        else if (!inString && c == L'{' && depth++ == 0)
            start = i;
        else if (!inString && c == L'}' && depth-- == 1)
            end = i + 1;
    }
    // For {"a":{"b":"}"}} the depth goes 1, 2, ignores the quoted brace, then 1 and 0, and end
    // lands behind the second outer brace. A page that stops earlier leaves end unset and gives an
    // empty string.
    if (start == std::wstring::npos || end == std::wstring::npos)
        return std::string();
    return velquor::utf16_to_utf8(wide.substr(start, end - start));
}

const std::vector<std::string>& pages()
{
    // The s suffix on the row with a NUL keeps the bytes behind it, which a plain literal would
    // lose. Some literals are split because a hex escape would otherwise swallow a following
    // letter such as c or b.
    static const std::vector<std::string> made = {
        "",
        "{}",
        "\"user\":",
        "\"user\":{",
        "\"user\" : {\"a\":1}",
        "\"user\":{\"a\":{\"b\":\"}\"}} tail",
        "\"user\":{\"a\":\"\\\"}\"} x",
        "\"user\":{\"a\":\"\\",
        "<p>ünïcödé</p>\"user\":{\"name\":\"Zoë 用户 \xF0\x9F\x98\x80\"}",
        "\"user\"\xC2\xA0:{\"nbsp\":1} \"user\":{\"plain\":1}",
        "\"user\"\xE3\x80\x80:{\"ideographic\":1}",
        "\"user\"\xC2\x85:{\"nel\":1}",
        "\"us\xC3\xA9r\":{\"e\":1} \"user\":{\"u\":1}",
        "\"user\":{\"a\":\"\\\xF0\x9F\x98\x80}\"}",
        "\"user\":{\"a\":1} broken \xC3",
        "\xFF\"user\":{\"a\":1}",
        "\"user\":{\"a\":\"\xED\xA0\x80\"}",
        "\"user\":{\"a\":\"\xC0\xAF\"}",
        "\"user\":{\"nul\":\"a\0b\"}"s,
        "window._sharedData = "
        "{\"entry_data\":{\"graphql\":{\"user\":{\"id\":\"1\",\"edge\":{\"user\":{\"id\":\"2\"}}}}}};",
        "\"graphql\":{\"other\":{}} \"user\":{\"outside\":1}",
        "\"graphql\":{\"x\":\"\xC3\xA9\",\"user\":{\"é\":\"\\u00e9\"}}",
        "\"graphql\":{\"user\":{\"a\":1}",
        "\"graphql\":{\"user\":  {\"a\":[1,{\"b\":2}]}}",
        "ab\xC3\xA9"
        "cd {\"x\":1}",
        "a\xC3\xA9\xC3\xA9"
        "b {\"y\":1}",
        "word_é {\"w\":1} word_e {\"e\":1}",
    };
    return made;
}

const std::vector<std::string>& patterns()
{
    // Patterns that count characters, as a.b does, show whether a multi-byte character is matched
    // as one unit. The empty pattern matches at the start, so the scan covers the whole page.
    static const std::vector<std::string> made = {
        "\"user\"\\s*:",
        "\"graphql\"\\s*:",
        "window\\._sharedData\\s*=",
        "\"user\":",
        "a.b", // one character in UTF-16, one byte in UTF-8
        "a[^x]{2}b",
        "ab\\S\\S?cd",
        "\\w+_\\w\\b",
        "(?i)\"USER\"\\s*:",
        "\"us\xC3\xA9r\"\\s*:", // not ASCII
        "\\x{e9}",
        "^\"user\"",
        "\\d",
        "",
    };
    return made;
}

} // namespace

TEST(PageJson, SameObjectAsTheWideSearch)
{
    for (const std::string& page : pages())
        for (const std::string& pattern : patterns())
        {
            SCOPED_TRACE("page \"" + page + "\", pattern \"" + pattern + "\"");
            EXPECT_EQ(wideExtract(page, pattern), velquor::extractJsonAfterRegex(page, pattern));
        }
}

TEST(PageJson, NestedSearchEqualsSearchingTheFoundObject)
{
    const std::vector<std::vector<std::string>> chains = {
        {"\"graphql\"\\s*:", "\"user\"\\s*:"},
        {"window\\._sharedData\\s*=", "\"graphql\"\\s*:", "\"user\"\\s*:"},
        {"\"user\"\\s*:", "\"user\"\\s*:"},
        {"\"graphql\"\\s*:", "a.b"},
        {"\"graphql\"\\s*:", "^\"user\""},
        {"\"user\"\\s*:"},
    };
    for (const std::string& page : pages())
        for (const std::vector<std::string>& chain : chains)
        {
            SCOPED_TRACE("page \"" + page + "\", first pattern \"" + chain.front() + "\"");
            // Each found object becomes the text for the next pattern. Once a step finds nothing
            // the text is empty and stays empty. The chain with ^"user" therefore expects nothing,
            // since a found object begins with a brace.
            std::string expected = page;
            for (const std::string& pattern : chain)
                expected = wideExtract(expected, pattern);
            EXPECT_EQ(expected, velquor::extractNestedJsonAfterRegex(page, chain));
        }
    // With no patterns the result is empty, not the whole page.
    EXPECT_EQ("", velquor::extractNestedJsonAfterRegex("{\"a\":1}", {}));
}

TEST(PageJson, BadPatternThrowsOnBothPaths)
{
    // The unclosed parenthesis must be reported for a valid page and, below, for one starting with
    // a byte that UTF-8 does not allow.
    EXPECT_THROW(velquor::extractJsonAfterRegex("\"user\":{}", "(\"user\""), boost::regex_error);
    EXPECT_THROW(velquor::extractJsonAfterRegex("\xFF\"user\":{}", "(\"user\""), boost::regex_error);
}

// The check that picks the byte search accepts exactly what the strict
// decoder reads.
TEST(PageJson, ValidUtf8AsTheStrictDecoderSees)
{
    // The extra texts sit on the borders of UTF-8: U+10FFFF and the value after it, the shortest
    // forms of two, three and four bytes beside overlong ones, and sequences cut off or completed
    // after seven or eight ASCII bytes.
    std::vector<std::string> texts = pages();
    for (const char* extra :
         {"\xF4\x8F\xBF\xBF", "\xF4\x90\x80\x80", "\xE0\x9F\xBF", "\xE0\xA0\x80", "\xC2\x80", "\xC1\xBF",
          "\xF0\x8F\xBF\xBF", "\xF0\x90\x80\x80", "\x80", "\xF5\x80\x80\x80", "12345678\xC3",
          "12345678\xC3\xA9", "1234567\xC3\xA9", "\xEF\xBB\xBF{}"})
        texts.emplace_back(extra);
    for (const std::string& text : texts)
    {
        SCOPED_TRACE("text \"" + text + "\"");
        // An empty text is valid but also converts to nothing, so it is let through separately.
        // For the others an empty conversion means the decoder refused them.
        EXPECT_EQ(text.empty() || !velquor::utf8_to_utf16(text).empty(), velquor::isValidUtf8(text));
    }
}
