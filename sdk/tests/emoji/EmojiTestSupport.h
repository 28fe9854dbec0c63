/*
 * Builds test inputs from code points, maps texts to table indexes and supplies the split cases
 * and the reference matcher. Everything that identifies an entry goes through keyOf, which removes
 * the selectors, so spellings with and without them meet at the same key. The lookups call Init
 * themselves and therefore cannot serve a test that needs the table unbuilt.
 */
#pragma once

// Helpers shared by the emoji tests: texts written as code points, and a
// plain reference matcher over the built table that follows the matching
// rules literally (longest key, one optional U+FE0F after every unit).

#include <map>
#include <set>
#include <string>
#include <vector>

#include <velquor/emoji/EmojiNative.h>

namespace emoji_test
{

// Encodes code points as UTF-16: 0x1F600 leaves 0xF600 after the subtraction and becomes D83D
// DE00. Values below 0x10000 pass through unchecked, lone surrogates included.
inline std::u16string u16(std::initializer_list<char32_t> cps)
{
    std::u16string s;
    for (char32_t cp : cps)
    {
        if (cp >= 0x10000)
        {
            cp -= 0x10000;
            s += static_cast<char16_t>(0xD800 + (cp >> 10));
            s += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        }
        else
            s += static_cast<char16_t>(cp);
    }
    return s;
}

// Encodes by range into one to four bytes, so U+263A becomes E2 98 BA. Malformed input has to be
// written as raw bytes beside it, as some split cases do.
inline std::string utf8(std::initializer_list<char32_t> cps)
{
    std::string s;
    for (char32_t cp : cps)
    {
        if (cp < 0x80)
            s += static_cast<char>(cp);
        else if (cp < 0x800)
            s += {static_cast<char>(0xC0 | cp >> 6), static_cast<char>(0x80 | (cp & 0x3F))};
        else if (cp < 0x10000)
            s += {static_cast<char>(0xE0 | cp >> 12), static_cast<char>(0x80 | (cp >> 6 & 0x3F)),
                  static_cast<char>(0x80 | (cp & 0x3F))};
        else
            s += {static_cast<char>(0xF0 | cp >> 18), static_cast<char>(0x80 | (cp >> 12 & 0x3F)),
                  static_cast<char>(0x80 | (cp >> 6 & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
    }
    return s;
}

inline std::u16string keyOf(const std::u16string& text)
{
    std::u16string key;
    for (char16_t u : text)
        if (u != 0xFE0F)
            key += u;
    return key;
}

// All entries of the 16-bit table (builds it).
inline std::vector<const velquor::Emoji::native::One*> allEntries()
{
    velquor::Emoji::native::Init();
    std::vector<const velquor::Emoji::native::One*> all;
    // Relies on ByIndex returning null just past the last entry, which ends the loop. The pointers
    // still belong to the table.
    for (int i = 0; const auto* one = velquor::Emoji::native::ByIndex(i); ++i)
        all.push_back(one);
    return all;
}

// Table index of the entry whose key equals the key of text; -1 if none.
inline int indexOf(const std::u16string& text)
{
    // Built once, on the first call. It holds copied keys and plain indexes, no pointers into the
    // table.
    static const std::map<std::u16string, int> byKey = []
    {
        std::map<std::u16string, int> m;
        const auto all = allEntries();
        for (size_t i = 0; i < all.size(); ++i)
            m.emplace(keyOf(all[i]->text), static_cast<int>(i));
        return m;
    }();
    const auto it = byKey.find(keyOf(text));
    return it == byKey.end() ? -1 : it->second;
}

struct SplitCase
{
    const char* name;
    std::string input;
    // Texts as the table spells them, which may have more or fewer selectors than the input.
    std::vector<std::string> expected;
};

// Both variants split alike.
inline std::vector<SplitCase> splitCases()
{
    // In "digit before keycap skipped" no key starts with '1' and '2', so the search moves on one
    // unit and finds '2' with U+20E3. The bytes ED A0 BD would decode to the surrogate D83D; they
    // are dropped and the emoji behind them is still found.
    return {
        {"empty", "", {}},
        {"no emoji", "abc", {}},
        {"two in text",
         utf8({'a', 0x1F600, 'b', 0x1F44D, 0x1F3FB}),
         {utf8({0x1F600}), utf8({0x1F44D, 0x1F3FB})}},
        {"selector dropped", utf8({0x263A, 0xFE0F}), {utf8({0x263A})}},
        {"selector added", utf8({0x23, 0x20E3}), {utf8({0x23, 0xFE0F, 0x20E3})}},
        {"digit before keycap skipped", utf8({'1', '2', 0x20E3}), {utf8({0x32, 0xFE0F, 0x20E3})}},
        {"two in a row", utf8({0x1F600, 0x1F600}), {utf8({0x1F600}), utf8({0x1F600})}},
        {"invalid byte dropped", "\xFF" + utf8({0x1F600}), {utf8({0x1F600})}},
        {"cut sequence ends the text", utf8({0x1F600}) + "\xF0\x9F\x98", {utf8({0x1F600})}},
        {"encoded surrogate dropped", "\xED\xA0\xBD" + utf8({0x1F44D}), {utf8({0x1F44D})}},
        {"supplementary non-emoji skipped", utf8({0x1D11E, 0x1F1FA, 0x1F1F8}), {utf8({0x1F1FA, 0x1F1F8})}},
        {"lone skin tone", utf8({0x1F3FB, 'x'}), {}},
        {"sequence without selectors",
         utf8({0x1F575, 0x200D, 0x2640, '!'}),
         {utf8({0x1F575, 0xFE0F, 0x200D, 0x2640, 0xFE0F})}},
    };
}

struct Match
{
    int index = -1; // table index, -1 for none
    int length = 0;
    bool operator==(const Match& o) const { return index == o.index && length == o.length; }
};

// Reference matcher, deliberately naive: a set of all key prefixes.
class ReferenceMatcher
{
public:
    ReferenceMatcher()
    {
        const auto all = allEntries();
        for (size_t i = 0; i < all.size(); ++i)
        {
            const std::u16string key = keyOf(all[i]->text);
            keys_.emplace(key, static_cast<int>(i));
            // The full key is among its own prefixes, so the walk in match can reach its last
            // unit.
            for (size_t n = 1; n <= key.size(); ++n)
                prefixes_.insert(key.substr(0, n));
        }
    }

    Match match(const char16_t* begin, const char16_t* end) const
    {
        Match best;
        std::u16string prefix;
        const char16_t* p = begin;
        // The end is tested before *p is read. No stored prefix contains U+FE0F, so a leading
        // selector or a second one in a row stops the walk.
        while (p != end && prefixes_.count(prefix + *p))
        {
            prefix += *p++;
            if (p != end && *p == 0xFE0F)
                ++p;
            // Looked up after the selector is skipped, so the length includes it. For 1F441 FE0F
            // 200D the walk goes on to the joiner, but best stays at the eye with length 3.
            const auto it = keys_.find(prefix);
            if (it != keys_.end())
                best = {it->second, static_cast<int>(p - begin)};
        }
        return best;
    }

private:
    std::map<std::u16string, int> keys_;
    std::set<std::u16string> prefixes_;
};

} // namespace emoji_test
