#pragma once

// Boost.Regex wrappers (Perl syntax, case-sensitive, UTF-8 matched byte by
// byte). A pattern that does not compile throws boost::regex_error; a missing
// match or group is never an error.

#include <string>
#include <utility>
#include <vector>

namespace velquor
{

using StringRange = std::pair<std::string::const_iterator, std::string::const_iterator>;

// Capture group (0 for the whole match) of the first match; empty when there
// is no match, no such group, or the group did not take part.
std::string SearchRegex(const std::string& text, const std::string& pattern, int group);

// The bounds of that group within text; both text.end() when SearchRegex would
// find no match or no such group.
StringRange SearchRegexGetRange(const std::string& text, const std::string& pattern, int group);

// Groups 1..n of the first match (a group that did not take part is empty);
// empty for no match or a pattern without groups.
std::vector<std::string> SearchRegexEx(const std::string& text, const std::string& pattern);

// SearchRegexEx of every match, left to right without overlap.
std::vector<std::vector<std::string>> SearchRegexGroups(const std::string& text, const std::string& pattern);

// Every match, or only the first, replaced by format ("$1", "$&" ...).
std::string ReplaceRegex(const std::string& text, const std::string& pattern, const std::string& format);
std::string ReplaceRegexFirst(const std::string& text, const std::string& pattern, const std::string& format);

// True when the whole text matches.
bool MatchRegex(const std::string& text, const std::string& pattern);

} // namespace velquor
