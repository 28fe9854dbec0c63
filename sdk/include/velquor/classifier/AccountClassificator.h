#pragma once

// The account classifier: estimates one property of an Instagram account
// (a target variable) from its user record and latest posts. One classifier
// per target is built through Create and is immutable afterwards, so one
// object serves every thread without a lock.

#include <exception>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <boost/shared_ptr.hpp>

#include <velquor/instagramcommunity/common/TargetVariable.h>

namespace velquor
{
namespace instagram
{
struct UserDescription;
struct InstagramElementDescription;
} // namespace instagram

namespace instagramml
{

using instagramcommunity::TargetVariable;

// Keys of the settings map handed to Create: each key names the file whose
// local path the map holds (the first two are read by the engine only).
extern const char* const workingDir;
extern const char* const settingsFileUrl;
extern const char* const svmInteresting;
extern const char* const pcaInteresting;
extern const char* const svmGender;
extern const char* const pcaGender;
extern const char* const nameToGender;

// The value stored under exactly key, or "" when the key is absent.
std::string GetPathFor(const std::string& key, const std::map<std::string, std::string>& settings);

// Thrown by a constructor whose files are missing or unusable; every Create
// turns it into a null pointer.
class ConstructorFail : public std::exception
{
public:
    const char* what() const noexcept override;
};

class AccountClassificator
{
public:
    virtual ~AccountClassificator();

    // The version of the model files the target needs: 1 for the three
    // targets, 0 for any other value.
    static int GetRequiredVersion(const TargetVariable& target);
    // The settings keys whose files the target needs, in order; none for
    // the language target and for any other value.
    static std::vector<std::string> GetRequiredFilenames(const TargetVariable& target);
    // The classifier of the target built from the files in settings (key to
    // local path); null for a target without a classifier or when it cannot
    // be built.
    static boost::shared_ptr<AccountClassificator> Create(const TargetVariable& target,
                                                          const std::map<std::string, std::string>& settings);

    // (the classifier's name, the value); the value is empty when there is
    // no result. Never throws for ordinary input.
    virtual std::pair<std::string, std::string>
    Classificate(const instagram::UserDescription& user,
                 const std::vector<instagram::InstagramElementDescription>& posts) const = 0;
};

} // namespace instagramml
} // namespace velquor
