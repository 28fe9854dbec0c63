/*
 * Runs the regex helpers on short texts and pins their results for matches, misses and broken
 * patterns. The searches differ in what they return: one group's text, a pair of iterators into
 * the text, the groups of the first match, or the groups of every match. A miss is an ordinary
 * empty result, while a pattern that does not compile throws from every helper.
 */
#include "velquor/ZqRegex.h"

#include <string>
#include <vector>

#include <boost/regex/pattern_except.hpp>
#include <gtest/gtest.h>

namespace
{

TEST(SearchRegex, GroupOfFirstMatch)
{
    // An empty string is ambiguous: it stands for no match, a group number out of range, a group
    // that took no part and a group that matched nothing. Matching works on bytes, so [^;]+ takes
    // both bytes of each accented letter.
    const struct
    {
        const char* name;
        std::string text;
        std::string pattern;
        int group;
        std::string expected;
    } cases[] = {
        {"group 0 is the whole match", "id=42; id=7", "id=(\\d+)", 0, "id=42"},
        {"first group of first match", "id=42; id=7", "id=(\\d+)", 1, "42"},
        {"group past the pattern's groups", "id=42", "id=(\\d+)", 2, ""},
        {"negative group", "id=42", "id=(\\d+)", -1, ""},
        {"no match", "nothing", "id=(\\d+)", 1, ""},
        {"optional group that did not take part", "ab", "a(x)?b", 1, ""},
        {"group that matched empty", "ab", "a(x*)b", 1, ""},
        {"case-sensitive", "ID=42", "id=(\\d+)", 1, ""},
        {"case switched off by the pattern", "ID=42", "(?i)id=(\\d+)", 1, "42"},
        {"UTF-8 byte by byte", "n=\xC3\xA9t\xC3\xA9;", "n=([^;]+)", 1, "\xC3\xA9t\xC3\xA9"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(velquor::SearchRegex(c.text, c.pattern, c.group), c.expected);
    }
}

TEST(SearchRegex, RangeIntoTheText)
{
    // The text is a named string because the returned iterators point into it and are valid only
    // as long as it lives.
    const std::string text = "key: value";
    const velquor::StringRange hit = velquor::SearchRegexGetRange(text, ":\\s*(\\w+)", 1);
    // The match begins at the colon, index 3, but the group begins at v, index 5.
    EXPECT_EQ(hit.first - text.begin(), 5);
    EXPECT_EQ(hit.second, text.end());

    // A pattern that is not found and a group the pattern does not have both give the same range,
    // with both ends at the end of the text.
    for (const auto& miss : {velquor::SearchRegexGetRange(text, "nope(\\w)", 1),
                             velquor::SearchRegexGetRange(text, "(\\w+)", 2)})
    {
        EXPECT_EQ(miss.first, text.end());
        EXPECT_EQ(miss.second, text.end());
    }
}

// The lists hold the groups without the whole match. A pattern without groups therefore gives an
// empty list from SearchRegexEx even when it matches, whereas SearchRegexGroups still shows the
// number of matches: three empty lists for "aaa". With (x*) on "ab" the matches lie at positions
// 0, 1 and 2.
TEST(SearchRegex, GroupsOfFirstAndEveryMatch)
{
    using Groups = std::vector<std::string>;
    EXPECT_EQ(velquor::SearchRegexEx("a=1 b=2", "(\\w)=(\\d)"), (Groups{"a", "1"}));
    EXPECT_EQ(velquor::SearchRegexEx("ab", "a(x)?(b)"), (Groups{"", "b"}));
    EXPECT_EQ(velquor::SearchRegexEx("a=1", "\\w=\\d"), Groups{});
    EXPECT_EQ(velquor::SearchRegexEx("none", "(\\d)"), Groups{});

    EXPECT_EQ(velquor::SearchRegexGroups("x1 y2 z3", "(\\d)"), (std::vector<Groups>{{"1"}, {"2"}, {"3"}}));
    EXPECT_EQ(velquor::SearchRegexGroups("aaa", "a"), (std::vector<Groups>{{}, {}, {}}));
    EXPECT_TRUE(velquor::SearchRegexGroups("none", "(\\d)").empty());
    // An empty match is not repeated at the same position.
    EXPECT_EQ(velquor::SearchRegexGroups("ab", "(x*)").size(), 3u);
}

TEST(ReplaceRegex, AllOrFirst)
{
    EXPECT_EQ(velquor::ReplaceRegex("a1b22c", "(\\d+)", "<$1>"), "a<1>b<22>c");
    // $& stands for the whole match, and 22 is left alone because only the first match is
    // replaced.
    EXPECT_EQ(velquor::ReplaceRegexFirst("a1b22c", "(\\d+)", "<$&>"), "a<1>b22c");
    EXPECT_EQ(velquor::ReplaceRegex("abc", "x", "y"), "abc");
}

TEST(MatchRegex, WholeTextOnly)
{
    EXPECT_TRUE(velquor::MatchRegex("12345", "\\d+"));
    // The digits at the front are not enough; the pattern has to cover the text to its end without
    // needing anchors.
    EXPECT_FALSE(velquor::MatchRegex("12345x", "\\d+"));
    EXPECT_FALSE(velquor::MatchRegex("ABC", "abc"));
}

TEST(Regex, BadPatternThrowsEverywhere)
{
    // Both the group and the character set are left open, so compiling fails whatever the text is.
    const std::string bad = "([";
    EXPECT_THROW(velquor::SearchRegex("x", bad, 0), boost::regex_error);
    EXPECT_THROW(velquor::SearchRegexGetRange("x", bad, 0), boost::regex_error);
    EXPECT_THROW(velquor::SearchRegexEx("x", bad), boost::regex_error);
    EXPECT_THROW(velquor::SearchRegexGroups("x", bad), boost::regex_error);
    EXPECT_THROW(velquor::ReplaceRegex("x", bad, ""), boost::regex_error);
    EXPECT_THROW(velquor::ReplaceRegexFirst("x", bad, ""), boost::regex_error);
    EXPECT_THROW(velquor::MatchRegex("x", bad), boost::regex_error);
}

} // namespace
