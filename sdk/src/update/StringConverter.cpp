/*
 * Converts UTF-8 text into zero-terminated wide strings that hold one UTF-16 unit per wchar_t. A
 * caller asks GetWStringSize for the room and then passes a buffer to ConvertToWString; both run
 * the same decoder, so the sizes agree.
 */
#include "velquor/update/StringConverter.h"

#include <cstdint>
#include <vector>

namespace
{

// Decodes UTF-8, dropping invalid sequences (stray continuation bytes,
// overlong forms, surrogates, values past U+10FFFF), into UTF-16 units.
std::vector<wchar_t> toUtf16(const char* text)
{
    std::vector<wchar_t> units;
    if (!text)
        return units;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p)
    {
        const unsigned char lead = *p;
        int extra;
        std::uint32_t value;
        std::uint32_t least;
        if (lead < 0x80)
        {
            units.push_back(wchar_t(lead));
            ++p;
            continue;
        }
        if ((lead & 0xE0) == 0xC0)
        {
            extra = 1;
            value = lead & 0x1F;
            least = 0x80;
        }
        else if ((lead & 0xF0) == 0xE0)
        {
            extra = 2;
            value = lead & 0x0F;
            least = 0x800;
        }
        else if ((lead & 0xF8) == 0xF0)
        {
            extra = 3;
            value = lead & 0x07;
            least = 0x10000;
        }
        else
        {
            ++p;
            continue;
        }
        ++p;
        int taken = 0;
        // The terminating zero is no continuation byte, so a sequence cut off by the end of the
        // text stops here.
        while (taken < extra && (*p & 0xC0) == 0x80)
        {
            value = (value << 6) | (*p & 0x3F);
            ++p;
            ++taken;
        }
        // The byte that broke a sequence is not consumed: E2 82 41 drops the first two bytes and
        // still yields 'A'. The lower bound catches overlong forms, such as C0 80, which decodes
        // to 0.
        if (taken < extra || value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            continue;
        if (value >= 0x10000)
        {
            // U+1F600 leaves 0xF600, which splits into D83D and DE00.
            value -= 0x10000;
            units.push_back(wchar_t(0xD800 + (value >> 10)));
            units.push_back(wchar_t(0xDC00 + (value & 0x3FF)));
        }
        else
            units.push_back(wchar_t(value));
    }
    return units;
}

} // namespace

// Counted in wchar_t with the terminator; null text gives 1.
extern "C" int GetWStringSize(const char* text)
{
    return int(toUtf16(text).size()) + 1;
}

extern "C" int ConvertToWString(const char* text, wchar_t* buffer, unsigned count)
{
    const auto units = toUtf16(text);
    // count is in wchar_t, not bytes. A buffer too small is left untouched.
    if (!buffer || count < units.size() + 1)
        return 0;
    for (size_t i = 0; i < units.size(); ++i)
        buffer[i] = units[i];
    buffer[units.size()] = 0;
    return 1;
}
