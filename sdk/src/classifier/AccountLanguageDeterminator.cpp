/*
 * Guesses the language of an account by cleaning its biography and post captions, joining them
 * into one text and passing that to CLD2. The result pairs a fixed classifier name with a language
 * code or "undefined".
 */
#include <velquor/classifier/AccountLanguageDeterminator.h>

#include <cld2/internal/lang_script.h>
#include <cld2/public/compact_lang_det.h>

#include <velquor/instagram/Descriptions.h>

namespace velquor
{
namespace instagramml
{

boost::shared_ptr<AccountClassificator> AccountLanguageDeterminator::Create()
{
    try
    {
        return boost::shared_ptr<AccountClassificator>(new AccountLanguageDeterminator());
    }
    catch (const ConstructorFail&)
    {
        return boost::shared_ptr<AccountClassificator>();
    }
}

std::pair<std::string, std::string> AccountLanguageDeterminator::Classificate(
    const instagram::UserDescription& user,
    const std::vector<instagram::InstagramElementDescription>& posts) const
{
    std::vector<std::string> texts;
    texts.reserve(posts.size() + 1);
    texts.push_back(user.biography);
    for (const instagram::InstagramElementDescription& post : posts)
        texts.push_back(post.caption);

    std::string joined;
    // The space keeps the last word of one text from running into the first word of the next.
    for (const std::string& text : textWorker.CleanText(texts))
    {
        if (!text.empty())
            joined += text + " ";
    }

    // Stays "undefined" when no text is left after cleaning, or when CLD2 calls its guess
    // unreliable, as it does for invalid UTF-8.
    std::string value = "undefined";
    if (!joined.empty())
    {
        bool reliable = false;
        int validPrefix = 0;
        const CLD2::Language language = CLD2::DetectLanguageCheckUTF8(
            joined.data(), static_cast<int>(joined.size()), true, &reliable, &validPrefix);
        if (reliable)
            value = CLD2::LanguageCode(language);
    }
    return {"languageClassificator", value};
}

} // namespace instagramml
} // namespace velquor
