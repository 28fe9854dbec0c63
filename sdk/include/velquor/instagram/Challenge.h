#pragma once

// The verification choices of a checkpoint page (a text message, an e-mail
// ...): what the page offers the user and what goes back as "choice". The
// readers never throw; they return what they could read.

#include <string>
#include <vector>

namespace velquor
{
namespace instagram
{

struct ChallengeChoice
{
    // Shown to the user.
    std::string label;
    // Posted back as "choice".
    std::string value;
};

// One challenge content object of the page.
struct ChallengeElement
{
    std::vector<ChallengeChoice> choices;
};

ChallengeChoice parseChallengeChoice(const char* text, int length);
// Choices without a value are dropped.
ChallengeElement parseChallengeContent(const char* text, int length);
// The choices of the first challenge content of the page's state object
// that has any.
std::vector<ChallengeChoice> parseChallengeJson(const char* text, int length);
std::vector<ChallengeChoice> parseChallengeJson(const std::string& text);
// The state object assigned to window._sharedData in the page.
std::vector<ChallengeChoice> processChallengeHtml(const std::string& html);

} // namespace instagram
} // namespace velquor
