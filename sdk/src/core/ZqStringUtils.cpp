#include "velquor/ZqStringUtils.h"

#include <algorithm>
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

// Narrows [first, last) to the first balanced JSON object after the first
// match of re in it; false when there is none. A backslash skips the next
// unit, inside strings or not.
template <class It, class Regex> bool findObjectAfter(It& first, It& last, const Regex& re)
{
    boost::match_results<It> m;
    if (!boost::regex_search(first, last, m, re) || m[0].second == last)
        return false;
    It start = last;
    int depth = 0;
    bool inString = false;
    for (It i = m[0].second; i != last; ++i)
    {
        const auto c = *i;
        if (c == '\\')
        {
            if (++i == last)
                break;
        }
        else if (c == '"')
        {
            inString = !inString;
        }
        else if (!inString && c == '{')
        {
            if (depth++ == 0)
                start = i;
        }
        else if (!inString && c == '}')
        {
            if (depth-- == 1)
            {
                first = start;
                last = i + 1;
                return true;
            }
        }
    }
    return false;
}

// Whether a pattern matches the same spans of a valid UTF-8 page in bytes
// as in UTF-16 units: ASCII only, and nothing that matches one non-ASCII
// character (".", "[^", the negated classes, code escapes, flags). Classes
// such as \s and \d match only ASCII in the classic locale, in both forms.
bool matchesBytesLikeUnits(const std::string& pattern)
{
    const std::size_t n = pattern.size();
    for (std::size_t i = 0; i < n; ++i)
    {
        const auto c = static_cast<unsigned char>(pattern[i]);
        if (c >= 0x80 || c == '.')
            return false;
        if (c == '[' && i + 1 < n && pattern[i + 1] == '^')
            return false;
        if (c == '(' && i + 1 < n && pattern[i + 1] == '?' && (i + 2 >= n || pattern[i + 2] != ':'))
            return false;
        if (c == '\\')
        {
            if (++i == n)
                return false;
            const auto e = static_cast<unsigned char>(pattern[i]);
            const bool alnum = (e >= '0' && e <= '9') || (e >= 'a' && e <= 'z') || (e >= 'A' && e <= 'Z');
            if (alnum && e != 's' && e != 'd')
                return false;
        }
    }
    return true;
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
    return extractNestedJsonAfterRegex(text, {pattern});
}

std::string extractNestedJsonAfterRegex(const std::string& text, const std::vector<std::string>& patterns)
{
    if (patterns.empty())
        return std::string();
    // Bytes and UTF-16 units give the same matches and the same object when
    // the page is valid UTF-8 and the patterns can only match ASCII the same
    // way in both: then the page is searched as it is, without a wide copy.
    const bool bytes =
        isValidUtf8(text) && std::all_of(patterns.begin(), patterns.end(), &matchesBytesLikeUnits);
    if (bytes)
    {
        auto first = text.begin();
        auto last = text.end();
        for (const std::string& pattern : patterns)
            if (!findObjectAfter(first, last, boost::regex(pattern)))
                return std::string();
        return std::string(first, last);
    }
    const std::wstring wide = utf8_to_utf16(text);
    auto first = wide.begin();
    auto last = wide.end();
    for (const std::string& pattern : patterns)
        if (!findObjectAfter(first, last, boost::wregex(utf8_to_utf16(pattern))))
            return std::string();
    return utf16_to_utf8(std::wstring(first, last));
}

} // namespace velquor
