#pragma once

// Letter case of the search sources' matching: ASCII only, so a tag, a
// query prefix or a name compares the same whatever locale the process runs
// under (Turkish lowers "I" to a dotless "ı" otherwise).

#include <string>

namespace velquor
{
namespace instagramcommunity
{
namespace stage
{

template <class Char> Char asciiLower(Char c)
{
    return c >= Char('A') && c <= Char('Z') ? Char(c - Char('A') + Char('a')) : c;
}

template <class Text> Text asciiLowerCopy(Text text)
{
    for (auto& c : text)
        c = asciiLower(c);
    return text;
}

inline bool asciiIStartsWith(const std::string& text, const std::string& prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::string::size_type i = 0; i < prefix.size(); ++i)
        if (asciiLower(text[i]) != asciiLower(prefix[i]))
            return false;
    return true;
}

inline bool asciiIEquals(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && asciiIStartsWith(a, b);
}

} // namespace stage
} // namespace instagramcommunity
} // namespace velquor
