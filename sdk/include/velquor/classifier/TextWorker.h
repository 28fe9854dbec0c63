#pragma once

// Text clean-up for the classifiers: strips hashtags, mentions and emoji
// from an account's texts. Holds no data; safe on any thread.

#include <string>
#include <vector>

namespace velquor
{
namespace instagramml
{

class TextWorker
{
public:
    // Builds the emoji catalogue once for the process.
    TextWorker();

    // The text with every "#tag", "@user" and emoji replaced by a blank and
    // the blank runs this leaves collapsed; a text that is only a blank
    // then becomes empty. A text in which nothing was found comes back
    // byte for byte.
    std::string CleanText(const std::string& text) const;
    std::vector<std::string> CleanText(const std::vector<std::string>& texts) const;
};

} // namespace instagramml
} // namespace velquor
