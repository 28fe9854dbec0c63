#include "velquor/ZqString.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

namespace velquor
{
namespace
{

enum class OnBad
{
    Skip, // drop the malformed part and go on
    Fail  // give up: the caller returns an empty result
};

template <class Units> void appendUnit(Units& out, std::uint32_t unit)
{
    out.push_back(static_cast<typename Units::value_type>(unit));
}

// Returns false only with OnBad::Fail on malformed input. Decoding starts at
// byte from, which must begin a character.
template <class Units> bool decodeUtf8(const std::string& in, Units& out, OnBad onBad, std::size_t from = 0)
{
    const bool strict = onBad == OnBad::Fail;
    const std::size_t n = in.size();
    std::size_t i = from;
    while (i < n)
    {
        const auto lead = static_cast<unsigned char>(in[i++]);
        if (lead < 0x80)
        {
            appendUnit(out, lead);
            continue;
        }
        if (lead < 0xC2 || lead > 0xF4)
        {
            if (strict)
                return false;
            continue;
        }
        const int need = lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
        std::uint32_t value = lead & (need == 1 ? 0x1F : need == 2 ? 0x0F : 0x07);
        bool complete = true;
        for (int k = 0; k < need; ++k)
        {
            if (i == n)
                return !strict; // an unfinished sequence at the end is dropped
            const auto next = static_cast<unsigned char>(in[i]);
            if ((next & 0xC0) != 0x80)
            {
                // The byte that broke the sequence is not consumed: it may
                // start a valid character of its own (often an emoji).
                complete = false;
                break;
            }
            ++i;
            value = (value << 6) | (next & 0x3F);
        }
        const bool overlong = (need == 2 && value < 0x800) || (need == 3 && value < 0x10000);
        if (!complete || value < 0x80 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF) || overlong)
        {
            if (strict)
                return false;
            continue;
        }
        if (value <= 0xFFFF)
        {
            appendUnit(out, value);
        }
        else
        {
            appendUnit(out, 0xD800 + ((value - 0x10000) >> 10));
            appendUnit(out, 0xDC00 + ((value - 0x10000) & 0x3FF));
        }
    }
    return true;
}

void appendUtf8(std::string& out, std::uint32_t value)
{
    if (value < 0x80)
    {
        out.push_back(static_cast<char>(value));
    }
    else if (value < 0x800)
    {
        out.push_back(static_cast<char>(0xC0 | (value >> 6)));
        out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
    }
    else if (value < 0x10000)
    {
        out.push_back(static_cast<char>(0xE0 | (value >> 12)));
        out.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
    }
    else
    {
        out.push_back(static_cast<char>(0xF0 | (value >> 18)));
        out.push_back(static_cast<char>(0x80 | ((value >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
    }
}

bool isHighSurrogate(std::uint32_t u)
{
    return u >= 0xD800 && u <= 0xDBFF;
}
bool isLowSurrogate(std::uint32_t u)
{
    return u >= 0xDC00 && u <= 0xDFFF;
}

// Returns false only with OnBad::Fail on malformed input. A wchar_t above
// 0xFFFF is not a UTF-16 unit and counts as malformed.
template <class Units> bool encodeUtf8(const Units& in, std::string& out, OnBad onBad)
{
    const bool strict = onBad == OnBad::Fail;
    const std::size_t n = in.size();
    for (std::size_t i = 0; i < n; ++i)
    {
        const auto unit = static_cast<std::uint32_t>(in[i]);
        if (unit > 0xFFFF || isLowSurrogate(unit) || (isHighSurrogate(unit) && i + 1 == n))
        {
            if (strict)
                return false;
            continue;
        }
        if (!isHighSurrogate(unit))
        {
            appendUtf8(out, unit);
            continue;
        }
        // A high surrogate takes the next unit with it, paired or not.
        const auto low = static_cast<std::uint32_t>(in[++i]);
        if (!isLowSurrogate(low))
        {
            if (strict)
                return false;
            continue;
        }
        appendUtf8(out, 0x10000 + (((unit & 0x3FF) << 10) | (low & 0x3FF)));
    }
    return true;
}

// Takes units and keeps none: decoding only to check the text.
struct DiscardUnits
{
    using value_type = std::uint32_t;
    void push_back(value_type) {}
};

// Empty when decoding fails (only possible with OnBad::Fail).
template <class Units> Units decode(const std::string& text, OnBad onBad)
{
    Units out;
    out.reserve(text.size());
    if (!decodeUtf8(text, out, onBad))
        return Units();
    return out;
}

template <class Units> std::string encode(const Units& text, OnBad onBad)
{
    std::string out;
    out.reserve(text.size());
    if (!encodeUtf8(text, out, onBad))
        return std::string();
    return out;
}

// The codeset of the user's default locale, read without switching the
// process locale so that other threads are not disturbed.
std::string userCodeset()
{
    locale_t loc = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    if (!loc)
        loc = newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
    if (!loc)
        return "ANSI_X3.4-1968";
    std::string codeset = nl_langinfo_l(CODESET, loc);
    freelocale(loc);
    return codeset;
}

class Iconv
{
public:
    Iconv(const std::string& to, const std::string& from) : cd_(iconv_open(to.c_str(), from.c_str())) {}
    ~Iconv()
    {
        if (valid())
            iconv_close(cd_);
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;

    bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // Converts [*in, *in + *left) into out, advancing *in and *left. Returns
    // 0 when everything was converted, else errno (EILSEQ, EINVAL).
    int convert(char** in, std::size_t* left, std::string& out)
    {
        char buffer[4096];
        while (*left > 0)
        {
            char* dst = buffer;
            std::size_t room = sizeof buffer;
            const std::size_t rc = iconv(cd_, in, left, &dst, &room);
            out.append(buffer, static_cast<std::size_t>(dst - buffer));
            if (rc == static_cast<std::size_t>(-1) && errno != E2BIG)
                return errno;
        }
        return 0;
    }

private:
    iconv_t cd_;
};

// Length of the well-formed UTF-8 character at the start of [p, p + left),
// or 0 when there is none.
std::size_t utf8CharLength(const char* p, std::size_t left)
{
    std::u16string units;
    for (std::size_t len = 1; len <= 4 && len <= left; ++len)
    {
        units.clear();
        if (decodeUtf8(std::string(p, len), units, OnBad::Fail) && !units.empty())
            return len;
    }
    return 0;
}

// Converts text between codesets. Without replaceBad, input the source
// codeset rejects gives an empty result; with it, each such character (or
// malformed byte of UTF-8 input) becomes "?", like the default character of a
// code page conversion.
std::string convertCodeset(std::string text, const std::string& to, const std::string& from, bool replaceBad)
{
    if (text.empty())
        return std::string();
    Iconv cd(to, from);
    if (!cd.valid())
        return std::string();
    std::string out;
    char* in = &text[0];
    std::size_t left = text.size();
    while (left > 0)
    {
        const int err = cd.convert(&in, &left, out);
        if (err == 0)
            break;
        if (!replaceBad)
            return std::string();
        out.push_back('?');
        if (err != EILSEQ)
            break; // truncated sequence at the end
        const std::size_t skip = utf8CharLength(in, left);
        in += skip ? skip : 1;
        left -= skip ? skip : 1;
    }
    return out;
}

} // namespace

std::wstring utf8_to_utf16(std::string text)
{
    return decode<std::wstring>(text, OnBad::Fail);
}
std::string utf16_to_utf8(std::wstring text)
{
    return encode(text, OnBad::Fail);
}

std::wstring utf8_to_utf16_2(std::string text)
{
    return decode<std::wstring>(text, OnBad::Skip);
}
std::string utf16_to_utf8_2(std::wstring text)
{
    return encode(text, OnBad::Skip);
}
std::wstring utf8_to_wstring(std::string text)
{
    return decode<std::wstring>(text, OnBad::Skip);
}
std::string wstring_to_utf8(std::wstring text)
{
    return encode(text, OnBad::Skip);
}

namespace experimental
{
std::wstring utf8_to_wstring(std::string text)
{
    return decode<std::wstring>(text, OnBad::Skip);
}
std::string wstring_to_utf8(std::wstring text)
{
    return encode(text, OnBad::Skip);
}
std::u16string utf8_to_utf16(std::string text)
{
    return decode<std::u16string>(text, OnBad::Skip);
}
std::string utf16_to_utf8(std::u16string text)
{
    return encode(text, OnBad::Skip);
}
} // namespace experimental

bool isValidUtf8(const std::string& text)
{
    // ASCII runs, most of a web page, are skipped eight bytes at a time.
    const std::size_t n = text.size();
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8)
    {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, sizeof word);
        if (word & 0x8080808080808080ULL)
            break;
    }
    while (i < n && static_cast<unsigned char>(text[i]) < 0x80)
        ++i;
    DiscardUnits none;
    return i == n || decodeUtf8(text, none, OnBad::Fail, i);
}

std::string ansi_to_utf8(std::string text)
{
    return convertCodeset(std::move(text), "UTF-8", userCodeset(), false);
}

std::string utf8_to_ansi(std::string text)
{
    return convertCodeset(std::move(text), userCodeset(), "UTF-8", true);
}

std::wstring correct_xml_chars(std::wstring text)
{
    std::wstring out;
    out.reserve(text.size());
    for (const wchar_t c : text)
    {
        const auto u = static_cast<std::uint32_t>(c);
        const bool allowed = u == 0x09 || u == 0x0A || u == 0x0D || (u >= 0x20 && u <= 0x7E) ||
                             (u >= 0xA0 && u <= 0xD7FF) || (u >= 0xE000 && u <= 0xFDCF) ||
                             (u >= 0xFDE0 && u <= 0xFFFD);
        if (allowed)
            out.push_back(c);
    }
    return out;
}

} // namespace velquor
