/*
 * Looks up headers and cookies of a recorded request and cuts the path and query out of its
 * target. Lookups scan the fields in stored order and return the first match. A missing header and
 * an empty one both read as an empty string; headerCount tells them apart.
 */
#include <velquor/testkit/RecordedRequest.h>

#include <cctype>

namespace velquor::testkit
{

bool equalsIgnoreCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
    {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

std::string RecordedRequest::header(std::string_view name) const
{
    for (const auto& field : headers)
    {
        if (equalsIgnoreCase(field.name, name))
            return field.value;
    }
    return {};
}

std::size_t RecordedRequest::headerCount(std::string_view name) const
{
    std::size_t count = 0;
    for (const auto& field : headers)
        count += equalsIgnoreCase(field.name, name) ? 1 : 0;
    return count;
}

std::vector<std::string>
RecordedRequest::headerNamesAmong(std::initializer_list<std::string_view> names) const
{
    std::vector<std::string> out;
    // Unlike header(), this compares case exactly. The result follows the order of the request,
    // not of `names`, and keeps repeats.
    for (const auto& field : headers)
        for (const std::string_view name : names)
            if (field.name == name)
                out.push_back(field.name);
    return out;
}

std::string RecordedRequest::cookie(std::string_view name) const
{
    for (const auto& field : cookies)
        if (field.name == name)
            return field.value;
    return {};
}

std::string RecordedRequest::path() const
{
    std::string_view t = target;
    // Absolute form, as sent to an HTTP proxy: keep what follows the authority.
    const auto scheme = t.find("://");
    if (scheme != std::string_view::npos && t.find('/') > scheme)
    {
        const auto slash = t.find('/', scheme + 3);
        t = slash == std::string_view::npos ? std::string_view("/") : t.substr(slash);
    }
    t = t.substr(0, t.find_first_of("?#"));
    return std::string(t.empty() ? "/" : t);
}

std::string RecordedRequest::query() const
{
    const auto mark = target.find('?');
    if (mark == std::string::npos)
        return {};
    // For "/a?x=1#f" the mark is at 2 and '#' at 6, so 3 characters remain: "x=1". Without '#',
    // the length wraps to a huge value and substr stops at the end.
    return target.substr(mark + 1, target.find('#', mark) - mark - 1);
}

} // namespace velquor::testkit
