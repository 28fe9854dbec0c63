#pragma once

// Captions and comments: whitespace kept visible on Instagram, and the rules
// a text must meet (length, hashtags, mentions, repeated symbols). Pure
// functions; any thread may call them. They never throw on user text.

#include <set>
#include <string>

#include <boost/system/error_code.hpp>

namespace velquor
{
namespace instagramcommunity
{

class CheckComments
{
public:
    // Trailing whitespace removed; blank lines, indentation, runs of spaces
    // and tabs kept with U+2800, which Instagram does not collapse.
    static std::string format(const std::string& text);
    // Every broken rule, as codes of the post-text category.
    static std::set<boost::system::error_code> validate(const std::string& text);
    static bool check(const std::string& text);
};

} // namespace instagramcommunity
} // namespace velquor
