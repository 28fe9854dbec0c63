/*
 * Searches, replaces and matches text with boost::regex. Each call compiles its pattern afresh, so
 * a malformed pattern throws on use. SearchRegexGetRange locates one group and SearchRegex copies
 * it, while the two list-returning searches share groupsOf.
 */
#include "velquor/ZqRegex.h"

#include <boost/regex.hpp>

namespace velquor
{
namespace
{

bool hasGroup(const boost::smatch& m, int group)
{
    return group >= 0 && static_cast<std::size_t>(group) < m.size() && m[group].matched;
}

// Group 0, the whole match, is left out. A group that took no part gives an empty string, so
// positions hold: (a)|(b) on "b" gives {"", "b"}.
std::vector<std::string> groupsOf(const boost::smatch& m)
{
    std::vector<std::string> groups;
    for (std::size_t i = 1; i < m.size(); ++i)
        groups.push_back(m[i].str());
    return groups;
}

} // namespace

std::string SearchRegex(const std::string& text, const std::string& pattern, int group)
{
    const StringRange range = SearchRegexGetRange(text, pattern, group);
    return std::string(range.first, range.second);
}

// The iterators point into text, which must outlive the range unchanged. No match, or a group that
// is absent or unmatched, gives an empty range at the end.
StringRange SearchRegexGetRange(const std::string& text, const std::string& pattern, int group)
{
    boost::smatch m;
    if (!boost::regex_search(text, m, boost::regex(pattern)) || !hasGroup(m, group))
        return StringRange(text.end(), text.end());
    return StringRange(m[group].first, m[group].second);
}

// An empty result means either no match or a pattern without groups.
std::vector<std::string> SearchRegexEx(const std::string& text, const std::string& pattern)
{
    boost::smatch m;
    if (!boost::regex_search(text, m, boost::regex(pattern)))
        return {};
    return groupsOf(m);
}

std::vector<std::vector<std::string>> SearchRegexGroups(const std::string& text, const std::string& pattern)
{
    const boost::regex re(pattern);
    std::vector<std::vector<std::string>> all;
    for (boost::sregex_iterator it(text.begin(), text.end(), re), end; it != end; ++it)
        all.push_back(groupsOf(*it));
    return all;
}

std::string ReplaceRegex(const std::string& text, const std::string& pattern, const std::string& format)
{
    return boost::regex_replace(text, boost::regex(pattern), format);
}

std::string ReplaceRegexFirst(const std::string& text, const std::string& pattern, const std::string& format)
{
    return boost::regex_replace(text, boost::regex(pattern), format, boost::format_first_only);
}

bool MatchRegex(const std::string& text, const std::string& pattern)
{
    return boost::regex_match(text, boost::regex(pattern));
}

} // namespace velquor
