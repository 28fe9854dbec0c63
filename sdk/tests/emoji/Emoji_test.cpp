/*
 * Checks the Qt emoji interface against the native 16-bit one, the generated tables and the sprite
 * sheet. Both interfaces keep their own table, so the tests turn entries into table positions and
 * compare those, with -1 standing for null. Tests on the Emoji fixture run after both Init calls,
 * while those on EmojiFreshProcess run their checks in a child process where nothing has been
 * initialised yet. The drawing tests read the sheet from the Qt resources and need the
 * QGuiApplication that main keeps alive around the whole run.
 */
#include <velquor/emoji/Emoji.h>

#include <cstdlib>
#include <random>
#include <stdexcept>
#include <stdlib.h>
#include <string>
#include <unistd.h>
#include <vector>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

#include "EmojiRender.h"
#include "EmojiTestSupport.h"
#include "details/EmojiTables.h"

namespace
{

namespace native = velquor::Emoji::native;
namespace details = velquor::Emoji::details;
using emoji_test::u16;
using velquor::Emoji::One;

// The length is passed explicitly, so a NUL inside the text counts as a unit; the key 0 case of
// LegacyKeys relies on this.
QString qs(const std::u16string& s)
{
    return QString::fromUtf16(s.data(), static_cast<int>(s.size()));
}

// Null becomes -1, so a miss in one interface compares equal to a miss in the other.
int indexOf(const One* one)
{
    return one ? one->index() : -1;
}

// The position is the pointer distance from entry 0, which holds only while the native entries lie
// in one array and native::Init has run.
int nativeIndex(const native::One* one)
{
    return one ? static_cast<int>(one - native::ByIndex(0)) : -1;
}

// Selects the entry through the test support's index instead of One::Find, so the lookup under
// test is not used here to pick the expected entry.
const One* byText(std::initializer_list<char32_t> cps)
{
    return velquor::Emoji::ByIndex(emoji_test::indexOf(u16(cps)));
}

// SetUp runs before each test, so both Init functions are called many times in one process and
// have to bear it.
class Emoji : public ::testing::Test
{
protected:
    void SetUp() override
    {
        velquor::Emoji::Init();
        native::Init();
    }
};

// Leaves out Init on purpose. The threadsafe style runs the test binary again for the child, so
// the statement starts with unbuilt tables even when earlier tests in the parent have built them.
class EmojiFreshProcess : public ::testing::Test
{
protected:
    void SetUp() override { ::testing::FLAGS_gtest_death_test_style = "threadsafe"; }
};

TEST_F(EmojiFreshProcess, BeforeInitNothingIsHandedOutAndSplittingThrows)
{
    // Each failing step leaves with its own code from 1 to 6, so the reported exit status tells
    // which expectation broke. The order matters: the checks for an unbuilt table must come before
    // GetAllEmoji, which builds it, and the last split succeeds only because of that call.
    EXPECT_EXIT(
        {
            if (velquor::Emoji::ByIndex(0) != nullptr)
                std::exit(1);
            try
            {
                velquor::Emoji::splitEmoji("a");
                std::exit(2);
            }
            catch (const std::runtime_error& e)
            {
                if (std::string(e.what()) != "Should call Emoji::Init() before splitting")
                    std::exit(3);
            }
            // The 16-bit interface is initialised on its own.
            native::Init();
            if (velquor::Emoji::ByIndex(0) != nullptr)
                std::exit(4);
            // Listing builds the table first.
            const auto all = velquor::Emoji::GetAllEmoji();
            if (static_cast<int>(all.size()) != details::kBaseCount || all[0] != velquor::Emoji::ByIndex(0))
                std::exit(5);
            std::exit(velquor::Emoji::splitEmoji("a").empty() ? 0 : 6);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(Emoji, TableMatchesTheNativeOneEntryByEntry)
{
    EXPECT_EQ(velquor::Emoji::ByIndex(-1), nullptr);
    EXPECT_EQ(velquor::Emoji::ByIndex(details::kEntryCount), nullptr);
    // Offset in UTF-16 units of the current entry's text within kIdData.
    int pool = 0;
    for (int i = 0; i < details::kEntryCount; ++i)
    {
        SCOPED_TRACE(i);
        const One* one = velquor::Emoji::ByIndex(i);
        const native::One* other = native::ByIndex(i);
        // Stops the test here, as the lines below go through the pointer.
        ASSERT_NE(one, nullptr);
        EXPECT_EQ(one->index(), i);
        EXPECT_EQ(one->text, qs(other->text));
        // Raw data over the constant pool, no copy.
        EXPECT_EQ(one->text.constData(), reinterpret_cast<const QChar*>(details::kIdData + pool));
        // The texts lie end to end with no terminator between them: if entry 0 has 2 units, the
        // data of entry 1 must begin at kIdData + 2.
        pool += one->text.size();
        EXPECT_EQ(one->column, other->column);
        EXPECT_EQ(one->row, other->row);
        EXPECT_EQ(one->postfixed, other->postfixed);
        EXPECT_EQ(one->colorable, other->colorable);
        // The two base pointers lead into different tables, so only their positions can be
        // compared.
        EXPECT_EQ(indexOf(one->base), nativeIndex(other->base));
    }
    // A second Init must not append the entries again; the position just past the end stays null.
    velquor::Emoji::Init();
    EXPECT_EQ(velquor::Emoji::ByIndex(details::kEntryCount), nullptr);
}

TEST_F(Emoji, SectionsAndAllEmoji)
{
    using velquor::Emoji::Section;
    // Valid sections are 0 to 6. Values on either side count as empty instead of being used as an
    // index.
    EXPECT_EQ(velquor::Emoji::GetSectionCount(static_cast<Section>(7)), 0);
    EXPECT_EQ(velquor::Emoji::GetSectionCount(static_cast<Section>(-1)), 0);
    EXPECT_TRUE(velquor::Emoji::GetSection(static_cast<Section>(7)).empty());

    // Collects the sections in order, since GetAllEmoji must return exactly their concatenation.
    std::vector<const One*> joined;
    for (int s = 0; s < 7; ++s)
    {
        SCOPED_TRACE(s);
        const auto section = velquor::Emoji::GetSection(static_cast<Section>(s));
        EXPECT_EQ(static_cast<int>(section.size()), velquor::Emoji::GetSectionCount(static_cast<Section>(s)));
        // The same entries as the 16-bit interface's section s + 1.
        const auto other = native::GetSection(static_cast<native::Section>(s + 1));
        // The sizes must agree before the loop indexes both lists with the same k.
        ASSERT_EQ(section.size(), other.size());
        for (size_t k = 0; k < section.size(); ++k)
            EXPECT_EQ(indexOf(section[k]), nativeIndex(other[k]));
        joined.insert(joined.end(), section.begin(), section.end());
    }
    EXPECT_EQ(velquor::Emoji::GetAllEmoji(), joined);
    EXPECT_EQ(static_cast<int>(joined.size()), details::kBaseCount);
    EXPECT_EQ(velquor::Emoji::GetSection(velquor::Emoji::People).front(), velquor::Emoji::ByIndex(0));
    // Two calls give equal contents in separate storage, so a caller can change its list without
    // affecting another's.
    const auto a = velquor::Emoji::GetSection(velquor::Emoji::Symbols);
    const auto b = velquor::Emoji::GetSection(velquor::Emoji::Symbols);
    EXPECT_EQ(a, b);
    EXPECT_NE(a.data(), b.data());
}

TEST_F(Emoji, VariantsOfAColourableBaseAndOfAPlainOne)
{
    const One* hands = byText({0x1F450});
    ASSERT_NE(hands, nullptr);
    ASSERT_TRUE(hands->colorable);
    // Variants directly follow their base in the table, in the order of the skin tones U+1F3FB to
    // U+1F3FF. U+1F3FD is the third of these, so variant 3 is hands + 3.
    const One* medium = hands->variant(3);
    EXPECT_EQ(medium->text, qs(u16({0x1F450, 0x1F3FD})));
    // Index 0 gives the base and 1 to 5 count from the base, even when a variant is asked:
    // medium->variant(1) is hands + 1, not medium + 1. An index outside 0 to 5 returns the entry
    // that was asked, so medium->variant(6) stays medium.
    const struct
    {
        const One* of;
        int index;
        const One* expected;
    } cases[] = {
        {hands, 0, hands},      {hands, 3, hands + 3}, {hands, 5, hands + 5},
        {hands, 6, hands},      {hands, -1, hands},    {medium, 0, hands},
        {medium, 1, hands + 1}, {medium, 6, medium},   {medium, -1, medium},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(c.of->variant(c.index), c.expected);
    }
    EXPECT_EQ(hands->variantsCount(), 5);
    EXPECT_EQ(medium->variantsCount(), 5);
    // The result is the distance from the shared base, whichever member of the group is asked.
    EXPECT_EQ(medium->variantIndex(hands + 5), 5);
    EXPECT_EQ(medium->variantIndex(hands), 0);
    EXPECT_EQ(hands->variantIndex(medium), 3);

    const One* grinning = velquor::Emoji::ByIndex(0);
    // An entry without variants answers every index tried here with itself, never with the
    // neighbour that follows it in the table.
    EXPECT_EQ(grinning->variantsCount(), 0);
    EXPECT_EQ(grinning->variant(0), grinning);
    EXPECT_EQ(grinning->variant(1), grinning);
}

// Random strings of whole and partial keys, selectors, joiners, cut
// surrogates and ASCII: Qt lookups, the 16-bit ones and the plain matcher
// must agree at every position, and both splitters on the whole.
TEST_F(Emoji, BothVariantsAgreeWithAPlainMatcherOnRandomText)
{
    const emoji_test::ReferenceMatcher reference;
    const auto all = emoji_test::allEntries();
    // The fixed seed and the plain remainders, instead of library distributions, make case n the
    // same string on each run, so a reported case number can be reproduced.
    std::mt19937 random(2903);
    // The surrogate halves can meet by chance and form real characters: 0xD83D then 0xDE00 is
    // U+1F600, and 0xD83C then 0xDFFB is a skin tone.
    const char16_t odd[] = {0xFE0F, 0xFE0E, 0x200D, 0xD83D, 0xD83C, 0xDFFB, 0xDE00, 0x20E3, 0x23};
    for (int n = 0; n < 100000; ++n)
    {
        std::u16string s;
        const int pieces = 1 + random() % 5;
        for (int k = 0; k < pieces; ++k)
        {
            // Kinds 0 and 1 add a whole text, 2 a prefix of a key that may end inside a surrogate
            // pair, 3 one odd unit, and 4 and 5 a printable ASCII character from 0x20 to 0x7E.
            const unsigned kind = random() % 6;
            const std::u16string& text = all[random() % all.size()]->text;
            if (kind < 2)
                s += text;
            else if (kind == 2)
                s += emoji_test::keyOf(text).substr(0, 1 + random() % emoji_test::keyOf(text).size());
            else if (kind == 3)
                s += odd[random() % (sizeof odd / sizeof odd[0])];
            else
                s += static_cast<char16_t>(' ' + random() % 95);
        }
        const QString q = qs(s);
        // Steps by unit, not by character, so lookups also start in the middle of surrogate pairs
        // and sequences.
        for (int at = 0; at < q.size(); ++at)
        {
            int qtLength = 0;
            int nativeLength = 0;
            const One* one = One::Find(q.constData() + at, q.constData() + q.size(), &qtLength);
            const native::One* other = native::Find(s.data() + at, s.data() + s.size(), &nativeLength);
            ASSERT_EQ(indexOf(one), nativeIndex(other)) << "case " << n << " at " << at;
            ASSERT_EQ(qtLength, nativeLength) << "case " << n << " at " << at;
            // The plain matcher judges the first 20,000 strings; the two interfaces are compared
            // with each other on all 100,000.
            if (n < 20000)
            {
                // A miss is passed on as index -1 with length 0, whatever the lookup left in
                // qtLength.
                ASSERT_EQ((emoji_test::Match{indexOf(one), one ? qtLength : 0}),
                          reference.match(s.data() + at, s.data() + s.size()))
                    << "case " << n << " at " << at;
            }
        }
        // A lone surrogate has no valid UTF-8 form and is replaced in the conversion. Both
        // splitters get the same converted bytes, so this does not upset the comparison.
        const std::string utf8 = q.toStdString();
        ASSERT_EQ(velquor::Emoji::splitEmoji(utf8), native::splitEmoji(utf8)) << "case " << n;
    }
}

TEST_F(Emoji, FindOverloadsAndEmoticonsMatchTheNativeOnes)
{
    const QString text = qs(u16({0x1F441, 0xFE0F, 0x200D, 0x1F5E8, 'x'}));
    int a = 0, b = 0;
    EXPECT_EQ(One::Find(text, &a),
              velquor::Emoji::FindImpl(text.constData(), text.constData() + text.size(), &b));
    // The length counts matched UTF-16 units, the selector included: 2 + 1 + 1 + 2 = 6, without
    // the x.
    EXPECT_EQ(a, 6);
    EXPECT_EQ(b, 6);
    EXPECT_EQ(One::Find(QString()), nullptr);
    EXPECT_EQ(One::Find(QStringLiteral("x")), nullptr);

    // Every string of up to three characters over the emoticons' alphabet.
    const std::u16string alphabet = u":-;)(<>38oO|'*DpPX]_Bx}d";
    std::vector<std::u16string> inputs{u""};
    // Grows the list one length at a time: from and to bound the strings of the previous length,
    // and each gets every letter appended. With 24 letters this makes 1 + 24 + 576 + 13,824 =
    // 14,425 strings.
    for (size_t from = 0, to = 1; inputs.back().size() < 3; from = to, to = inputs.size())
        for (size_t k = from; k < to; ++k)
            for (char16_t c : alphabet)
                inputs.push_back(inputs[k] + c);
    int hits = 0;
    for (const std::u16string& input : inputs)
    {
        const QString q = qs(input);
        // Starting at -1 shows whether a lookup wrote the length at all, so the two must also
        // treat it alike on a miss.
        int qtLength = -1, nativeLength = -1;
        const One* one = velquor::Emoji::FindReplace(q.constData(), q.constData() + q.size(), &qtLength);
        const native::One* other =
            native::FindReplace(input.data(), input.data() + input.size(), &nativeLength);
        ASSERT_EQ(indexOf(one), nativeIndex(other)) << std::string(input.begin(), input.end());
        ASSERT_EQ(qtLength, nativeLength);
        hits += one != nullptr;
    }
    // Without a lower bound the test would pass if both lookups found nothing.
    EXPECT_GT(hits, 27);
}

TEST_F(Emoji, SplitEmojiListsTableTexts)
{
    for (const auto& c : emoji_test::splitCases())
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(velquor::Emoji::splitEmoji(c.input), c.expected);
    }
}

TEST_F(Emoji, LegacyKeys)
{
    // A 32-bit half whose upper 16 bits are all ones holds the number of a listed text in its
    // lower 16 bits instead of characters.
    const quint64 escape = 0xFFFF0000ull;
    // Otherwise each half holds up to two UTF-16 units and zero upper units are dropped:
    // 0x00000023000020E3 gives 0x23 and 0x20E3. An escape in the upper half decides the whole
    // text, so the 0x12345678 below it is ignored. Key 0 still gives one NUL character but no
    // entry, and escape number 17 shows that a selector in the text does not prevent the entry
    // from being found.
    const struct
    {
        quint64 key;
        std::u16string text;
        std::u16string entry; // key of the entry FromOldKey finds; empty: null
    } cases[] = {
        {0xD83DDE00ull, u16({0x1F600}), u16({0x1F600})},
        {0x00000023000020E3ull, u16({0x23, 0x20E3}), u16({0x23, 0x20E3})},
        {0xD83CDDFAD83CDDF8ull, u16({0x1F1FA, 0x1F1F8}), u16({0x1F1FA, 0x1F1F8})},
        {escape | 18, u16({0x1F441, 0x200D, 0x1F5E8}), u16({0x1F441, 0x200D, 0x1F5E8})},
        {(escape | 5) << 32 | 0x12345678, u16({0x1F469, 0x200D, 0x1F469, 0x200D, 0x1F467}),
         u16({0x1F469, 0x200D, 0x1F469, 0x200D, 0x1F467})},
        {escape | 0, u16({0x1F468, 0x200D, 0x1F469, 0x200D, 0x1F467}),
         u16({0x1F468, 0x200D, 0x1F469, 0x200D, 0x1F467})},
        {escape | 17, u16({0x1F468, 0x200D, 0x2764, 0xFE0F, 0x200D, 0x1F48B, 0x200D, 0x1F468}),
         u16({0x1F468, 0x200D, 0x2764, 0x200D, 0x1F48B, 0x200D, 0x1F468})},
        {escape | 19, u"", u""},
        {escape | 0xFFFF, u"", u""},
        {0, std::u16string(1, u'\0'), u""},
        // Upper half one unit, lower half a pair; units after the emoji are ignored.
        {0x0000263Aull << 32 | 0xD83DDE00ull, u16({0x263A, 0x1F600}), u16({0x263A})},
        {0x00000041ull << 32, u"A", u""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(One::IdFromOldKey(c.key), qs(c.text));
        const One* found = One::FromOldKey(c.key);
        EXPECT_EQ(indexOf(found), c.entry.empty() ? -1 : emoji_test::indexOf(c.entry));
    }
    // Every escape number names an entry of the table.
    for (int n = 0; n < details::kLegacyEscapeCount; ++n)
        EXPECT_NE(One::FromOldKey(escape | static_cast<quint64>(n)), nullptr) << n;
}

QImage sheet()
{
    return QImage(QStringLiteral(":/image/emoji.webp"));
}

// An image without pixels also counts as transparent, so a caller that needs a real picture has to
// check the size too.
bool transparent(const QImage& image)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x)
            if (qAlpha(argb.pixel(x, y)) != 0)
                return false;
    return true;
}

TEST_F(Emoji, SheetHoldsOneCellPerEntry)
{
    const QImage image = sheet();
    // A missing plugin or resource shows up as a null image, on which the size and cell checks
    // below would only give confusing failures.
    ASSERT_FALSE(image.isNull()) << "no WebP image plugin, or the resource is missing";
    // Rounds up to whole rows of 40 cells: 41 entries would need (41 + 39) / 40 = 2 rows.
    const int rows = (details::kEntryCount + 39) / 40;
    EXPECT_EQ(image.size(), QSize(880, rows * 22));
    EXPECT_TRUE(image.hasAlphaChannel());
    // Runs on to the end of the last row, so used cells must show something and the spare ones
    // must be blank.
    for (int i = 0; i < rows * 40; ++i)
    {
        // Cell 41, for example, is column 1 of row 1 and starts at pixel (22, 22).
        const QImage cell = image.copy(i % 40 * 22, i / 40 * 22, 22, 22);
        EXPECT_EQ(transparent(cell), i >= details::kEntryCount) << "cell " << i;
    }
}

TEST_F(Emoji, DrawCopiesTheEntrysCell)
{
    // QImage equality also compares the format, so the sheet and the drawn picture are brought to
    // the same one.
    const QImage image = sheet().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int i = 0; i < details::kEntryCount; ++i)
    {
        const One* one = velquor::Emoji::ByIndex(i);
        const QImage drawn = one->emojiDraw().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        ASSERT_EQ(drawn.size(), QSize(22, 22));
        ASSERT_EQ(drawn, image.copy(one->column * 22, one->row * 22, 22, 22)) << "entry " << i;
    }
}

// Largest difference of any channel between two cells.
int maxDifference(const QImage& a, const QImage& b)
{
    // The loops follow the size of the first image, so both must have the same size.
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    int worst = 0;
    for (int r = 0; r < x.height(); ++r)
        for (int c = 0; c < x.width(); ++c)
        {
            const QRgb p = x.pixel(c, r), q = y.pixel(c, r);
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    return worst;
}

// A table change without a new sheet (scripts/emoji-sheet) fails here.
TEST_F(Emoji, SheetMatchesAFreshRenderingOfSampleEntries)
{
    const QFont font = velquor::Emoji::render::loadFont(QStringLiteral(VELQUOR_EMOJI_FONT));
    ASSERT_FALSE(font.family().isEmpty()) << "font " << VELQUOR_EMOJI_FONT << " missing";
    std::vector<int> samples;
    for (int s = 0; s < 7; ++s)
    {
        const auto section = velquor::Emoji::GetSection(static_cast<velquor::Emoji::Section>(s));
        samples.push_back(section.front()->index());
        const One* last = section.back();
        // Adding the variant count moves from the section's last listed entry to its last colour
        // variant, or leaves the index as it is when there are none.
        samples.push_back(last->index() + last->variantsCount());
    }
    // Adds joined sequences and a keycap, where the font has to draw several code points as one
    // picture.
    for (const One* one : {byText({0x1F575, 0x200D, 0x2640}), byText({0x1F575, 0x200D, 0x2640})->variant(1),
                           byText({0x1F468, 0x200D, 0x1F469, 0x200D, 0x1F467, 0x200D, 0x1F466}),
                           byText({0x30, 0x20E3}), byText({0x1F3F3, 0x200D, 0x1F308}),
                           byText({0x1F469, 0x200D, 0x2764, 0x200D, 0x1F48B, 0x200D, 0x1F469})})
        samples.push_back(one->index());
    const QImage image = sheet();
    for (int i : samples)
    {
        const One* one = velquor::Emoji::ByIndex(i);
        const QImage fresh = velquor::Emoji::render::renderCell(one->text, font);
        EXPECT_LE(maxDifference(fresh, image.copy(one->column * 22, one->row * 22, 22, 22)), 2)
            << "entry " << i;
    }
}

TEST_F(EmojiFreshProcess, WithoutTheSheetEveryPictureIsTransparent)
{
    // The resource is removed in the child alone, so the tests in the parent still find the sheet.
    // It has to go before the first emojiDraw, and the child's error output must mention the
    // sprite sheet.
    EXPECT_EXIT(
        {
            qCleanupResources_emoji();
            velquor::Emoji::Init();
            const QPixmap first = velquor::Emoji::ByIndex(0)->emojiDraw();
            const QPixmap again = velquor::Emoji::ByIndex(1)->emojiDraw();
            const bool ok =
                first.size() == QSize(22, 22) && transparent(first.toImage()) && transparent(again.toImage());
            // Registering again must not make the failed load come back.
            qInitResources_emoji();
            // _Exit: the application object of main stays alive in the child.
            std::_Exit(ok && transparent(velquor::Emoji::ByIndex(0)->emojiDraw().toImage()) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "sprite sheet");
}

} // namespace

// Qt 5.15's offscreen platform never frees its screen; the unwinder stops at
// Qt's frames, so the sites are named here rather than the plugin.
extern "C" const char* __lsan_default_suppressions()
{
    // The leak sanitizer's runtime calls this function by name. Each line is one pattern, matched
    // against the functions and modules in a leak's stack, so the line breaks must stay.
    return "leak:libqoffscreen.so\n"
           "leak:QScreen::QScreen\n"
           "leak:QPlatformScreen::QPlatformScreen\n"
           "leak:QWindowSystemInterface::handleScreenAdded\n"
           "leak:QtSharedPointer::ExternalRefCountData::getAndRef\n"
           "leak:QObject::QObject\n";
}

extern "C" const char* __lsan_default_options()
{
    // Keeps the sanitizer from printing the list of matched suppressions at exit.
    return "print_suppressions=0";
}

int main(int argc, char** argv)
{
    // Has to happen before QGuiApplication is constructed, which reads the variable. A platform
    // chosen by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt warns on every start without a runtime folder.
    char runtime[] = "/tmp/emoji-test-XXXXXX";
    // mkdtemp runs only when the variable is unset or empty, and replaces the X characters in the
    // array. Child processes of the death tests inherit the variable set below, so they make no
    // folder of their own, which they would leave behind by exiting early.
    const bool ownRuntime = qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") && mkdtemp(runtime);
    if (ownRuntime)
        qputenv("XDG_RUNTIME_DIR", runtime);
    ::testing::InitGoogleTest(&argc, argv);
    int result = 0;
    {
        // The inner block destroys the application before the runtime folder is removed.
        QGuiApplication app(argc, argv);
        result = RUN_ALL_TESTS();
    }
    // rmdir removes only an empty folder, so anything still in it stays along with it.
    if (ownRuntime)
        rmdir(runtime);
    return result;
}
