#include <velquor/classifier/TextWorker.h>

#include <algorithm>

#include <velquor/ZqString.h>
#include <velquor/emoji/EmojiNative.h>
#include <velquor/instagram/RequestBuilders.h>

namespace velquor
{
namespace instagramml
{

namespace
{

const std::string space = " ";

// Every run of blanks becomes one blank.
std::string collapseBlanks(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text)
    {
        if (c == ' ' && !out.empty() && out.back() == ' ')
            continue;
        out.push_back(c);
    }
    return out;
}

void replaceAll(std::string& text, const std::string& what, const std::string& with)
{
    if (what.empty())
        return;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

// Replaces each piece by a blank, then collapses; a lone blank is no text.
std::string blankOut(std::string text, const std::vector<std::string>& pieces)
{
    for (const std::string& piece : pieces)
        replaceAll(text, piece, space);
    text = collapseBlanks(text);
    return text == space ? std::string() : text;
}

// Longest name first, so that "#sun" never eats the start of "#sunset".
std::string removeNamed(const std::string& text, std::vector<std::wstring> names, const char* sign)
{
    if (names.empty())
        return text;
    std::stable_sort(names.begin(), names.end(),
                     [](const std::wstring& a, const std::wstring& b) { return a.size() > b.size(); });
    std::vector<std::string> pieces;
    pieces.reserve(names.size());
    for (const std::wstring& name : names)
        pieces.push_back(sign + wstring_to_utf8(name));
    return blankOut(text, pieces);
}

std::string RemoveHashtags(const std::string& text)
{
    return removeNamed(text, instagram::extractTags(text), "#");
}

std::string RemoveUsers(const std::string& text)
{
    return removeNamed(text, instagram::extractUsers(text), "@");
}

} // namespace

TextWorker::TextWorker()
{
    Emoji::native::Init();
}

std::string TextWorker::CleanText(const std::string& text) const
{
    if (text.empty())
        return text;
    std::string result = RemoveHashtags(text);
    if (!result.empty())
        result = RemoveUsers(result);
    if (result.empty())
        return result;
    const std::vector<std::string> emoji = Emoji::native::splitEmoji(result);
    if (emoji.empty())
        return result;
    return blankOut(result, emoji);
}

std::vector<std::string> TextWorker::CleanText(const std::vector<std::string>& texts) const
{
    std::vector<std::string> cleaned;
    cleaned.reserve(texts.size());
    for (const std::string& text : texts)
        cleaned.push_back(CleanText(text));
    return cleaned;
}

} // namespace instagramml
} // namespace velquor
