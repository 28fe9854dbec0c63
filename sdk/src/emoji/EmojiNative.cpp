/*
 * Offers the emoji table and its searches on plain UTF-16 and UTF-8 strings, without Qt. The first
 * Init unpacks the constant records; the searches and section lists call it themselves, while
 * ByIndex and splitEmoji rely on an earlier call. Each entry's UTF-8 form is stored beside it, so
 * that splitting a text needs no conversion.
 */
#include <velquor/emoji/EmojiNative.h>

#include <array>
#include <mutex>
#include <stdexcept>

#include <velquor/ZqString.h>

#include "details/EmojiTables.h"

namespace velquor::Emoji::native
{

std::atomic<bool> isInitialized{false};

namespace
{

using namespace velquor::Emoji::details;

// Function-local, so that a caller during static initialisation finds it
// constructed.
struct Table
{
    std::once_flag built;
    std::vector<One> items;
    // Kept in step with items: the same index names the same emoji in both.
    std::vector<std::string> utf8; // table texts in UTF-8, for splitEmoji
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
    t.utf8.reserve(kEntryCount);
    int p = 0;
    for (int i = 0; i < kEntryCount; ++i)
    {
        // Lengths add up in p to give each text's place in the pool, so the records must be read
        // in order.
        const int n = recordLength(i);
        // Holds the base's index plus 1, or 0 without a base, which must already have been pushed.
        const int link = recordLink(i);
        One one{std::u16string(kIdData + p, kIdData + p + n),
                static_cast<std::uint16_t>(recordColumn(i)),
                static_cast<std::uint16_t>(recordRow(i)),
                recordPostfixed(i),
                recordColorable(i),
                link != 0 ? &t.items[link - 1] : nullptr};
        // Must precede the move below, which takes the text out of one.
        t.utf8.push_back(experimental::utf16_to_utf8(one.text));
        t.items.push_back(std::move(one));
        p += n;
    }
    // The release lets ByIndex and splitEmoji read the table without call_once once they have seen
    // true.
    isInitialized.store(true, std::memory_order_release);
}

int FindIndex(const char16_t* begin, const char16_t* end, int* length)
{
    return findIndex(begin, end, length, [](const char16_t* p) { return *p; });
}

} // namespace

void Init()
{
    Table& t = table();
    std::call_once(t.built, build, t);
}

const One* ByIndex(int index)
{
    if (!isInitialized.load(std::memory_order_acquire))
        return nullptr;
    const auto& items = table().items;
    return index >= 0 && index < static_cast<int>(items.size()) ? &items[index] : nullptr;
}

int GetSectionCount(Section section)
{
    return section >= People && section <= Symbols ? kSectionSizes[section - 1] : 0;
}

std::vector<const One*> GetSection(Section section)
{
    if (section < People || section > Symbols)
        return {};
    Init();
    Table& t = table();
    // The size table and sectionStart count sections from 0.
    const int s = section - 1;
    // Fills the list once, even when several threads ask together; what is returned is a copy.
    std::call_once(t.sectionBuilt[s],
                   [&t, s]
                   {
                       const int start = sectionStart(s);
                       auto& list = t.sections[s];
                       list.reserve(kSectionSizes[s]);
                       for (int i = start; i < start + kSectionSizes[s]; ++i)
                           list.push_back(&t.items[kSectionData[i]]);
                   });
    return t.sections[s];
}

const One* Find(const char16_t* begin, const char16_t* end, int* length)
{
    Init();
    const int r = FindIndex(begin, end, length);
    // Takes off the 1 that the trie adds to keep 0 for no match.
    return r != 0 ? &table().items[r - 1] : nullptr;
}

const One* FindReplace(const char16_t* begin, const char16_t* end, int* length)
{
    Init();
    const int r = findEmoticon(begin, end, length, [](const char16_t* p) { return *p; });
    // Index 0 is a hit here, as findEmoticon marks no match with -1.
    return r >= 0 ? &table().items[r] : nullptr;
}

// Throws before the first Init instead of building the table. Matches come out in text order with
// repeats kept, spelled as in the table.
std::vector<std::string> splitEmoji(const std::string& utf8)
{
    if (!isInitialized.load(std::memory_order_acquire))
        throw std::runtime_error("Should call Emoji::Init() before splitting");
    // Indices first: the strings are then built once, in a vector that
    // never moves them. The text is read in place, as UTF-16 units.
    std::vector<int> found;
    const auto read = [](const Utf8Units& u) { return u.unit(); };
    Utf8Units p(utf8.data(), utf8.data() + utf8.size());
    // An empty range at the end of the text: p equals it once the last character, or any malformed
    // tail, has been passed.
    const Utf8Units end(utf8.data() + utf8.size(), utf8.data() + utf8.size());
    while (p != end)
    {
        // findLongest moves stop just on a match, to the unit behind the key, which may include a
        // U+FE0F. Otherwise p advances one UTF-16 unit, so an unmatched four-byte character takes
        // two steps.
        Utf8Units stop = p;
        const int r = findLongest(p, end, &stop, read);
        if (r != 0)
        {
            found.push_back(r - 1);
            p = stop;
        }
        else
            ++p;
    }
    const auto& texts = table().utf8;
    std::vector<std::string> result;
    result.reserve(found.size());
    for (int i : found)
        result.push_back(texts[i]);
    return result;
}

} // namespace velquor::Emoji::native
