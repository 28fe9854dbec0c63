#pragma once

// An ordered list of HTTP headers. Names compare case-insensitively; a
// lookup finds the first matching entry and a change by name touches only
// that entry, so repeated headers (Set-Cookie) keep their order.
//
// Names and values holding CR, LF or NUL are refused with
// std::invalid_argument wherever an entry is added or set: they would split
// the request on the wire.

#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace velquor
{
namespace http
{

class HttpCookies;

struct HttpHeader
{
    std::string name;
    std::string value;
};

namespace detail
{
// Any string-like name: literals, std::string, string views of other
// libraries.
template <class Text> std::string_view textView(const Text& text)
{
    if constexpr (std::is_convertible<const Text&, std::string_view>::value)
        return std::string_view(text);
    else
        return std::string_view(text.data(), text.size());
}

// Throws std::invalid_argument for a name or value holding CR, LF or NUL.
void checkHeaderName(std::string_view name);
void checkHeaderValue(std::string_view value);
} // namespace detail

class HttpHeaders
{
public:
    typedef std::vector<HttpHeader>::iterator iterator;
    typedef std::vector<HttpHeader>::const_iterator const_iterator;

    iterator Find(std::string_view name);
    const_iterator Find(std::string_view name) const;

    // The first entry of that name; an entry {name, ""} is appended when
    // there is none.
    template <class Name> HttpHeader& FindOrAdd(const Name& name)
    {
        return findOrAdd(detail::textView(name));
    }

    template <class Name, class Value> HttpHeaders& SetHeader(const Name& name, const Value& value)
    {
        return setHeader(detail::textView(name), detail::textView(value));
    }

    // A value assigned through the reference is checked only when the
    // request is built from the list.
    template <class Name> std::string& operator[](const Name& name) { return FindOrAdd(name).value; }

    // "" when there is no such header.
    std::string GetHeader(std::string_view name) const;

    // The whole value of the first entry of that name whose value gives a
    // non-empty capture group 1 for regex; "" when none does.
    std::string GetHeaderRegex(std::string_view name, const std::string& regex) const;

    // SetHeader for every entry of other, in its order.
    HttpHeaders& operator+=(const HttpHeaders& other);

    // A copy whose first cookie header (or a new "Cookie" entry at the end)
    // carries its old value followed by the jar's pairs. An empty jar leaves
    // the copy as it was.
    HttpHeaders ApplyCookies(const HttpCookies& cookies) const;

    std::vector<HttpHeader> items;

private:
    HttpHeader& findOrAdd(std::string_view name);
    HttpHeaders& setHeader(std::string_view name, std::string_view value);
};

std::string GetHttpHeaderValue(const HttpHeaders& headers, std::string_view name);
std::string GetHttpHeaderValueRegex(const HttpHeaders& headers, std::string_view name,
                                    const std::string& regex);
HttpHeaders ApplyCookies(const HttpHeaders& headers, const HttpCookies& cookies);
HttpHeaders& ApplyHeaders(HttpHeaders& headers, const HttpHeaders& other);
HttpHeaders UserAgent(const std::string& text);

} // namespace http
} // namespace velquor
