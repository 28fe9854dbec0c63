#include "velquor/ZqStringUtils.h"

#include <cstdint>
#include <locale>

#include <boost/regex.hpp>

#include "velquor/Utils.h"
#include "velquor/ZqString.h"

namespace velquor
{
namespace
{

// Reads digits the way a stream reads "0x" + digits as an unsigned 32-bit
// hexadecimal number: stops at the first non-digit, 0 without digits,
// 0xFFFFFFFF past 32 bits.
std::uint32_t readHex(const std::string& digits)
{
    std::uint64_t value = 0;
    for (const char c : digits)
    {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            break;
        value = value * 16 + static_cast<std::uint64_t>(d);
        if (value > 0xFFFFFFFFu)
            return 0xFFFFFFFFu;
    }
    return static_cast<std::uint32_t>(value);
}

std::uint16_t escapeUnit(const std::string& digits, std::uint16_t offset)
{
    return static_cast<std::uint16_t>(static_cast<std::uint16_t>(readHex(digits)) - offset);
}

std::string replaceEscapes(const std::string& text, const char* pattern, std::uint16_t offset)
{
    return boost::regex_replace(
        text, boost::regex(pattern),
        [offset](const boost::smatch& m) -> std::string
        {
            try
            {
                return utf16_to_utf8(std::wstring(1, static_cast<wchar_t>(escapeUnit(m[1].str(), offset))));
            }
            catch (...)
            {
                return "X";
            }
        });
}

} // namespace

std::string Trim(std::string text, std::size_t n)
{
    return trim(std::move(text), n);
}

std::vector<std::string> Split(std::string text, char separator)
{
    const std::locale loc;
    auto first = text.begin();
    auto last = text.end();
    while (first != last && std::isspace(*first, loc))
        ++first;
    while (last != first && std::isspace(*(last - 1), loc))
        --last;
    const std::string body(first, last);

    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;)
    {
        const std::size_t pos = body.find(separator, start);
        if (pos == std::string::npos)
        {
            pieces.push_back(body.substr(start));
            return pieces;
        }
        pieces.push_back(body.substr(start, pos - start));
        start = pos + 1;
    }
}

std::string ReplaceUCodes(std::string text)
{
    return replaceEscapes(text, "\\\\u([0-9a-zA-Z]+)", 0);
}
std::string ReplaceUCodes4(std::string text)
{
    return replaceEscapes(text, "\\\\u([0-9a-zA-Z]{4})", 0);
}
std::string ReplaceUCodes6(std::string text)
{
    return replaceEscapes(text, "\\\\u([0-9a-zA-Z]{6})", 0x2500);
}

std::wstring ReplaceUCodes4_16(std::string text)
{
    const std::wstring wide = experimental::utf8_to_wstring(text);
    return boost::regex_replace(wide, boost::wregex(L"\\\\u([0-9a-zA-Z]{4})"),
                                [](const boost::wsmatch& m) -> std::wstring
                                {
                                    try
                                    {
                                        const std::string digits = experimental::wstring_to_utf8(m[1].str());
                                        return std::wstring(1, static_cast<wchar_t>(escapeUnit(digits, 0)));
                                    }
                                    catch (...)
                                    {
                                        return L"X";
                                    }
                                });
}

std::string extractJsonAfterRegex(std::string text, std::string pattern)
{
    const std::wstring wideText = utf8_to_utf16(text);
    const boost::wregex re(utf8_to_utf16(pattern));
    boost::wsmatch m;
    if (!boost::regex_search(wideText, m, re) || m[0].second == wideText.end())
        return std::string();

    const std::size_t from = static_cast<std::size_t>(m[0].second - wideText.begin());
    const std::size_t n = wideText.size();
    std::size_t start = std::wstring::npos;
    std::size_t end = std::wstring::npos;
    int depth = 0;
    bool inString = false;
    for (std::size_t i = from; i < n && end == std::wstring::npos; ++i)
    {
        const wchar_t c = wideText[i];
        if (c == L'\\')
        {
            ++i; // the escaped character is skipped, inside strings or not
        }
        else if (c == L'"')
        {
            inString = !inString;
        }
        else if (!inString && c == L'{')
        {
            if (depth++ == 0)
                start = i;
        }
        else if (!inString && c == L'}')
        {
            if (depth-- == 1)
                end = i + 1;
        }
    }
    if (start == std::wstring::npos || end == std::wstring::npos)
        return std::string();
    return utf16_to_utf8(wideText.substr(start, end - start));
}

} // namespace velquor
