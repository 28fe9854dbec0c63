/*
 * Picks the classifier for a target and names the settings it needs. Create sends language to the
 * CLD2 detector and the other two targets to the SVM classifier, which looks up its model paths in
 * the settings through GetPathFor, using the keys defined here.
 */
#include <velquor/classifier/AccountClassificator.h>

#include <velquor/classifier/AccountLanguageDeterminator.h>
#include <velquor/classifier/AccountSvmClassificator.h>

namespace velquor
{
namespace instagramml
{

const char* const workingDir = "workingDir";
const char* const settingsFileUrl = "settingsFileUrl";
const char* const svmInteresting = "svmInteresting";
const char* const pcaInteresting = "pcaInteresting";
const char* const svmGender = "svmGender";
const char* const pcaGender = "pcaGender";
const char* const nameToGender = "nameToGender";

// A missing key gives an empty path, which the SVM classifier's check of its model files refuses.
std::string GetPathFor(const std::string& key, const std::map<std::string, std::string>& settings)
{
    const auto found = settings.find(key);
    return found == settings.end() ? std::string() : found->second;
}

const char* ConstructorFail::what() const noexcept
{
    return "Constructor fail";
}

AccountClassificator::~AccountClassificator() = default;

int AccountClassificator::GetRequiredVersion(const TargetVariable& target)
{
    switch (target)
    {
    case TargetVariable::gender:
    case TargetVariable::interesting:
    case TargetVariable::language:
        return 1;
    }
    return 0;
}

// Returns settings keys, not paths. Language has none, as its Create takes no settings.
std::vector<std::string> AccountClassificator::GetRequiredFilenames(const TargetVariable& target)
{
    switch (target)
    {
    case TargetVariable::gender:
        return {svmGender, pcaGender, nameToGender};
    case TargetVariable::interesting:
        return {svmInteresting, pcaInteresting};
    case TargetVariable::language:
        break;
    }
    return {};
}

boost::shared_ptr<AccountClassificator>
AccountClassificator::Create(const TargetVariable& target, const std::map<std::string, std::string>& settings)
{
    try
    {
        switch (target)
        {
        case TargetVariable::language:
            return AccountLanguageDeterminator::Create();
        case TargetVariable::gender:
        case TargetVariable::interesting:
            return AccountSvmClassificator::Create(target, settings);
        }
    }
    catch (const ConstructorFail&)
    {
    }
    // Reached after a ConstructorFail or for a target outside the enum. The factories also return
    // null when construction fails, so callers must test the result.
    return boost::shared_ptr<AccountClassificator>();
}

} // namespace instagramml
} // namespace velquor
