#pragma once

// A cookie jar: names compared exactly, no empty values stored.

#include <string>
#include <unordered_map>
#include <utility>

namespace velquor
{
namespace http
{

class HttpCookies
{
public:
    typedef std::pair<std::string, std::string> Cookie;

    HttpCookies() = default;
    // An empty value gives an empty jar.
    explicit HttpCookies(const Cookie& cookie);

    // "" when absent.
    std::string GetValue(const std::string& name) const;

    // An empty value erases the cookie; any other replaces it.
    void SetCookie(const std::string& name, const std::string& value);
    void SetCookie(const Cookie& cookie);

    // Iteration order is unspecified; only the order of pairs in a Cookie
    // header follows it.
    std::unordered_map<std::string, std::string> values;
};

// Entries of source replace same-named entries of target; the others of
// target stay.
void MergeCookies(HttpCookies& target, const HttpCookies& source);

// The jar as "name=value" pairs joined with "; " in iteration order.
std::string UseHttpCookies(const HttpCookies& cookies);

} // namespace http
} // namespace velquor
