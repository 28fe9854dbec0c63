#include "velquor/instagramcommunity/scheduling/CheckComments.h"

#include <ostream>
#include <stdexcept>

#include "scheduling/details/TextRules.h"
#include "velquor/Log.h"
#include "velquor/ZqString.h"
#include "velquor/instagramcommunity/common/ErrorCategories.h"

namespace velquor
{
namespace instagramcommunity
{

namespace details
{

const wchar_t* const kWhiteSpaceClass = L"\\t\\n\\x{0B}\\f\\r \\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}"
                                        L"\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}";

boost::wregex compilePattern(const std::wstring& pattern)
{
    std::wstring expanded;
    bool inClass = false;
    for (std::size_t i = 0; i < pattern.size(); ++i)
    {
        const wchar_t c = pattern[i];
        if (c == L'\\' && i + 1 < pattern.size())
        {
            const wchar_t next = pattern[++i];
            if (next == L's')
                expanded +=
                    inClass ? std::wstring(kWhiteSpaceClass) : L"[" + std::wstring(kWhiteSpaceClass) + L"]";
            else if (next == L'S' && !inClass)
                expanded += L"[^" + std::wstring(kWhiteSpaceClass) + L"]";
            else if (next == L'S')
                throw std::logic_error("\\S inside a class");
            else
            {
                expanded += c;
                expanded += next;
            }
            continue;
        }
        if (c == L'[' && !inClass)
            inClass = true;
        else if (c == L']' && inClass)
            inClass = false;
        expanded += c;
    }
    return boost::wregex(expanded, boost::regex::perl);
}

std::wstring searchRegexAndReplace(const std::wstring& text, const boost::wregex& pattern,
                                   ReplaceSettings settings, const std::wstring& replacement)
{
    // Rewriting the text in place would make a long text quadratic. The
    // result is built instead; the search continues in the untouched rest.
    // A search that starts at a replacement sees it as the start of the text,
    // which a look at the one unit before the rest reproduces: the unit at
    // work[0] is a stand-in for "a replacement ended here", and a removal
    // makes the rest a text of its own.
    const wchar_t marker = 0x2800;
    std::wstring work;
    work.reserve(text.size() + 1);
    work += marker;
    work += text;
    std::wstring out;
    out.reserve(text.size());
    std::size_t pos = 1;
    bool afterReplacement = false;
    boost::match_results<std::wstring::const_iterator> match;
    for (;;)
    {
        const std::wstring& view = work;
        const auto flags =
            afterReplacement ? boost::match_default | boost::match_prev_avail : boost::match_default;
        if (!boost::regex_search(view.begin() + static_cast<std::ptrdiff_t>(pos), view.end(), match, pattern,
                                 flags))
            break;
        const std::size_t start =
            pos +
            static_cast<std::size_t>(match[0].first - (view.begin() + static_cast<std::ptrdiff_t>(pos)));
        const std::size_t length = static_cast<std::size_t>(match[0].length());
        out.append(work, pos, start - pos);
        std::size_t count = 0;
        switch (settings.mode)
        {
        case ReplaceSettings::Once:
            count = 1;
            break;
        case ReplaceSettings::HalfLength:
            count = length <= 1 ? length : length / 2;
            break;
        case ReplaceSettings::PerCharacter:
            count = length;
            break;
        default:
            count = 0;
            break;
        }
        for (std::size_t i = 0; i < count; ++i)
            out += replacement;
        pos = start + length;
        afterReplacement = count > 0 && !replacement.empty();
        if (afterReplacement)
            work[pos - 1] = replacement.back(); // pos >= 1: work starts with the stand-in
        else if (length == 0)
            break; // an empty match with nothing put in its place would not advance
    }
    out.append(work, pos, std::wstring::npos);
    return out;
}

namespace
{

// The units that end a hashtag or a mention: [ \f\n\r\t\v#@].
bool endsTag(wchar_t c)
{
    switch (c)
    {
    case L' ':
    case L'\f':
    case L'\n':
    case L'\r':
    case L'\t':
    case L'\v':
    case L'#':
    case L'@':
        return true;
    default:
        return false;
    }
}

// The units of kWhiteSpaceClass.
bool isWhiteSpace(wchar_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// The units after which Boost's "^" matches.
bool isLineSeparator(wchar_t c)
{
    return c == 0x0A || c == 0x0C || c == 0x0D || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// The end of the tag whose first unit after the sign is at i.
std::size_t tagEnd(const std::wstring& text, std::size_t i)
{
    while (i < text.size() && !endsTag(text[i]))
        ++i;
    return i;
}

} // namespace

std::size_t countHashtags(const std::wstring& text)
{
    std::size_t count = 0;
    for (std::size_t i = 0; i + 1 < text.size();)
    {
        if (text[i] == L'#' && !endsTag(text[i + 1]))
        {
            ++count;
            i = tagEnd(text, i + 2);
        }
        else
            ++i;
    }
    return count;
}

std::size_t countMentions(const std::wstring& text)
{
    std::size_t count = 0;
    std::size_t matchEnd = 0; // the searches go on from here
    for (std::size_t i = 0; i + 1 < text.size();)
    {
        // "\s" must take a unit the last match left; "^" only looks at it.
        if (text[i] == L'@' && !endsTag(text[i + 1]) &&
            (i == 0 || isLineSeparator(text[i - 1]) || (i > matchEnd && isWhiteSpace(text[i - 1]))))
        {
            ++count;
            i = matchEnd = tagEnd(text, i + 2);
        }
        else
            ++i;
    }
    return count;
}

bool hasLongRepeat(const std::wstring& text)
{
    std::size_t sameAsPrevious = 0;   // units equal to the one before
    std::size_t sameAsSecondLast = 0; // units equal to the one two before
    for (std::size_t i = 1; i < text.size(); ++i)
    {
        sameAsPrevious = text[i] == text[i - 1] ? sameAsPrevious + 1 : 0;
        if (sameAsPrevious >= 50)
            return true;
        if (i >= 2)
        {
            sameAsSecondLast = text[i] == text[i - 2] ? sameAsSecondLast + 1 : 0;
            if (sameAsSecondLast >= 50)
                return true;
        }
    }
    return false;
}

} // namespace details

namespace
{

using details::ReplaceSettings;

const std::wstring kBlank(1, wchar_t(0x2800));
const std::wstring kDoubleBlank(2, wchar_t(0x2800));

struct FormatPass
{
    boost::wregex pattern;
    ReplaceSettings settings;
    const std::wstring* replacement;
};

const std::vector<FormatPass>& formatPasses()
{
    // Compiled once; a compiled Boost pattern may be shared between threads.
    static const std::vector<FormatPass> passes = {
        {details::compilePattern(L"(?<=\\S)[ \\t]+(?m)$"), {ReplaceSettings::Remove}, &kBlank},
        {details::compilePattern(L"(?<=\\S)[\\s]+\\Z"), {ReplaceSettings::Remove}, &kBlank},
        // A last line of white space with nothing before it on its line (the
        // pass above needs a character before the run) that the blank-line
        // pass below does not take, a vertical tab or a no-break space in it:
        // blank as well.
        {details::compilePattern(L"^[\\t\\x{0B} \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{202F}\\x{205F}"
                                 L"\\x{3000}]+\\z"),
         {ReplaceSettings::Once},
         &kBlank},
        {details::compilePattern(L"^[ \\t]*$"), {ReplaceSettings::Once}, &kBlank},
        {details::compilePattern(L"((?m)^[ ]+|(?<=\\S)[ ]{2,})(?=\\S)"),
         {ReplaceSettings::HalfLength},
         &kBlank},
        {details::compilePattern(L"((?<=\\S)|(?m)^)\\t+(?=\\S)"),
         {ReplaceSettings::PerCharacter},
         &kDoubleBlank},
    };
    return passes;
}

void logFailure(const char* what, const std::exception& e)
{
    // The checks are static: they write to the process-wide log.
    Log::createEmpty()->write(LogLevel::Warning, "CheckComments", std::string(what) + ": " + e.what());
}

} // namespace

std::string CheckComments::format(const std::string& text)
{
    std::wstring current = utf8_to_wstring(text);
    for (const FormatPass& pass : formatPasses())
    {
        try
        {
            current = details::searchRegexAndReplace(current, pass.pattern, pass.settings, *pass.replacement);
        }
        catch (const std::exception& e)
        {
            // Boost's matcher gave up on this text: keep it as the pass found it.
            logFailure("format", e);
        }
    }
    return wstring_to_utf8(current);
}

std::set<boost::system::error_code> CheckComments::validate(const std::string& text)
{
    std::set<boost::system::error_code> errors;
    // The strict reading gives nothing for malformed UTF-8; the tags are
    // then not counted, while the length is that of the readable rest.
    const std::wstring units = utf8_to_utf16(text);
    // Characters as the editor and Instagram count them: UTF-16 units.
    const std::size_t length = units.empty() && !text.empty() ? utf8_to_wstring(text).size() : units.size();
    if (length > 2200)
        errors.insert(make_error_code(error::post_text::too_long));

    if (details::countHashtags(units) > 30)
        errors.insert(make_error_code(error::post_text::too_many_hashtags));
    if (details::countMentions(units) > 5)
        errors.insert(make_error_code(error::post_text::too_many_users));
    // The rule "(.{2}?)\1{25,}|(.)\2{50,}" in one pass: the backtracking
    // matcher cost most of a keystroke in the editor.
    if (details::hasLongRepeat(units))
        errors.insert(make_error_code(error::post_text::repeated_symbols));
    return errors;
}

bool CheckComments::check(const std::string& text)
{
    return validate(text).empty();
}

} // namespace instagramcommunity
} // namespace velquor
