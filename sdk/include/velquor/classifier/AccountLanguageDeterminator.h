#pragma once

// The classifier of the language target: the account's biography and
// captions, without hashtags, mentions and emoji, as compact language
// detection sees them. Needs no files.

#include <velquor/classifier/AccountClassificator.h>
#include <velquor/classifier/TextWorker.h>

namespace velquor
{
namespace instagramml
{

class AccountLanguageDeterminator : public AccountClassificator
{
public:
    static boost::shared_ptr<AccountClassificator> Create();

    // ("languageClassificator", the detected language's code, or
    // "undefined" when there is no text or the detection is not reliable).
    std::pair<std::string, std::string>
    Classificate(const instagram::UserDescription& user,
                 const std::vector<instagram::InstagramElementDescription>& posts) const override;

private:
    AccountLanguageDeterminator() = default;

    TextWorker textWorker;
};

} // namespace instagramml
} // namespace velquor
