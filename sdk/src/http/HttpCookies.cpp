/*
 * Keeps cookies by name and joins them into one string for a request; the pair constructor and
 * MergeCookies both go through SetCookie, so its rule for empty values holds there too.
 */
#include "velquor/http/HttpCookies.h"

namespace velquor
{
namespace http
{

HttpCookies::HttpCookies(const Cookie& cookie)
{
    SetCookie(cookie);
}

std::string HttpCookies::GetValue(const std::string& name) const
{
    const auto it = values.find(name);
    return it == values.end() ? std::string() : it->second;
}

void HttpCookies::SetCookie(const std::string& name, const std::string& value)
{
    // An empty value removes the name. GetValue gives an empty string for an unknown name, so both
    // read alike.
    if (value.empty())
        values.erase(name);
    else
        values[name] = value;
}

void HttpCookies::SetCookie(const Cookie& cookie)
{
    SetCookie(cookie.first, cookie.second);
}

// On equal names the source wins; names found only in the target stay.
void MergeCookies(HttpCookies& target, const HttpCookies& source)
{
    for (const auto& cookie : source.values)
        target.SetCookie(cookie.first, cookie.second);
}

// Cookies a=1 and b=2 give "a=1; b=2", without a trailing separator or any escaping; no cookies
// give an empty string.
std::string UseHttpCookies(const HttpCookies& cookies)
{
    std::string text;
    bool first = true;
    for (const auto& cookie : cookies.values)
    {
        if (!first)
            text += "; ";
        first = false;
        text += cookie.first;
        text += '=';
        text += cookie.second;
    }
    return text;
}

} // namespace http
} // namespace velquor
