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
// Returns table index + 1 (0: none) and writes the length only on a match.
// read(p) gives the code unit at p, so one definition serves QChar and
// char16_t ranges alike.
template <class Unit, class Read> int findIndex(const Unit* begin, const Unit* end, int* length, Read read)
{
    int node = 0;
    int best = 0;
    std::ptrdiff_t bestLength = 0;
    const Unit* p = begin;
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
            bestLength = p - begin;
        }
    }
    if (best != 0 && length)
        *length = static_cast<int>(bestLength);
    return best;
}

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
