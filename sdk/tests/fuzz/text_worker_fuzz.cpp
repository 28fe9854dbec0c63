// The classifiers' text handling on arbitrary bytes (broken UTF-8 too):
// words are lower-case ASCII of two or more letters, digits, blanks and
// punctuation single bytes of their class, n-grams made of words, and
// a text with nothing to clean comes back unchanged.

#include <cstdint>
#include <cstdlib>
#include <string>

#include <velquor/classifier/TextWorker.h>

namespace ml = velquor::instagramml;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const ml::TextWorker worker;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const ml::TokenMap tokens = worker.SplitString(text);
    if (tokens.size() != 5)
        std::abort();
    for (const std::string& word : tokens.at(ml::Type::Words))
    {
        if (word.size() < 2)
            std::abort();
        for (const char c : word)
            if (c < 'a' || c > 'z')
                std::abort();
    }
    for (const ml::Type type : {ml::Type::Punctuation, ml::Type::Digits, ml::Type::Spaces})
        for (const std::string& token : tokens.at(type))
            if (token.size() != 1)
                std::abort();
    const ml::TokenMap grams = worker.SplitStringOnNGrams(text, 2);
    for (const std::string& gram : grams.at(ml::Type::Words))
        if (gram.find(' ') == std::string::npos)
            std::abort();
    // Nothing to remove: the text comes back byte for byte.
    const std::string clean = worker.CleanText(text);
    if (tokens.at(ml::Type::Emoji).empty() && text.find_first_of("#@") == std::string::npos && clean != text)
        std::abort();
    return 0;
}
