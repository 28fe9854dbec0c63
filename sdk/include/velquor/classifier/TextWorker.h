#pragma once

// Text handling for the classifiers: splits an account's texts into the
// token lists the feature preparers count, and strips hashtags, mentions
// and emoji before language detection. Holds no data; safe on any thread.
// Byte classes are ASCII's whatever locale the process has set.

#include <map>
#include <string>
#include <vector>

namespace velquor
{
namespace instagramml
{

// The kind of a token; the key of a token map.
enum class Type
{
    Words = 0,       // lower-case ASCII words of two or more letters, or word n-grams
    Emoji = 1,       // one emoji as its catalogue text
    Punctuation = 2, // one ASCII punctuation byte
    Digits = 3,      // one byte "0" to "9"
    Spaces = 4       // one white-space byte
};

// Tokens by kind, each list in text order.
using TokenMap = std::map<Type, std::vector<std::string>>;

class TextWorker
{
public:
    // Builds the emoji catalogue once for the process.
    TextWorker();

    // The tokens of one text; all five kinds are present, maybe empty.
    TokenMap SplitString(const std::string& text) const;
    // The tokens of several texts, text after text; no texts give a map
    // without any key.
    TokenMap SplitStrings(const std::vector<std::string>& texts) const;
    // Only Words: the text's word n-grams (n words joined by one blank).
    TokenMap SplitStringOnNGrams(const std::string& text, int n) const;
    TokenMap SplitStringsOnNGrams(const std::vector<std::string>& texts, int n) const;

    // The text with every "#tag", "@user" and emoji replaced by a blank and
    // the blank runs this leaves collapsed; a text that is only a blank
    // then becomes empty. A text in which nothing was found comes back
    // byte for byte.
    std::string CleanText(const std::string& text) const;
    std::vector<std::string> CleanText(const std::vector<std::string>& texts) const;
};

} // namespace instagramml
} // namespace velquor
