/*
 * Keeps HTTP headers as an ordered list of name and value pairs, looked up by name without regard
 * to case. Reads and writes both go through Find, which stops at the first match, and setHeader
 * rejects text that would break the header block before storing it. Cookies are merged into a copy
 * of the list, while += changes the list in place. The free functions at the end forward to the
 * members.
 */
#include "velquor/http/HttpHeaders.h"

#include <algorithm>
#include <stdexcept>

#include <boost/algorithm/string/predicate.hpp>

#include <velquor/ZqRegex.h>
#include <velquor/http/HttpCookies.h>

namespace velquor
{
namespace http
{

namespace detail
{

namespace
{
bool holdsLineBreakOrNul(std::string_view text)
{
    // The explicit length 3 keeps the NUL in the search set; built from the bare literal, the view
    // would end before it and look for CR and LF alone.
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}
} // namespace

// Throws std::invalid_argument, since a line break inside a name would end the header line early
// and turn the rest into another header.
void checkHeaderName(std::string_view name)
{
    if (holdsLineBreakOrNul(name))
        throw std::invalid_argument("header name holds CR, LF or NUL");
}

void checkHeaderValue(std::string_view value)
{
    if (holdsLineBreakOrNul(value))
        throw std::invalid_argument("header value holds CR, LF or NUL");
}

} // namespace detail

namespace
{
// Same length and equal after upper-casing with the global locale.
bool namesEqual(std::string_view a, std::string_view b)
{
    return boost::algorithm::iequals(a, b);
}

template <class Iterator> Iterator findName(Iterator first, Iterator last, std::string_view name)
{
    return std::find_if(first, last, [name](const HttpHeader& h) { return namesEqual(h.name, name); });
}
} // namespace

HttpHeaders::iterator HttpHeaders::Find(std::string_view name)
{
    return findName(items.begin(), items.end(), name);
}

HttpHeaders::const_iterator HttpHeaders::Find(std::string_view name) const
{
    return findName(items.begin(), items.end(), name);
}

// The name is checked just before it is added, so a throw leaves the list unchanged. A new entry
// starts with an empty value for the caller to fill.
HttpHeader& HttpHeaders::findOrAdd(std::string_view name)
{
    const iterator it = Find(name);
    if (it != items.end())
        return *it;
    detail::checkHeaderName(name);
    items.push_back(HttpHeader{std::string(name), std::string()});
    return items.back();
}

HttpHeaders& HttpHeaders::setHeader(std::string_view name, std::string_view value)
{
    // Checked before findOrAdd, or a bad value would leave a new header behind with an empty
    // value.
    detail::checkHeaderValue(value);
    findOrAdd(name).value.assign(value.data(), value.size());
    return *this;
}

// A missing header and one with an empty value both give an empty string; use Find to tell them
// apart.
std::string HttpHeaders::GetHeader(std::string_view name) const
{
    const const_iterator it = Find(name);
    return it == items.end() ? std::string() : it->value;
}

// Looks at each header of that name, not just the first, and returns the whole value rather than
// the matched part. With two Set-Cookie headers of which the second matches, the second is
// returned.
std::string HttpHeaders::GetHeaderRegex(std::string_view name, const std::string& regex) const
{
    for (const HttpHeader& header : items)
    {
        if (namesEqual(header.name, name) && !SearchRegex(header.value, regex, 1).empty())
            return header.value;
    }
    return std::string();
}

HttpHeaders& HttpHeaders::operator+=(const HttpHeaders& other)
{
    for (const HttpHeader& header : other.items)
        SetHeader(header.name, header.value);
    return *this;
}

HttpHeaders HttpHeaders::ApplyCookies(const HttpCookies& cookies) const
{
    HttpHeaders result(*this);
    if (cookies.values.empty())
        return result;
    std::string joined = result.GetHeader("cookie");
    const std::string jar = UseHttpCookies(cookies);
    // The separator goes in only between two non-empty parts: "a=1" and a jar of "b=2" give "a=1;
    // b=2". Names are not merged, so a cookie present in both is sent twice.
    if (!joined.empty() && !jar.empty())
        joined += "; ";
    joined += jar;
    result.SetHeader("Cookie", joined);
    return result;
}

std::string GetHttpHeaderValue(const HttpHeaders& headers, std::string_view name)
{
    return headers.GetHeader(name);
}

std::string GetHttpHeaderValueRegex(const HttpHeaders& headers, std::string_view name,
                                    const std::string& regex)
{
    return headers.GetHeaderRegex(name, regex);
}

HttpHeaders ApplyCookies(const HttpHeaders& headers, const HttpCookies& cookies)
{
    return headers.ApplyCookies(cookies);
}

// Changes its first argument and returns a reference to it, unlike ApplyCookies, which returns a
// new object.
HttpHeaders& ApplyHeaders(HttpHeaders& headers, const HttpHeaders& other)
{
    return headers += other;
}

HttpHeaders UserAgent(const std::string& text)
{
    HttpHeaders headers;
    headers.SetHeader("User-Agent", text);
    return headers;
}

} // namespace http
} // namespace velquor
