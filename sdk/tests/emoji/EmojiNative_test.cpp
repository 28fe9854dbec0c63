/*
 * Checks the UTF-16 emoji table, the emoji and emoticon lookups over it and the UTF-8 splitter.
 * One fixture runs its checks in child processes, because the state before Init can be observed
 * only while no table exists. The other calls Init before each test and compares the entries with
 * the raw records from the details header. Entries are identified by table index, taken from the
 * pointer on one side and from the selector-free text on the other. Hand-written cases pin down
 * single matching rules, and the last test compares Find with a reference matcher on random text.
 */
#include <velquor/emoji/EmojiNative.h>

#include <cstdlib>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "EmojiTestSupport.h"
#include "details/EmojiTables.h"

namespace
{

namespace native = velquor::Emoji::native;
namespace details = velquor::Emoji::details;
using emoji_test::indexOf;
using emoji_test::u16;
using emoji_test::utf8;

// Pointer subtraction gives the table index, which requires all entries to lie in one contiguous
// array. Null becomes -1, the value the text overload from emoji_test gives for an unknown key, so
// both results can be compared directly.
int indexOf(const native::One* one)
{
    return one ? static_cast<int>(one - native::ByIndex(0)) : -1;
}

class EmojiNative : public ::testing::Test
{
protected:
    // Runs before each test, so Init must tolerate being called again on a table that is already
    // built.
    void SetUp() override { native::Init(); }
};

// Each check runs in a fresh process, where nothing has built the table yet.
class EmojiNativeFreshProcess : public ::testing::Test
{
protected:
    // The "threadsafe" style re-executes the test binary for the child. A plain fork would inherit
    // a table built by an earlier test in the same run.
    void SetUp() override { ::testing::FLAGS_gtest_death_test_style = "threadsafe"; }
};

TEST_F(EmojiNativeFreshProcess, BeforeInitNothingIsHandedOutAndSplittingThrows)
{
    // The exit code names the step that failed: 1 for a table visible too early, 2 for a split
    // that did not throw, 3 for a wrong message, 4 for a failure after Init. Anything but 0 fails
    // the test.
    EXPECT_EXIT(
        {
            if (native::isInitialized || native::ByIndex(0) != nullptr)
                std::exit(1);
            try
            {
                native::splitEmoji("a");
                std::exit(2);
            }
            catch (const std::runtime_error& e)
            {
                if (std::string(e.what()) != "Should call Emoji::Init() before splitting")
                    std::exit(3);
            }
            native::Init();
            std::exit(native::ByIndex(0) != nullptr && native::splitEmoji("a").empty() ? 0 : 4);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(EmojiNativeFreshProcess, SectionsAndLookupsBeforeInitBuildTheTableOnceAcrossThreads)
{
    // Odd threads ask for a section and even ones search, so both entry points race to trigger the
    // first build. Each thread writes only its own slot of the presized vectors, so the test needs
    // no lock, and t is captured by value because the loop keeps changing it.
    EXPECT_EXIT(
        {
            const std::u16string thumbs = u16({0x1F44D});
            std::vector<std::vector<const native::One*>> sections(8);
            std::vector<const native::One*> found(8);
            std::vector<std::thread> threads;
            for (int t = 0; t < 8; ++t)
                threads.emplace_back(
                    [&, t]
                    {
                        if (t % 2)
                            sections[t] = native::GetSection(native::People);
                        else
                            found[t] = native::Find(thumbs.data(), thumbs.data() + thumbs.size(), nullptr);
                    });
            for (auto& t : threads)
                t.join();
            const native::One* first = native::ByIndex(0);
            for (int t = 0; t < 8; ++t)
            {
                // Comparing addresses, not texts, shows that the sections point into the table
                // that ByIndex serves, which a second build with its own storage would break.
                if (t % 2 && (sections[t].size() != static_cast<size_t>(details::kSectionSizes[0]) ||
                              sections[t][0] != first))
                    std::exit(1);
                if (t % 2 == 0 && (!found[t] || found[t]->text != thumbs))
                    std::exit(2);
            }
            std::exit(native::isInitialized ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(EmojiNative, EntriesFollowTheRecordsAndTheCatalogueRules)
{
    const int count = details::kEntryCount;
    EXPECT_EQ(native::ByIndex(-1), nullptr);
    EXPECT_EQ(native::ByIndex(count), nullptr);
    ASSERT_NE(native::ByIndex(count - 1), nullptr);
    EXPECT_EQ(native::ByIndex(0)->text, u16({0x1F600}));
    // The flags close the table, Zimbabwe last.
    const native::One* last = native::ByIndex(count - 1);
    EXPECT_EQ(last->text, u16({0x1F1FF, 0x1F1FC}));
    EXPECT_EQ(last->column, (count - 1) % 40);
    EXPECT_EQ(last->row, (count - 1) / 40);

    // Offset into kIdData, where the texts lie end to end without separators. Each entry's own
    // length moves it on, so one wrong length shifts every later comparison.
    int pool = 0;
    for (int i = 0; i < count; ++i)
    {
        SCOPED_TRACE(i);
        const native::One* one = native::ByIndex(i);
        ASSERT_EQ(indexOf(one), i);
        EXPECT_EQ(one->text, std::u16string(details::kIdData + pool, one->text.size()));
        pool += static_cast<int>(one->text.size());
        // The grid is 40 columns wide and filled row by row: index 41 belongs in column 1 of row
        // 1.
        EXPECT_EQ(one->column, i % 40);
        EXPECT_EQ(one->row, i / 40);
        const std::u16string& t = one->text;
        // UTF-16 units in the first code point: 2 when it starts with a high surrogate, otherwise
        // 1. It is also the position where a skin tone is inserted below.
        const size_t firstLength = t[0] >= 0xD800 && t[0] < 0xDC00 ? 2 : 1;
        EXPECT_FALSE(t.size() == firstLength + 1 && t.back() == 0xFE0F) << "single code point with U+FE0F";
        if (one->postfixed)
        {
            EXPECT_EQ(t.size(), firstLength);
        }
        // A variant must come after its base and carry neither flag itself, so following base
        // takes one step and never leads to another variant.
        if (one->base)
        {
            EXPECT_FALSE(one->colorable || one->postfixed);
            EXPECT_LT(one->base, one);
        }
        if (one->colorable)
        {
            // Five variants follow, the skin tone right after the first code point.
            for (char32_t k = 0; k < 5; ++k)
            {
                // The variants sit at i + 1 to i + 5 in the order U+1F3FB to U+1F3FF. For a base
                // of D83D DC4D the first one reads D83D DC4D D83C DFFB.
                const native::One* v = native::ByIndex(i + 1 + static_cast<int>(k));
                ASSERT_NE(v, nullptr);
                EXPECT_EQ(v->base, one);
                std::u16string expected = one->text;
                expected.insert(firstLength, u16({0x1F3FB + k}));
                EXPECT_EQ(v->text, expected);
            }
        }
    }
    // Equality here means the entries use up the pool exactly, with no units left over at the end.
    EXPECT_EQ(pool, details::kIdDataSize);

    // Another Init must neither append entries nor change the first one.
    native::Init();
    EXPECT_EQ(native::ByIndex(count), nullptr);
    EXPECT_EQ(native::ByIndex(0)->text, u16({0x1F600}));
}

TEST_F(EmojiNative, RowsThatShowTheFlagsAndTextForms)
{
    // indexOf ignores U+FE0F, so the key finds the entry whichever form its text has. An unknown
    // key gives -1, ByIndex turns that into null, and the ASSERT stops before the dereference.
    const native::One* smiling = native::ByIndex(indexOf(u16({0x263A})));
    ASSERT_NE(smiling, nullptr);
    EXPECT_EQ(smiling->text, u16({0x263A}));
    EXPECT_TRUE(smiling->postfixed);
    EXPECT_FALSE(smiling->colorable);

    const native::One* keycap = native::ByIndex(indexOf(u16({0x30, 0x20E3})));
    ASSERT_NE(keycap, nullptr);
    EXPECT_EQ(keycap->text, u16({0x30, 0xFE0F, 0x20E3}));
    EXPECT_FALSE(keycap->postfixed || keycap->colorable);

    // A colourable sequence: the variant keeps both U+FE0F of the base.
    const int detective = indexOf(u16({0x1F575, 0x200D, 0x2640}));
    const native::One* woman = native::ByIndex(detective);
    ASSERT_NE(woman, nullptr);
    EXPECT_EQ(woman->text, u16({0x1F575, 0xFE0F, 0x200D, 0x2640, 0xFE0F}));
    EXPECT_TRUE(woman->colorable);
    EXPECT_EQ(native::ByIndex(detective + 1)->text, u16({0x1F575, 0x1F3FB, 0xFE0F, 0x200D, 0x2640, 0xFE0F}));
    EXPECT_EQ(native::ByIndex(detective + 1)->base, woman);
}

TEST_F(EmojiNative, SectionsAreConsecutiveRunsOfBaseEmoji)
{
    EXPECT_EQ(native::GetSectionCount(native::None), 0);
    EXPECT_EQ(native::GetSectionCount(static_cast<native::Section>(8)), 0);
    EXPECT_TRUE(native::GetSection(native::None).empty());
    EXPECT_TRUE(native::GetSection(static_cast<native::Section>(8)).empty());
    EXPECT_EQ(native::GetSectionCount(native::Symbols), details::kSectionSizes[6]);

    int total = 0;
    // First index not yet accounted for. It carries over from one section to the next, so the
    // sections must also follow each other in table order. After a base at 5 and the next listed
    // one at 11, entries 6 to 10 must each have a base.
    int next = 0;
    for (int s = native::People; s <= native::Symbols; ++s)
    {
        SCOPED_TRACE(s);
        const auto section = native::GetSection(static_cast<native::Section>(s));
        ASSERT_EQ(static_cast<int>(section.size()), native::GetSectionCount(static_cast<native::Section>(s)));
        ASSERT_FALSE(section.empty());
        total += static_cast<int>(section.size());
        for (const native::One* one : section)
        {
            EXPECT_EQ(one->base, nullptr);
            // Everything between two listed bases is a variant of the first.
            for (; next < indexOf(one); ++next)
                EXPECT_NE(native::ByIndex(next)->base, nullptr) << next;
            next = indexOf(one) + 1;
        }
    }
    EXPECT_EQ(total, details::kBaseCount);
    EXPECT_EQ(native::GetSection(native::People).front()->text, u16({0x1F600}));

    const auto a = native::GetSection(native::Food);
    const auto b = native::GetSection(native::Food);
    EXPECT_EQ(a, b);
    // Equal contents at different addresses: each call returns its own vector, though the pointers
    // in it refer to the same entries.
    EXPECT_NE(a.data(), b.data());
}

struct FindCase
{
    const char* name;
    std::u16string input;
    std::u16string entryKey; // empty: no emoji
    // UTF-16 units consumed from the input, accepted selectors included, so it can differ from the
    // length of the entry's text.
    int length;
};

std::vector<FindCase> findCases()
{
    const std::u16string grinning = u16({0x1F600});
    const std::u16string eye = u16({0x1F441});
    // One selector is accepted after every unit, even between two surrogates, and a second one
    // ends the match. In "joiner then no sequence" the match is recorded at 3 units (pair plus
    // selector); the joiner could continue a key, but 'A' does not, so the result falls back to 3.
    // "Family cut short" likewise falls back to the first person, 2 units.
    return {
        {"empty", u"", u"", 0},
        {"plain", grinning, grinning, 2},
        {"trailing selector", u16({0x1F600, 0xFE0F}), grinning, 3},
        {"second selector not counted", u16({0x1F600, 0xFE0F, 0xFE0F}), grinning, 3},
        {"selector inside a surrogate pair", u"\xD83D\xFE0F\xDE00", grinning, 3},
        {"keycap without selector", u16({0x23, 0x20E3}), u16({0x23, 0x20E3}), 2},
        {"keycap with both selectors", u16({0x23, 0xFE0F, 0x20E3, 0xFE0F}), u16({0x23, 0x20E3}), 4},
        {"number sign alone", u16({0x23}), u"", 0},
        {"number sign and selector", u16({0x23, 0xFE0F}), u"", 0},
        {"skin tone variant", u16({0x1F44D, 0x1F3FB}), u16({0x1F44D, 0x1F3FB}), 4},
        {"cut pair after a base", u"\xD83D\xDC4D\xD83C", u16({0x1F44D}), 2},
        {"joiner then no sequence", u16({0x1F471, 0xFE0F, 0x200D, 'A'}), u16({0x1F471}), 3},
        {"sequence without its selectors", u16({0x1F575, 0x200D, 0x2640}), u16({0x1F575, 0x200D, 0x2640}), 4},
        {"postfixed heart", u16({0x2764, 0xFE0F}), u16({0x2764}), 2},
        {"postfixed smile", u16({0x263A, 0xFE0F}), u16({0x263A}), 2},
        {"eye in speech bubble", u16({0x1F441, 0x200D, 0x1F5E8}), u16({0x1F441, 0x200D, 0x1F5E8}), 5},
        {"eye in speech bubble, selectors", u16({0x1F441, 0xFE0F, 0x200D, 0x1F5E8, 0xFE0F}),
         u16({0x1F441, 0x200D, 0x1F5E8}), 7},
        {"eye and joiner", u16({0x1F441, 0x200D}), eye, 2},
        {"text selector ends the match", u16({0x1F441, 0xFE0E, 0x200D, 0x1F5E8}), eye, 2},
        {"two selectors inside a key", u16({0x1F441, 0xFE0F, 0xFE0F, 0x200D, 0x1F5E8}), eye, 3},
        {"flag", u16({0x1F1FA, 0x1F1F8}), u16({0x1F1FA, 0x1F1F8}), 4},
        {"flag then more", u16({0x1F1FA, 0x1F1F8, 0x1F1FA}), u16({0x1F1FA, 0x1F1F8}), 4},
        {"single regional indicator", u16({0x1F1FA}), u"", 0},
        {"lone low surrogate", u"\xDE00", u"", 0},
        {"lone skin tone", u16({0x1F3FB}), u"", 0},
        {"lone selector", u16({0xFE0F, 0x1F600}), u"", 0},
        {"emoji not at begin", u16({'a', 0x1F600}), u"", 0},
        {"family of four", u16({0x1F468, 0x200D, 0x1F469, 0x200D, 0x1F467, 0x200D, 0x1F466}),
         u16({0x1F468, 0x200D, 0x1F469, 0x200D, 0x1F467, 0x200D, 0x1F466}), 11},
        {"family cut short", u16({0x1F468, 0x200D, 0x1F469, 0x200D}), u16({0x1F468}), 2},
    };
}

TEST_F(EmojiNative, FindTakesTheLongestKeyWithOptionalSelectors)
{
    for (const FindCase& c : findCases())
    {
        SCOPED_TRACE(c.name);
        const int expected = c.entryKey.empty() ? -1 : indexOf(c.entryKey);
        if (!c.entryKey.empty())
        {
            // Without this check a key absent from the table would give -1 and turn the case into
            // one that expects no emoji.
            ASSERT_GE(expected, 0) << "not in the table";
        }
        // A marker no match can produce: when nothing is found, Find must leave the length
        // untouched.
        int length = -7;
        const native::One* one = native::Find(c.input.data(), c.input.data() + c.input.size(), &length);
        EXPECT_EQ(indexOf(one), expected);
        EXPECT_EQ(length, expected < 0 ? -7 : c.length);
        EXPECT_EQ(native::Find(c.input.data(), c.input.data() + c.input.size(), nullptr), one);
    }
}

TEST_F(EmojiNative, FindNeverReadsPastTheRangeEnd)
{
    // The range ends inside a longer key: only what lies inside counts.
    const std::u16string text = u16({0x1F441, 0xFE0F, 0x200D, 0x1F5E8, 0xFE0F});
    const int eye = indexOf(u16({0x1F441}));
    // Indexed by n, the number of units visible. The text is D83D DC41 FE0F 200D D83D DDE8 FE0F,
    // so n = 2 completes the eye, n = 3 adds its selector, and 4 and 5 reach only the joiner and
    // half of the next pair. Six units would complete the longer key, so the loop stops at 5.
    const int expected[] = {-1, -1, eye, eye, eye, eye};
    const int lengths[] = {0, 0, 2, 3, 3, 3};
    for (size_t n = 0; n <= 5; ++n)
    {
        SCOPED_TRACE(n);
        // A heap copy of exactly n units, so the sanitizer sees any overread.
        std::vector<char16_t> range(text.begin(), text.begin() + n);
        int length = 0;
        const native::One* one = native::Find(range.data(), range.data() + n, &length);
        EXPECT_EQ(indexOf(one), expected[n]);
        EXPECT_EQ(length, lengths[n]);
    }
}

TEST_F(EmojiNative, EveryEntryRecognisesItselfInEverySelectorForm)
{
    const auto all = emoji_test::allEntries();
    for (size_t i = 0; i < all.size(); ++i)
    {
        SCOPED_TRACE(i);
        const std::u16string& text = all[i]->text;
        int length = 0;
        // Getting exactly i back for each entry also shows that no two entries share a key, since
        // one would hide the other.
        ASSERT_EQ(indexOf(native::Find(text.data(), text.data() + text.size(), &length)),
                  static_cast<int>(i));
        ASSERT_EQ(length, static_cast<int>(text.size()));

        const std::u16string key = emoji_test::keyOf(text);
        // The number of forms doubles with each unit. Keys up to 8 units need at most 256, while
        // an 11-unit family would need 2048.
        if (key.size() > 8)
            continue;
        // Bit u puts a selector after unit u. For the key 0023 20E3, mask 1 gives 0023 FE0F 20E3
        // and mask 2 gives 0023 20E3 FE0F.
        for (unsigned mask = 0; mask < (1u << key.size()); ++mask)
        {
            std::u16string form;
            for (size_t u = 0; u < key.size(); ++u)
            {
                form += key[u];
                if (mask & (1u << u))
                    form += u'\xFE0F';
            }
            length = 0;
            ASSERT_EQ(indexOf(native::Find(form.data(), form.data() + form.size(), &length)),
                      static_cast<int>(i))
                << mask;
            ASSERT_EQ(length, static_cast<int>(form.size())) << mask;
        }
    }
}

struct EmoticonCase
{
    const char16_t* input;
    char32_t emoji; // 0: none
    int length;
};

TEST_F(EmojiNative, FindReplaceKnowsExactlyTheEmoticons)
{
    // Matching is case-sensitive, starts at the first unit and prefers the longer emoticon, so
    // ">((" is not reported as ">(". Text after the match is ignored, as in ">(x".
    const EmoticonCase cases[] = {
        {u"3(", 0x1F614, 2},
        {u"3-)", 0x1F60C, 3},
        {u"8-)", 0x1F60D, 3},
        {u"8o", 0x1F632, 2},
        {u"8|", 0x1F633, 2},
        {u":'(", 0x1F622, 3},
        {u":((", 0x1F629, 3},
        {u":-(", 0x1F61E, 3},
        {u":-)", 0x1F60A, 3},
        {u":-*", 0x1F61A, 3},
        {u":-D", 0x1F603, 3},
        {u":-p", 0x1F60B, 3},
        {u":X", 0x1F637, 2},
        {u":]", 0x1F60F, 2},
        {u":_(", 0x1F62D, 3},
        {u":o", 0x1F628, 2},
        {u":|", 0x1F610, 2},
        {u";-)", 0x1F609, 3},
        {u";-P", 0x1F61C, 3},
        {u";o", 0x1F630, 2},
        {u"<3", 0x2764, 2},
        {u">(", 0x1F620, 2},
        {u">((", 0x1F621, 3},
        {u"B-)", 0x1F60E, 3},
        {u"O:)", 0x1F607, 3},
        {u"xD", 0x1F606, 2},
        {u"}:)", 0x1F608, 3},
        // Prefix rule, context and what is not an emoticon.
        {u">(x", 0x1F620, 2},
        {u":-)))", 0x1F60A, 3},
        {u":(", 0, 0},
        {u":)", 0, 0},
        {u":-x", 0, 0},
        {u"xd", 0, 0},
        {u"a:-)", 0, 0},
        {u":P", 0, 0},
        {u";)", 0, 0},
        {u"XD", 0, 0},
        {u":D", 0, 0},
        {u":-", 0, 0},
        {u"", 0, 0},
        {u"\xFF1A-)", 0, 0},
    };
    for (const EmoticonCase& c : cases)
    {
        const std::u16string input = c.input;
        SCOPED_TRACE(std::string(input.begin(), input.end()));
        int length = -7;
        const native::One* one = native::FindReplace(input.data(), input.data() + input.size(), &length);
        if (c.emoji == 0)
        {
            EXPECT_EQ(one, nullptr);
            EXPECT_EQ(length, -7);
            continue;
        }
        ASSERT_NE(one, nullptr);
        // Compared by key, so a selector stored in the entry's text makes no difference.
        EXPECT_EQ(emoji_test::keyOf(one->text), u16({c.emoji}));
        EXPECT_EQ(length, c.length);
        // The emoticon needs its whole text inside the range (">((" cut is ">(").
        int cutLength = 0;
        // The cut is taken from the match length, not the input length, so it removes the
        // emoticon's own last unit even when more text follows.
        const native::One* cut = native::FindReplace(input.data(), input.data() + c.length - 1, &cutLength);
        EXPECT_TRUE(cut == nullptr || cutLength < c.length);
    }
}

TEST_F(EmojiNative, SplitEmojiListsTableTexts)
{
    for (const auto& c : emoji_test::splitCases())
    {
        SCOPED_TRACE(c.name);
        // The vectors must agree in order and in repeats, not just in which emoji occur.
        EXPECT_EQ(native::splitEmoji(c.input), c.expected);
    }
}

TEST_F(EmojiNative, RecogniserAgreesWithAPlainMatcherOnRandomText)
{
    const emoji_test::ReferenceMatcher reference;
    const auto all = emoji_test::allEntries();
    // The fixed seed and plain modulo give the same texts with every standard library, so a
    // reported case number can be reproduced. Inserting or reordering a random() call changes all
    // later cases.
    std::mt19937 random(29);
    // Pieces that stress the rules: whole and partial keys, selectors,
    // joiners, cut surrogates and ASCII.
    auto piece = [&](std::u16string& s)
    {
        switch (random() % 8)
        {
        case 0:
        case 1:
            s += all[random() % all.size()]->text;
            break;
        case 2:
        {
            const std::u16string key = emoji_test::keyOf(all[random() % all.size()]->text);
            // The prefix has at least one unit and may end between two surrogates or be the whole
            // key.
            s += key.substr(0, 1 + random() % key.size());
            break;
        }
        case 3:
            s += random() % 2 ? u'\xFE0F' : u'\xFE0E';
            break;
        case 4:
            s += u'\x200D';
            break;
        case 5:
            s += static_cast<char16_t>(0xD800 + random() % 0x800);
            break;
        case 6:
            s += static_cast<char16_t>(0xDFFB + random() % 5); // low half of a skin tone
            break;
        default:
            s += static_cast<char16_t>(' ' + random() % 95);
        }
    };
    for (int n = 0; n < 20000; ++n)
    {
        std::u16string s;
        const int pieces = 1 + random() % 6;
        for (int k = 0; k < pieces; ++k)
            piece(s);
        // Copied without the string's terminating zero, so a read past the last unit leaves the
        // buffer.
        std::vector<char16_t> range(s.begin(), s.end());
        // Every offset is tried, including those inside a surrogate pair or on a selector, where
        // the matchers must still agree.
        for (size_t at = 0; at < range.size(); ++at)
        {
            int length = 0;
            const native::One* one = native::Find(range.data() + at, range.data() + range.size(), &length);
            const emoji_test::Match expected =
                reference.match(range.data() + at, range.data() + range.size());
            // A miss is reduced to {-1, 0}, the default Match. The extra parentheses keep the
            // macro from splitting its arguments at the comma inside the braces.
            ASSERT_EQ((emoji_test::Match{indexOf(one), one ? length : 0}), expected)
                << "case " << n << " at " << at;
        }
    }
}

} // namespace
