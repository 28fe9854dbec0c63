// The emoji recogniser and splitter on arbitrary input. The bytes are split
// as UTF-8 and also read as UTF-16 units: every result must be a table text,
// and every match must cover exactly its key's units, each followed by at
// most one U+FE0F, inside the range.

#include <velquor/emoji/EmojiNative.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <velquor/ZqString.h>

namespace native = velquor::Emoji::native;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::set<std::string> texts = []
    {
        native::Init();
        std::set<std::string> all;
        for (int i = 0; const native::One* one = native::ByIndex(i); ++i)
            all.insert(velquor::experimental::utf16_to_utf8(one->text));
        return all;
    }();

    for (const std::string& s : native::splitEmoji(std::string(reinterpret_cast<const char*>(data), size)))
        if (!texts.count(s))
            std::abort();

    std::vector<char16_t> units(size / 2);
    if (!units.empty())
        std::memcpy(units.data(), data, units.size() * 2);
    for (std::size_t at = 0; at < units.size(); ++at)
    {
        int length = -1;
        const native::One* one = native::Find(units.data() + at, units.data() + units.size(), &length);
        if (!one)
        {
            if (length != -1)
                std::abort();
            continue;
        }
        if (length <= 0 || at + length > units.size())
            std::abort();
        std::u16string key;
        for (char16_t u : one->text)
            if (u != 0xFE0F)
                key += u;
        std::u16string seen;
        for (int k = 0; k < length; ++k)
        {
            const char16_t u = units[at + k];
            if (u != 0xFE0F)
                seen += u;
            else if (k == 0 || units[at + k - 1] == 0xFE0F)
                std::abort();
        }
        if (seen != key)
            std::abort();
    }
    return 0;
}
