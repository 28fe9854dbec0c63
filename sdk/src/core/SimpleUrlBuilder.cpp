/*
 * Collects name and value pairs in call order and joins them onto a base as a query string. Names
 * and values go in exactly as given, without percent-encoding.
 */
#include "velquor/SimpleUrlBuilder.h"

namespace velquor
{

SimpleUrlBuilder::SimpleUrlBuilder(std::string base, Options options)
    : base_(std::move(base)), options_(options)
{
}

SimpleUrlBuilder& SimpleUrlBuilder::param(const std::string& name, const std::string& value)
{
    if (name.empty() || (value.empty() && options_ == SkipEmpty))
        return *this;
    params_.emplace_back(name, value);
    return *this;
}

std::string SimpleUrlBuilder::build() const
{
    std::string url = base_;
    // Base "a" with x=1 and y=2 gives "a/?x=1&y=2"; an empty base becomes "/".
    if (url.empty() || url.back() != '/')
        url += '/';
    char separator = '?';
    for (const auto& p : params_)
    {
        url += separator;
        url += p.first;
        url += '=';
        url += p.second;
        separator = '&';
    }
    return url;
}

} // namespace velquor
