#pragma once

// The catalogue's constant data, generated at build time from Unicode's emoji
// data (emoji_tables.py), and the recogniser that walks its key trie. Shared
// by the 16-bit and the Qt interface; private to the emoji libraries and
// their tests.

#include <algorithm>
#include <cstdint>

namespace velquor::Emoji::details
{

constexpr int kSectionCount = 7;
constexpr int kRecordSize = 6;
constexpr char16_t kVariationSelector16 = 0xFE0F;

// One trie node: its followers are units [edges, edges + count) of
// kTrieUnits with their nodes in kTrieTargets; a dense node holds a jump
// table over the whole range starting at kTrieUnits[edges], 0 marking a gap.
struct TrieNode
{
    std::uint32_t edges;
    std::uint16_t count;
    std::uint16_t value; // table index + 1 of the key ending here, or 0
    std::uint16_t dense;
};

struct Emoticon
{
    const char16_t* text;
    int length;
    int index;
};

extern const int kEntryCount;
extern const int kIdDataSize;
extern const int kBaseCount;
extern const int kSectionSizes[kSectionCount];
extern const unsigned char kData[];
extern const char16_t kIdData[];
extern const unsigned short kSectionData[];
extern const TrieNode kTrieNodes[];
extern const char16_t kTrieUnits[];
extern const unsigned short kTrieTargets[];
// The root's followers as a two-level jump table, since every unit of a text
// is looked up there: kRootPages maps the high byte to 1 + a page of 256
// targets in kRootTargets (0: no key starts in that page).
extern const unsigned char kRootPages[256];
extern const unsigned short kRootTargets[];
extern const Emoticon kEmoticons[];
extern const int kEmoticonCount;
extern const char* const kLegacyEscapes[];
extern const int kLegacyEscapeCount;

// Fields of record i of kData.
inline int recordLink(int i)
{
    return (kData[i * kRecordSize] | kData[i * kRecordSize + 1] << 8) & 0x0FFF;
}
inline int recordLength(int i)
{
    return kData[i * kRecordSize + 2] & 0x3F;
}
inline int recordColumn(int i)
{
    return kData[i * kRecordSize + 3] & 0x3F;
}
inline int recordRow(int i)
{
    return kData[i * kRecordSize + 4] & 0x3F;
}
inline bool recordPostfixed(int i)
{
    return (kData[i * kRecordSize + 4] & 0x40) != 0;
}
inline bool recordColorable(int i)
{
    return (kData[i * kRecordSize + 4] & 0x80) != 0;
}

// Start of section s (0-based) in kSectionData.
inline int sectionStart(int s)
{
    int start = 0;
    for (int i = 0; i < s; ++i)
        start += kSectionSizes[i];
    return start;
}

inline int trieStep(int node, char16_t unit)
{
    const TrieNode& n = kTrieNodes[node];
    if (n.count == 0)
        return 0;
    const char16_t* first = kTrieUnits + n.edges;
    if (n.dense)
    {
        const unsigned offset = static_cast<unsigned>(unit) - first[0];
        return offset < n.count ? kTrieTargets[n.edges + offset] : 0;
    }
    const char16_t* last = first + n.count;
    const char16_t* it = std::lower_bound(first, last, unit);
    return it != last && *it == unit ? kTrieTargets[n.edges + (it - first)] : 0;
}

// Longest key at begin, one optional U+FE0F accepted after every unit.
// Returns table index + 1 (0: none) and moves *stop past the key only on a
// match. read(p) gives the code unit at p, so one definition serves QChar
// and char16_t ranges and the UTF-16 view of UTF-8 text alike.
template <class It, class Read> int findLongest(It begin, It end, It* stop, Read read)
{
    if (begin == end)
        return 0;
    const char16_t first = read(begin);
    const int page = kRootPages[first >> 8];
    int node = page != 0 ? kRootTargets[(page - 1) * 256 + (first & 0xFF)] : 0;
    if (node == 0)
        return 0;
    It p = begin;
    ++p;
    if (p != end && read(p) == kVariationSelector16)
        ++p;
    int best = kTrieNodes[node].value;
    It bestEnd = p;
    while (p != end)
    {
        const int next = trieStep(node, read(p));
        if (next == 0)
            break;
        node = next;
        ++p;
        if (p != end && read(p) == kVariationSelector16)
            ++p;
        if (kTrieNodes[node].value != 0)
        {
            best = kTrieNodes[node].value;
            bestEnd = p;
        }
    }
    if (best != 0)
        *stop = bestEnd;
    return best;
}

// findLongest over code units; writes the length only on a match.
template <class Unit, class Read> int findIndex(const Unit* begin, const Unit* end, int* length, Read read)
{
    const Unit* stop = begin;
    const int best = findLongest(begin, end, &stop, read);
    if (best != 0 && length)
        *length = static_cast<int>(stop - begin);
    return best;
}

// The UTF-16 code units of UTF-8 text, read in place. Malformed bytes are
// passed over as the tolerant conversion drops them: a bad lead byte alone,
// a sequence cut by a byte that cannot continue it (that byte starts
// afresh), a complete sequence that is overlong, a surrogate or beyond
// U+10FFFF, and an unfinished sequence at the end.
class Utf8Units
{
public:
    Utf8Units(const char* at, const char* end)
        : at_(reinterpret_cast<const unsigned char*>(at)), end_(reinterpret_cast<const unsigned char*>(end))
    {
        settle();
    }

    bool operator==(const Utf8Units& other) const { return at_ == other.at_ && low_ == other.low_; }
    bool operator!=(const Utf8Units& other) const { return !(*this == other); }

    char16_t unit() const
    {
        if (value_ < 0x10000)
            return static_cast<char16_t>(value_);
        return static_cast<char16_t>(low_ ? 0xDC00 + ((value_ - 0x10000) & 0x3FF)
                                          : 0xD800 + ((value_ - 0x10000) >> 10));
    }

    Utf8Units& operator++()
    {
        if (value_ >= 0x10000 && !low_)
        {
            low_ = true;
            return *this;
        }
        low_ = false;
        at_ += length_;
        settle();
        return *this;
    }

private:
    // Moves at_ to the next well-formed character (or the end) and reads it.
    void settle()
    {
        while (at_ != end_)
        {
            const unsigned char lead = *at_;
            if (lead < 0x80)
            {
                value_ = lead;
                length_ = 1;
                return;
            }
            if (lead < 0xC2 || lead > 0xF4)
            {
                ++at_;
                continue;
            }
            const int need = lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
            std::uint32_t value = lead & (need == 1 ? 0x1F : need == 2 ? 0x0F : 0x07);
            int k = 0;
            for (; k < need && at_ + 1 + k != end_ && (at_[1 + k] & 0xC0) == 0x80; ++k)
                value = (value << 6) | (at_[1 + k] & 0x3F);
            if (k < need)
            {
                at_ = at_ + 1 + k == end_ ? end_ : at_ + 1 + k;
                continue;
            }
            const bool overlong = (need == 2 && value < 0x800) || (need == 3 && value < 0x10000);
            if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF) || overlong)
            {
                at_ += 1 + need;
                continue;
            }
            value_ = value;
            length_ = 1 + need;
            return;
        }
        value_ = 0;
        length_ = 0;
    }

    const unsigned char* at_;
    const unsigned char* end_;
    std::uint32_t value_ = 0;
    int length_ = 0;
    bool low_ = false;
};

// The emoticon at begin: table index, or -1; writes its length on a match.
template <class Unit, class Read> int findEmoticon(const Unit* begin, const Unit* end, int* length, Read read)
{
    // Rows are ordered longest first, so ">((" wins over ">(".
    for (int r = 0; r < kEmoticonCount; ++r)
    {
        const Emoticon& e = kEmoticons[r];
        if (end - begin < e.length)
            continue;
        int i = 0;
        while (i < e.length && read(begin + i) == e.text[i])
            ++i;
        if (i == e.length)
        {
            if (length)
                *length = e.length;
            return e.index;
        }
    }
    return -1;
}

} // namespace velquor::Emoji::details
