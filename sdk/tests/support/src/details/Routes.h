#pragma once

#include <string_view>

namespace velquor::testkit::details
{

// A route's path matches exactly, or by prefix when it ends in '*'.
inline bool routeMatches(std::string_view pattern, std::string_view path)
{
    if (!pattern.empty() && pattern.back() == '*')
        return path.substr(0, pattern.size() - 1) == pattern.substr(0, pattern.size() - 1);
    return pattern == path;
}

} // namespace velquor::testkit::details
