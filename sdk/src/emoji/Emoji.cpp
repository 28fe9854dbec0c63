/*
 * Unpacks the constant emoji records into one table on first use and answers text lookups, section
 * lists, skin variants and sprite pictures from it. The searches and lists call Init themselves,
 * whereas ByIndex and splitEmoji just test a flag and need an earlier Init. Entries do not move
 * once built, so the pointers handed out stay good while the table lives, and index and variant
 * work by pointer arithmetic on them.
 */
#include <velquor/emoji/Emoji.h>

#include <array>
#include <atomic>
#include <mutex>
#include <stdexcept>

#include <QImage>
#include <QPixmap>
#include <QtDebug>

#include <velquor/ZqString.h>

#include "details/EmojiTables.h"

namespace velquor::Emoji
{

namespace
{

using namespace velquor::Emoji::details;

// Side of a sprite sheet cell in pixels, and so of each picture returned.
constexpr int kCell = 22;

// For the readers that do not pass through call_once; it is set as the last step of build.
std::atomic<bool> isInitialized{false};

// Function-local, so that a caller during static initialisation finds it
// constructed.
struct Table
{
    std::once_flag built;
    std::vector<One> items;
    std::array<std::once_flag, kSectionCount> sectionBuilt;
    std::array<std::vector<const One*>, kSectionCount> sections;
};

Table& table()
{
    static Table t;
    return t;
}

void build(Table& t)
{
    // Reserved once: base pointers and callers' pointers must never move.
    t.items.reserve(kEntryCount);
    int p = 0;
    for (int i = 0; i < kEntryCount; ++i)
    {
        // The pool has no separators, so a text's place is the sum of the lengths before it: after
        // lengths 2 and 4 the third text starts at 6.
        const int n = recordLength(i);
        // The base's index plus 1, with 0 for none: link 5 means items[4]. A base has to come
        // before its variants, as its address is taken from the entries already pushed.
        const int link = recordLink(i);
        // No copy: the text refers to the constant pool.
        t.items.push_back(One{QString::fromRawData(reinterpret_cast<const QChar*>(kIdData + p), n),
                              static_cast<quint16>(recordColumn(i)), static_cast<quint16>(recordRow(i)),
                              recordPostfixed(i), recordColorable(i),
                              link != 0 ? &t.items[link - 1] : nullptr});
        p += n;
    }
    // Pairs with the acquire loads: a thread that reads true also sees the filled table.
    isInitialized.store(true, std::memory_order_release);
}

int FindIndex(const QChar* begin, const QChar* end, int* length)
{
    return findIndex(begin, end, length, [](const QChar* p) { return static_cast<char16_t>(p->unicode()); });
}

const One* base(const One* one)
{
    return one->base ? one->base : one;
}

// Registers the sheet when the program loads; this reference also keeps the
// resource's object file in every program that draws emoji.
[[maybe_unused]] const int resourceRegistered = qInitResources_emoji();

} // namespace

void Init()
{
    Table& t = table();
    std::call_once(t.built, build, t);
}

// Gives null before Init as well as for an index outside the table.
const One* ByIndex(int index)
{
    if (!isInitialized.load(std::memory_order_acquire))
        return nullptr;
    const auto& items = table().items;
    return index >= 0 && index < static_cast<int>(items.size()) ? &items[index] : nullptr;
}

int GetSectionCount(Section section)
{
    return section >= People && section <= Symbols ? kSectionSizes[section] : 0;
}

std::vector<const One*> GetSection(Section section)
{
    if (section < People || section > Symbols)
        return {};
    Init();
    Table& t = table();
    const int s = section;
    // Threads asking for the same section wait until one of them has filled it. Each caller gets
    // its own copy of the list, with pointers into the shared table.
    std::call_once(t.sectionBuilt[s],
                   [&t, s]
                   {
                       // kSectionData holds the sections end to end, so this is the sum of the
                       // sizes before s.
                       const int start = sectionStart(s);
                       auto& list = t.sections[s];
                       list.reserve(kSectionSizes[s]);
                       for (int i = start; i < start + kSectionSizes[s]; ++i)
                           list.push_back(&t.items[kSectionData[i]]);
                   });
    return t.sections[s];
}

std::vector<const One*> GetAllEmoji()
{
    Init();
    const auto& items = table().items;
    std::vector<const One*> all;
    all.reserve(kBaseCount);
    for (int i = 0; i < kBaseCount; ++i)
        all.push_back(&items[kSectionData[i]]);
    return all;
}

// The trie gives index plus 1, so 0 means no match; length is then left as it was.
const One* FindImpl(const QChar* begin, const QChar* end, int* length)
{
    Init();
    const int r = FindIndex(begin, end, length);
    return r != 0 ? &table().items[r - 1] : nullptr;
}

// Unlike the trie search, findEmoticon gives the plain index and -1 for no match, so 0 is a valid
// hit here.
const One* FindReplace(const QChar* begin, const QChar* end, int* length)
{
    Init();
    const int r =
        findEmoticon(begin, end, length, [](const QChar* p) { return static_cast<char16_t>(p->unicode()); });
    return r >= 0 ? &table().items[r] : nullptr;
}

// Returns the emoji of a text in order, repeats included, and drops the rest. They come in the
// table's own spelling, so one typed with or without U+FE0F gives the same string.
std::vector<std::string> splitEmoji(const std::string& utf8)
{
    if (!isInitialized.load(std::memory_order_acquire))
        throw std::runtime_error("Should call Emoji::Init() before splitting");
    const std::u16string units = experimental::utf8_to_utf16(utf8);
    const QString text = QString::fromUtf16(units.data(), static_cast<int>(units.size()));
    const auto& items = table().items;
    std::vector<std::string> result;
    const QChar* p = text.constData();
    const QChar* const end = p + text.size();
    while (p != end)
    {
        int length = 0;
        const int r = FindIndex(p, end, &length);
        if (r != 0)
        {
            result.push_back(items[r - 1].text.toUtf8().toStdString());
            p += length;
        }
        else
            ++p;
    }
    return result;
}

// Holds just for an entry inside the table; a copied One has an unrelated address.
int One::index() const
{
    return static_cast<int>(this - table().items.data());
}

// A base and its variants give the same count, so it can be asked of either.
int One::variantsCount() const
{
    return colorable || base ? 5 : 0;
}

// Index 0 is the base and 1 to 5 are the entries right behind it, which relies on the table order.
// Any other index gives this entry back.
const One* One::variant(int index) const
{
    const One* b = Emoji::base(this);
    return index >= 0 && index <= variantsCount() ? b + index : this;
}

int One::variantIndex(const One* other) const
{
    return static_cast<int>(other - Emoji::base(this));
}

const One* One::Find(const QChar* begin, const QChar* end, int* length)
{
    return FindImpl(begin, end, length);
}

const One* One::Find(const QString& text, int* length)
{
    return FindImpl(text.constData(), text.constData() + text.size(), length);
}

QPixmap One::emojiDraw() const
{
    // Decoded once, in the form pixmaps take without a conversion; a sheet
    // that cannot be loaded leaves every picture transparent.
    static const QImage emojiFile = []
    {
        const QImage sheet(QStringLiteral(":/image/emoji.webp"));
        if (sheet.isNull())
            qWarning("emoji: the sprite sheet :/image/emoji.webp could not be loaded");
        return sheet.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }();
    if (emojiFile.isNull())
    {
        QPixmap pixmap(kCell, kCell);
        pixmap.fill(Qt::transparent);
        return pixmap;
    }
    // The cell's pixels as they are: a copy, not a drawing (what lies
    // outside the sheet comes out transparent).
    return QPixmap::fromImage(emojiFile.copy(column * kCell, row * kCell, kCell, kCell));
}

// Rebuilds the text from a key that packs up to two characters of 32 bits, each split into two
// UTF-16 units. 0xD83DDE00 has an empty upper half and gives D83D DE00, which is U+1F600;
// 0x00000023000020E3 gives U+0023 and U+20E3.
QString One::IdFromOldKey(quint64 key)
{
    const quint32 upper = static_cast<quint32>(key >> 32);
    const quint32 lower = static_cast<quint32>(key);
    const quint32 first = upper != 0 ? upper : lower;
    const quint32 second = upper != 0 ? lower : 0;
    // The mark 0xFFFF makes the low 16 bits a row of kLegacyEscapes; a row past its end gives an
    // empty text.
    if ((first >> 16) == 0xFFFF)
    {
        const int n = static_cast<int>(first & 0xFFFF);
        return n < kLegacyEscapeCount ? QString::fromUtf8(kLegacyEscapes[n]) : QString();
    }
    QString text;
    text.reserve(4);
    // Zero upper bits mean a character of a single unit.
    if (first >> 16)
        text.append(QChar(static_cast<ushort>(first >> 16)));
    text.append(QChar(static_cast<ushort>(first & 0xFFFF)));
    if (second != 0)
    {
        if (second >> 16)
            text.append(QChar(static_cast<ushort>(second >> 16)));
        text.append(QChar(static_cast<ushort>(second & 0xFFFF)));
    }
    return text;
}

// An empty text matches nothing, so an escape number out of range ends as null.
const One* One::FromOldKey(quint64 key)
{
    return Find(IdFromOldKey(key), nullptr);
}

} // namespace velquor::Emoji
