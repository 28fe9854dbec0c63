// Emoji splitting over 10 MB of mixed captions against PCRE2-JIT matching the
// alternation of all keys (longest first, an optional U+FE0F after each unit)
// on the same text, already in UTF-16. Both make the list of table texts in
// UTF-8; the PCRE2 side stops with an error when its list differs.

#define PCRE2_CODE_UNIT_WIDTH 16

#include <velquor/emoji/EmojiNative.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <random>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include <benchmark/benchmark.h>
#include <pcre2.h>

#include <velquor/ZqString.h>

#include "support/BenchMain.h"

// Counts every allocation, to show that the recogniser makes none.
static std::atomic<long> allocations{0};

// Replaces the global operator for the whole program, so the library's and the standard
// containers' allocations count too. A reader of the counter must therefore take a difference
// around the code it measures.
void* operator new(std::size_t size)
{
    ++allocations;
    // malloc(0) may return null, which would look like a failure here, so a zero size asks for one
    // byte.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

// Memory from the operator new above comes from malloc, so both forms of delete must hand it to
// free.
void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace
{

namespace native = velquor::Emoji::native;

constexpr std::size_t kTextSize = 10 * 1024 * 1024;

// Walks the indices from 0 until ByIndex gives null. The order is that of the table, so a seeded
// random pick finds the same entry in each run.
std::vector<const native::One*> entries()
{
    native::Init();
    std::vector<const native::One*> all;
    for (int i = 0; const native::One* one = native::ByIndex(i); ++i)
        all.push_back(one);
    return all;
}

// Drops each U+FE0F so that spellings differing only in it share one key: 2764 FE0F and 2764 both
// give 2764.
std::u16string keyOf(const std::u16string& text)
{
    std::u16string key;
    for (char16_t u : text)
        if (u != 0xFE0F)
            key += u;
    return key;
}

// Captions of four kinds: Latin prose, CJK, emoji-heavy and U+FE0F-laden.
const std::string& captions()
{
    static const std::string text = []
    {
        const auto all = entries();
        std::mt19937 random(7);
        const char* words[] = {"sunset", "coffee", "weekend", "with", "friends", "the",
                               "best",   "day",    "#travel", "love", "this",    "place",
                               "new",    "post",   "link",    "in",   "bio"};
        std::u16string caption;
        std::string out;
        // The size is tested between captions, so the text ends on a whole caption and may run
        // past kTextSize by part of one.
        while (out.size() < kTextSize)
        {
            caption.clear();
            const int kind = static_cast<int>(random() % 4);
            for (int n = 0; n < 40; ++n)
            {
                // One draw in ten (r == 9) is a table emoji in all kinds. Kind 1 adds six draws of
                // CJK, kind 2 five more of emoji, kind 3 four of U+FE0F-laden keys; the rest are
                // words. Kind 0 thus has nine words to one emoji.
                const unsigned r = random() % 10;
                if (kind == 1 && r < 6)
                    caption += static_cast<char16_t>(0x4E00 + random() % 0x5000);
                else if ((kind == 2 && r < 5) || r == 9)
                    caption += all[random() % all.size()]->text;
                else if (kind == 3 && r < 4)
                {
                    // Each unit of the key gets its own U+FE0F, so a key of 0023 20E3 becomes 0023
                    // FE0F 20E3 FE0F.
                    for (char16_t u : keyOf(all[random() % all.size()]->text))
                        caption += {u, u'\xFE0F'};
                }
                else
                {
                    const char* w = words[random() % (sizeof words / sizeof words[0])];
                    caption.append(w, w + std::char_traits<char>::length(w));
                }
                caption += u' ';
            }
            caption += u'\n';
            out += velquor::experimental::utf16_to_utf8(caption);
        }
        return out;
    }();
    return text;
}

// Converted once and kept, so benchmarks that fetch it before their loop do not time the
// conversion.
const std::u16string& captions16()
{
    static const std::u16string text = velquor::experimental::utf8_to_utf16(captions());
    return text;
}

void SplitEmoji_Velquor(benchmark::State& state)
{
    const std::string& text = captions();
    std::size_t found = 0;
    for (auto _ : state)
    {
        const auto result = native::splitEmoji(text);
        found = result.size();
        benchmark::DoNotOptimize(result.data());
    }
    state.counters["emoji"] = static_cast<double>(found);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(SplitEmoji_Velquor)->Unit(benchmark::kMillisecond);

// The UTF-8 to UTF-16 conversion that splitEmoji starts with.
void Utf8ToUtf16(benchmark::State& state)
{
    const std::string& text = captions();
    for (auto _ : state)
    {
        const std::u16string units = velquor::experimental::utf8_to_utf16(text);
        benchmark::DoNotOptimize(units.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(Utf8ToUtf16)->Unit(benchmark::kMillisecond);

// The recogniser alone on the UTF-16 text, no conversion and no strings.
void FindScan_Velquor(benchmark::State& state)
{
    const std::u16string& text = captions16();
    // Set-up and the shared text come before the counter is read, which keeps their allocations
    // out of the difference.
    native::Init();
    std::size_t found = 0;
    const long before = allocations;
    for (auto _ : state)
    {
        found = 0;
        const char16_t* p = text.data();
        const char16_t* const end = p + text.size();
        while (p != end)
        {
            int length = 0;
            // A match moves the scan past the whole emoji, a miss by one unit. The loop relies on
            // a match reporting a length above zero; otherwise p would stand still.
            if (native::Find(p, end, &length))
            {
                ++found;
                p += length;
            }
            else
                ++p;
        }
        benchmark::DoNotOptimize(found);
    }
    // The total over all passes, not an average for one.
    state.counters["allocations"] = static_cast<double>(allocations - before);
    state.counters["emoji"] = static_cast<double>(found);
    // The rate uses the UTF-8 size although the scan reads UTF-16, so it compares directly with
    // splitEmoji's.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * captions().size()));
}
BENCHMARK(FindScan_Velquor)->Unit(benchmark::kMillisecond);

// The keys as one alternation; PCRE2's 64K limit on a compiled pattern needs
// the alternatives factored by their common prefixes. Within each group the
// longer keys come first and a key that ends there is the empty alternative
// at the end, so the leftmost match is the longest one.
struct KeyTrie
{
    std::map<char16_t, KeyTrie> next;
    // Set where a key stops. Such a node may still have children, when the key is a prefix of a
    // longer one.
    bool end = false;
};

// Writes one group for a node and recurses into its children. Keys A and AB give
// (?:\x{41}\x{FE0F}?(?:\x{42}\x{FE0F}?|)): after A the group tries B first and then matches
// nothing, which leaves A alone.
void appendPattern(const KeyTrie& node, std::string& pattern)
{
    char unit[32];
    bool first = true;
    pattern += "(?:";
    for (const auto& [u, child] : node.next)
    {
        if (!first)
            pattern += '|';
        first = false;
        // The longest unit text, \x{FFFF}\x{FE0F}?, takes 17 characters and a NUL, so the buffer
        // has room.
        std::snprintf(unit, sizeof unit, "\\x{%X}\\x{FE0F}?", static_cast<unsigned>(u));
        pattern += unit;
        if (!child.next.empty())
            appendPattern(child, pattern);
    }
    if (node.end)
        pattern += '|';
    pattern += ')';
}

pcre2_code* alternation()
{
    KeyTrie root;
    for (const auto* one : entries())
    {
        KeyTrie* node = &root;
        for (char16_t u : keyOf(one->text))
            node = &node->next[u];
        node->end = true;
    }
    std::string pattern;
    appendPattern(root, pattern);
    // The pattern is plain ASCII, so widening char by char gives valid UTF-16.
    const std::u16string wide(pattern.begin(), pattern.end());
    int error = 0;
    PCRE2_SIZE offset = 0;
    // Without PCRE2_UTF the pattern matches single 16-bit units, so the halves of a surrogate pair
    // can stand as separate \x{...} items with U+FE0F between them.
    pcre2_code* code =
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(wide.data()), wide.size(), 0, &error, &offset, nullptr);
    if (!code)
    {
        PCRE2_UCHAR message[256];
        pcre2_get_error_message(error, message, 256);
        std::string text = "pcre2: ";
        for (const PCRE2_UCHAR* c = message; *c; ++c)
            text += static_cast<char>(*c);
        throw std::runtime_error(text);
    }
    // pcre2_jit_match runs JIT code alone and has no interpreter to fall back on, so a failure
    // here has to stop the benchmark.
    if (pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) != 0)
        throw std::runtime_error("pcre2: no JIT");
    return code;
}

// The table text of each key, as splitEmoji gives it.
const std::unordered_map<std::u16string, std::string>& textOfKey()
{
    static const std::unordered_map<std::u16string, std::string> map = []
    {
        std::unordered_map<std::u16string, std::string> made;
        // emplace keeps the first text when two entries reduce to the same key.
        for (const auto* one : entries())
            made.emplace(keyOf(one->text), velquor::experimental::utf16_to_utf8(one->text));
        return made;
    }();
    return map;
}

void SplitEmoji_Pcre2Jit(benchmark::State& state)
{
    // The benchmark library may call this function several times; the static compiles the pattern
    // once, outside the timed loop.
    static pcre2_code* const code = alternation();
    const std::u16string& text = captions16();
    const auto& texts = textOfKey();
    pcre2_match_data* match = pcre2_match_data_create_from_pattern(code, nullptr);
    const auto subject = reinterpret_cast<PCRE2_SPTR>(text.data());
    std::vector<std::string> result;
    std::u16string key;
    for (auto _ : state)
    {
        // A new vector, not clear(), gives up the old capacity, so each pass pays for growing its
        // list.
        result = std::vector<std::string>();
        PCRE2_SIZE at = 0;
        while (at < text.size() && pcre2_jit_match(code, subject, text.size(), at, 0, match, nullptr) > 0)
        {
            const PCRE2_SIZE* span = pcre2_get_ovector_pointer(match);
            if (span[1] > span[0])
            {
                key.clear();
                for (PCRE2_SIZE i = span[0]; i < span[1]; ++i)
                    if (text[i] != 0xFE0F)
                        key += text[i];
                // The match may hold U+FE0F in places where the table text does not, so the
                // stripped key looks up the table's own spelling. An unknown key adds an empty
                // string.
                const auto found = texts.find(key);
                result.push_back(found != texts.end() ? found->second : std::string());
            }
            // An empty match steps on by one unit, since searching again from the same place would
            // loop forever.
            at = span[1] > span[0] ? span[1] : span[0] + 1;
        }
        benchmark::DoNotOptimize(result.data());
    }
    pcre2_match_data_free(match);
    // Runs after the loop, so it is not timed, and checks the list of the last pass.
    if (result != native::splitEmoji(captions()))
        state.SkipWithError("PCRE2 found other emoji than splitEmoji");
    state.counters["emoji"] = static_cast<double>(result.size());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * captions().size()));
}
BENCHMARK(SplitEmoji_Pcre2Jit)->Unit(benchmark::kMillisecond);

} // namespace

VELQUOR_BENCHMARK_MAIN()
