// Tokens, words and n-grams of the classifiers' text handling, in the
// classic byte classes whatever the process locale.

#include <algorithm>
#include <clocale>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <velquor/classifier/TextWorker.h>

namespace velquor
{
namespace instagramml
{
namespace
{

using Tokens = std::vector<std::string>;

// One row of the table: a text and the tokens each kind must yield. The rows are
// aggregate-initialized, so the member order here decides which list belongs to which kind.
struct SplitCase
{
    const char* text;
    Tokens words, emoji, punctuation, digits, spaces;
};

const SplitCase kSplitCases[] = {
    {"Hello, World! I'm OK 2day",
     {"hello", "world", "ok", "day"},
     {},
     {",", "!", "'"},
     {"2"},
     {" ", " ", " ", " "}},
    {"a1!", {}, {}, {"!"}, {"1"}, {}},
    {"", {}, {}, {}, {}, {}},
    // Cyrillic letters are no ASCII letters: no words, no punctuation.
    {"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xD0\xBC\xD0\xB8\xD1\x80", {}, {}, {}, {}, {" "}},
    {"caf\xC3\xA9s", {"caf"}, {}, {}, {}, {}},
    {"\tA\r\nBB\v\f", {"bb"}, {}, {}, {}, {"\t", "\r", "\n", "\v", "\f"}},
    {"I\xE2\x9D\xA4NY \xF0\x9F\x98\x80\xF0\x9F\x98\x80",
     {"ny"},
     {"\xE2\x9D\xA4", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
     {},
     {},
     {" "}},
    {"#tag @User_1 x.y", {"tag", "user"}, {}, {"#", "@", "_", "."}, {"1"}, {" ", " "}},
    {"  LOUD   words  ", {"loud", "words"}, {}, {}, {}, {" ", " ", " ", " ", " ", " ", " "}},
    // Broken UTF-8 splits words and is nothing itself.
    {"ab\xFF\xC3"
     "cd\x80",
     {"ab", "cd"},
     {},
     {},
     {},
     {}},
};

// All five kinds must be in the map even when a kind has no tokens, as for the empty text. The
// size is asserted first because at() throws on an absent key.
TEST(ClassifierTokens, SplitStringKeepsEveryKindInTextOrder)
{
    const TextWorker worker;
    for (const SplitCase& c : kSplitCases)
    {
        const TokenMap tokens = worker.SplitString(c.text);
        ASSERT_EQ(5u, tokens.size()) << c.text;
        EXPECT_EQ(c.words, tokens.at(Type::Words)) << c.text;
        EXPECT_EQ(c.emoji, tokens.at(Type::Emoji)) << c.text;
        EXPECT_EQ(c.punctuation, tokens.at(Type::Punctuation)) << c.text;
        EXPECT_EQ(c.digits, tokens.at(Type::Digits)) << c.text;
        EXPECT_EQ(c.spaces, tokens.at(Type::Spaces)) << c.text;
    }
}

// No texts at all give an empty map, not five empty lists, whereas an empty text among others adds
// nothing. The two blanks come from the first and the third text.
TEST(ClassifierTokens, SeveralTextsAppendTextAfterText)
{
    const TextWorker worker;
    EXPECT_TRUE(worker.SplitStrings({}).empty());
    const TokenMap both = worker.SplitStrings({"one, two", "", "three 3"});
    ASSERT_EQ(5u, both.size());
    EXPECT_EQ((Tokens{"one", "two", "three"}), both.at(Type::Words));
    EXPECT_EQ((Tokens{","}), both.at(Type::Punctuation));
    EXPECT_EQ((Tokens{"3"}), both.at(Type::Digits));
    EXPECT_EQ((Tokens{" ", " "}), both.at(Type::Spaces));
}

// Grams are built from the finished words, so the single letters of "a b cc dd" are gone before
// pairing and only "cc dd" is left. Three words give 3 - 2 + 1 = 2 pairs. Too few words, or n = 0,
// give an empty list under Words, and the key itself stays.
TEST(ClassifierTokens, WordNGrams)
{
    const TextWorker worker;
    const struct
    {
        const char* text;
        int n;
        Tokens grams;
    } cases[] = {
        {"one two three", 2, {"one two", "two three"}},
        {"one", 2, {}},
        {"One, two", 2, {"one two"}},
        {"a b cc dd", 2, {"cc dd"}},
        {"one two three", 3, {"one two three"}},
        {"one two three", 1, {"one", "two", "three"}},
        {"one two", 0, {}},
        {"", 2, {}},
    };
    for (const auto& c : cases)
    {
        const TokenMap grams = worker.SplitStringOnNGrams(c.text, c.n);
        ASSERT_EQ(1u, grams.size());
        EXPECT_EQ(c.grams, grams.at(Type::Words)) << c.text << " n=" << c.n;
    }
    // Pairs never cross from one text into the next.
    const TokenMap pairs = worker.SplitStringsOnNGrams({"aa bb", "cc dd"}, 2);
    EXPECT_EQ((Tokens{"aa bb", "cc dd"}), pairs.at(Type::Words));
    EXPECT_EQ((Tokens{}), worker.SplitStringsOnNGrams({}, 2).at(Type::Words));
}

// Taking out "#sun" before "#sunset" would leave "set" behind. Once something was removed, a text
// with nothing but blanks left becomes "" and not a single blank, as the row with two emoji shows.
TEST(ClassifierTokens, CleanTextLongestNameFirstAndBlankRuns)
{
    const TextWorker worker;
    const std::pair<std::string, std::string> cases[] = {
        {"#sunset #sun day", " day"},
        // Without a find the blank runs stay; with one they collapse.
        {"a  b  #x", "a b "},
        {"@ann_a @ann x", " x"},
        {"#\xD0\xBC\xD0\xBE\xD1\x80\xD0\xB5 sea", " sea"},
        {"\xF0\x9F\x98\x80 #a @b \xE2\x9D\xA4", ""},
        {"\xFF\xFE #x", "\xFF\xFE "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.second, worker.CleanText(c.first)) << c.first;
    // A long blank run collapses in one pass.
    const std::string blanks(200000, ' ');
    EXPECT_TRUE(blanks == worker.CleanText(blanks)); // not printed: 200,000 blanks
    // The blank before y joins the 200,000 in front of the removed tag, and all of them shrink to
    // one.
    EXPECT_EQ(" y", worker.CleanText(blanks + "#x y"));
    EXPECT_EQ("", worker.CleanText(blanks + "#x" + blanks));
}

// Under a German locale isalpha and isspace take more bytes, and strtod
// wants a decimal comma: the tokens must not change.
TEST(ClassifierTokens, ByteClassesIgnoreTheProcessLocale)
{
    const TextWorker worker;
    // The literal is split before the e because a hex escape takes every hex digit that follows:
    // \x9Fe would be read as one escape.
    const std::string text = "Gr\xC3\xBC\xC3\x9F"
                             "e aus K\xC3\xB6ln, 3\xC2\xA0x\xA0yz";
    const TokenMap before = worker.SplitString(text);
    // A null argument only queries the locale. The result is copied because a later setlocale call
    // may overwrite the string it points to.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    // A failed setlocale changes nothing, so the skip has no locale to restore.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8") && !std::setlocale(LC_ALL, "de_DE.ISO-8859-1"))
        GTEST_SKIP() << "no German locale";
    const TokenMap after = worker.SplitString(text);
    // Restored before the comparisons, so that later tests in this process run under the old
    // locale.
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(before, after);
    EXPECT_EQ((Tokens{"gr", "aus", "ln", "yz"}), after.at(Type::Words));
}

} // namespace
} // namespace instagramml
} // namespace velquor
