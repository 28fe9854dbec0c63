/*
 * Breaks text into tokens of five kinds, builds word n-grams, and strips hashtags, user names and
 * emoji from text. SplitString scans the whole text once per kind, so a list keeps text order
 * within its kind while the order between kinds is lost. CleanText works as a chain instead:
 * hashtags go first, then users, then emoji, and each step reads what the step before it left.
 * Letters, digits, blanks and punctuation are told apart by ASCII byte values, independent of the
 * locale.
 */
#include <velquor/classifier/TextWorker.h>

#include <algorithm>
#include <iterator>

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

// The classic locale's classes, whatever setlocale did: bytes of 128 and
// more are in none of them.
bool isLetter(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isDigit(unsigned char c)
{
    return c >= '0' && c <= '9';
}

bool isPunctuation(unsigned char c)
{
    return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') ||
           (c >= '{' && c <= '~');
}

bool isSpace(unsigned char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Lower-case ASCII words of two or more letters, in text order; every
// other byte separates words.
std::vector<std::string> GetWords(const std::string& text)
{
    std::vector<std::string> words;
    std::string word;
    // One-letter words are dropped here, so "don't stop" gives "don" and "stop". The buffer is
    // cleared even then, or the dropped letter would run into the next word.
    const auto flush = [&]
    {
        if (word.size() > 1)
            words.push_back(word);
        word.clear();
    };
    for (const char c : text)
    {
        // A plain char may be signed, which would make UTF-8 bytes negative. As unsigned bytes
        // they fail the letter test and split the word: "café" gives "caf".
        const auto byte = static_cast<unsigned char>(c);
        if (isLetter(byte))
            word.push_back(byte <= 'Z' ? static_cast<char>(byte + ('a' - 'A')) : c);
        else
            flush();
    }
    // A text that ends in a letter has no separator left to push its last word.
    flush();
    return words;
}

// Slides a window of n words over the text, one word at a time: "red big sun" with n = 2 gives
// "red big" and "big sun".
std::vector<std::string> GetNGrams(const std::string& text, int n)
{
    const std::vector<std::string> words = GetWords(text);
    std::vector<std::string> grams;
    // Also guards the arithmetic below: with fewer words than n, the unsigned size passed to
    // reserve would wrap round to a huge number.
    if (n < 1 || words.size() < static_cast<std::size_t>(n))
        return grams;
    grams.reserve(words.size() - n + 1);
    for (std::size_t first = 0; first + n <= words.size(); ++first)
    {
        std::string gram = words[first];
        for (std::size_t at = first + 1; at < first + n; ++at)
            gram += space + words[at];
        grams.push_back(std::move(gram));
    }
    return grams;
}

// Gives one token per matching byte and keeps repeats, so the digits of "a11" are "1" and "1", not
// "11".
template <typename Test> std::vector<std::string> bytesOf(const std::string& text, Test test)
{
    std::vector<std::string> tokens;
    for (const char c : text)
    {
        if (test(static_cast<unsigned char>(c)))
            tokens.emplace_back(1, c);
    }
    return tokens;
}

// Every run of blanks becomes one blank.
std::string collapseBlanks(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text)
    {
        // Only the blank itself is collapsed; tabs and line breaks stay as they are.
        if (c == ' ' && !out.empty() && out.back() == ' ')
            continue;
        out.push_back(c);
    }
    return out;
}

void replaceAll(std::string& text, const std::string& what, const std::string& with)
{
    // An empty piece would be found at every position and the loop would never end.
    if (what.empty())
        return;
    // The search resumes behind the inserted text, so a replacement is never searched again.
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

// Replaces each piece by a blank, then collapses; a lone blank is no text.
std::string blankOut(std::string text, const std::vector<std::string>& pieces)
{
    // A blank, rather than nothing, keeps the neighbours apart: "go #sun now" without "#sun"
    // becomes "go now". A blank left at either end stays, so "#sun hi" becomes " hi".
    for (const std::string& piece : pieces)
        replaceAll(text, piece, space);
    text = collapseBlanks(text);
    return text == space ? std::string() : text;
}

// Longest name first, so that "#sun" never eats the start of "#sunset".
std::string removeNamed(const std::string& text, std::vector<std::wstring> names, const char* sign)
{
    // With nothing to remove the text returns untouched, its runs of blanks included.
    if (names.empty())
        return text;
    // Sizes count wide characters, not UTF-8 bytes, but a name that begins another is the shorter
    // one either way, which is all the order needs.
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

// Init runs here so that it comes before the splitEmoji calls in SplitString and CleanText.
TextWorker::TextWorker()
{
    Emoji::native::Init();
}

// The result has all five keys, even where a list is empty. For "Hi 42!" the words are "hi", the
// digits "4" and "2", the punctuation "!" and the spaces one blank.
TokenMap TextWorker::SplitString(const std::string& text) const
{
    TokenMap tokens;
    tokens[Type::Punctuation] = bytesOf(text, isPunctuation);
    tokens[Type::Digits] = bytesOf(text, isDigit);
    tokens[Type::Emoji] = Emoji::native::splitEmoji(text);
    tokens[Type::Spaces] = bytesOf(text, isSpace);
    tokens[Type::Words] = GetWords(text);
    return tokens;
}

// Appends the lists text by text, so tokens follow the order of the texts. With no texts the map
// has no keys at all, unlike the result of SplitString.
TokenMap TextWorker::SplitStrings(const std::vector<std::string>& texts) const
{
    TokenMap tokens;
    for (const std::string& text : texts)
    {
        for (auto& kind : SplitString(text))
        {
            std::vector<std::string>& list = tokens[kind.first];
            list.insert(list.end(), std::make_move_iterator(kind.second.begin()),
                        std::make_move_iterator(kind.second.end()));
        }
    }
    return tokens;
}

TokenMap TextWorker::SplitStringOnNGrams(const std::string& text, int n) const
{
    return {{Type::Words, GetNGrams(text, n)}};
}

// Each text is split on its own, so no n-gram spans two texts.
TokenMap TextWorker::SplitStringsOnNGrams(const std::vector<std::string>& texts, int n) const
{
    // The key is put in first so that it exists even when there are no texts or no n-grams.
    TokenMap tokens{{Type::Words, {}}};
    std::vector<std::string>& words = tokens[Type::Words];
    for (const std::string& text : texts)
    {
        std::vector<std::string> grams = GetNGrams(text, n);
        words.insert(words.end(), std::make_move_iterator(grams.begin()),
                     std::make_move_iterator(grams.end()));
    }
    return tokens;
}

// Blanks are collapsed only when a step removes something. If the tag "sun" and the user "bob" are
// extracted, "hi #sun @bob" becomes "hi @bob" and then "hi " with its last blank.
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

// Keeps one result per input, empty ones included, so positions in both lists match.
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
