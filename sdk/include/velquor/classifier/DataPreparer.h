#pragma once

// Feature preparers: turn one account into the fixed-length vector of
// threshold codes (1.0 or 0.0 each) that the gender and interest models
// read. Order and length of a vector are the contract with the model files.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include <velquor/classifier/AccountClassificator.h>
#include <velquor/classifier/TextWorker.h>

namespace velquor
{
namespace instagramml
{

// What the preparers read of an account: the user record and at most its
// twelve newest posts.
struct UserData
{
    struct Post
    {
        std::string typeName;
        std::string caption;
        std::int64_t takenAt = 0; // seconds since 1970
        std::int32_t commentsCount = 0;
        std::int32_t likesCount = 0;
    };

    std::string fullName;
    std::string biography;
    std::string externalUrl;
    std::int32_t followersCount = 0;
    std::int32_t followingCount = 0;
    std::int32_t mediaCount = 0;
    std::int32_t isVerified = 0;
    std::vector<Post> posts;

    // Absent counts and flags give 0; posts past the twelfth are left out.
    static UserData Build(const instagram::UserDescription& user,
                          const std::vector<instagram::InstagramElementDescription>& posts);
};

class DataPreparer
{
public:
    virtual ~DataPreparer();
    virtual std::vector<float> GetFeaturesVector(const UserData& data) const = 0;

    // The preparer of the gender or interest target; null for any other
    // target and when its files cannot be read.
    static boost::shared_ptr<DataPreparer> Create(const TargetVariable& target,
                                                  const std::map<std::string, std::string>& settings);
};

class DataPreparerGender : public DataPreparer
{
public:
    static constexpr std::size_t size = 9335;

    // Reads the first-name table named by "nameToGender" (lines of
    // "name,value"); throws ConstructorFail when there is none.
    explicit DataPreparerGender(const std::map<std::string, std::string>& settings);

    std::vector<float> GetFeaturesVector(const UserData& data) const override;
    std::vector<float> FillFeaturesVector(const UserData& data) const;

    // The word lists, sorted by bytes: the order of their blocks.
    const std::vector<std::string>& BioWords() const { return bioWords; }
    const std::vector<std::string>& CaptionWords() const { return captionWords; }

private:
    TextWorker textWorker;
    std::map<std::string, float> nameGenderTable;
    std::vector<std::string> bioWords;
    std::vector<std::string> captionWords;
};

class DataPreparerInteresting : public DataPreparer
{
public:
    static constexpr std::size_t size = 1131;

    DataPreparerInteresting();

    std::vector<float> GetFeaturesVector(const UserData& data) const override;
    std::vector<float> FillFeaturesVector(const UserData& data) const;

    // The word lists, sorted by bytes: the order of their blocks.
    const std::vector<std::string>& BioWords() const { return bioWords; }
    const std::vector<std::string>& CaptionWords() const { return captionWords; }

private:
    TextWorker textWorker;
    std::vector<std::string> bioWords;
    std::vector<std::string> captionWords;
};

} // namespace instagramml
} // namespace velquor
