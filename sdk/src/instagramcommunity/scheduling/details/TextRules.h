#pragma once

// The regular-expression machinery under CheckComments, on UTF-16 text held
// one unit per wchar_t.

#include <string>
#include <vector>

#include <boost/regex.hpp>

namespace velquor
{
namespace instagramcommunity
{
namespace details
{

struct ReplaceSettings
{
    enum Mode
    {
        Remove = -1,
        Once = 1,
        HalfLength = 2,
        PerCharacter = 3,
    };
    int mode;
};

// Unicode White_Space, so that \s does not depend on the user's locale.
extern const wchar_t* const kWhiteSpaceClass;

// Compiles a pattern after turning \s and \S into the White_Space classes.
boost::wregex compilePattern(const std::wstring& pattern);

// Every match replaced as settings say. Each search starts where the last
// replacement starts, as if the text began there. The replacement must not
// be empty when the pattern can match an empty text.
std::wstring searchRegexAndReplace(const std::wstring& text, const boost::wregex& pattern,
                                   ReplaceSettings settings, const std::wstring& replacement);

// The matches of "#([^ \f\n\r\t\v#@]+)" in one scan.
std::size_t countHashtags(const std::wstring& text);

// The matches of "(?:\s|^)@([^ \f\n\r\t\v#@]+)" in one scan, as Boost's
// search finds them: "^" also after a line separator, and "\s" is the
// White_Space class above.
std::size_t countMentions(const std::wstring& text);

// "(.{2}?)\1{25,}|(.)\2{50,}" without backtracking: one unit 51 times in a
// row, or one pair of units 26 times in a row.
bool hasLongRepeat(const std::wstring& text);

} // namespace details
} // namespace instagramcommunity
} // namespace velquor
