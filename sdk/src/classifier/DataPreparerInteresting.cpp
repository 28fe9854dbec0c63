/*
 * Builds the vector for the interesting target, copies profile descriptions into UserData and
 * picks the preparer class for a target. Data runs from UserData::Build, which flattens optional
 * fields and caps the posts, through a preparer obtained from DataPreparer::Create, into
 * GetFeaturesVector. On text this vector is plainer than the gender one, with dictionary counts
 * but no word statistics or pairs; on numbers it is richer, with likes, comments, post types and
 * audience size. Values are again known only by position, so the order of the appends, thresholds
 * and words matters.
 */
#include <velquor/classifier/DataPreparer.h>

#include <velquor/instagram/Descriptions.h>

#include "FeatureBlocks.h"

namespace velquor
{
namespace instagramml
{
namespace
{
namespace threshholds
{
const features::Thresholds userFollowersCountThreshholds{5,    10,   20,   50,    100,   200,   500,
                                                         1000, 2000, 5000, 10000, 20000, 50000, 100000};
const features::Thresholds userFollowsCountThreshholds{5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000};
const features::Thresholds interestFollowRatioThresholds{1, 1.5, 2, 3, 4, 5, 7, 10, 15, 25, 50};
const features::Thresholds userMediaCountThreshholds{2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000};
const features::Thresholds interestBioWordsCountThreshold{1, 3, 5, 8};
// Any count meets the leading 0, so together with emptyAsZeros its code tells an account with
// posts from one without.
const features::Thresholds postCharacteristicsThreshold{0,   1,   2,   5,    10,   20,   50,
                                                        100, 200, 500, 1000, 2000, 5000, 10000};
const features::Thresholds interestCaptionSizeThreshold{0, 5, 10, 20, 50, 100, 200, 500, 1000};
// Fed by ratio, which loses the direction: 50 likes and 20000 likes, each against 1000 followers,
// both give 20 and set the codes for 1, 2, 5, 10 and 20.
const features::Thresholds postLikesToFollowersCountsRatioThreshold{1, 2, 5, 10, 20, 50, 100};
const features::Thresholds postCommentsToFollowersCountsRatioThreshold{1,   2,   5,   10,   20,   50,
                                                                       100, 200, 500, 1000, 2000, 5000};
const features::Thresholds postCommentsToLikesCountsRatioThreshold{1, 2, 5, 10, 20, 50, 100};
const features::Thresholds interestDatesDifferenceInHoursThreshold{0,  0.5, 1,   3,   6,   12,  24,
                                                                   48, 96,  168, 336, 672, 1344};
const features::Thresholds interestCaptionWordsCountThreshold{1, 3, 5, 8, 15, 30, 50};
const features::Thresholds interestPercentOfPostsThreshold{20, 40, 60, 80};
const features::Thresholds postTypesThreshold{5, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100};
} // namespace threshholds

const std::string interestBioDictionary =
    R"~~(💋,💖,music,day,✌,old,💜,page,📚,live,things,back,people,only,😊,♥,time,taken,😘,🐾,world,💙,no,more,💯,snapchat,lover,god,get,from,🌸,😍,gmail,✨,out,dm,😎,like,👻,up,new,💕,make,account,com,life,follow,love,❤,@,#,link,check,clothing,clothes,shop,market,order)~~";
const std::string interestCaptionDictionary =
    R"~~(instagood,look,last,girl,💕,know,photography,people,about,😘,little,much,night,got,amazing,how,first,see,great,birthday,best,fun,😂,good,shop,order,buy,dm,@,#,go,do,back,beautiful,some,get,life,😍,today,more,time,follow,one,out,happy,new,day,➖,❤,like,love,com,link,bio,$,€,clothing,clothes,sale,available)~~";

// Only the dictionary counts of every token (no word pairs, no word
// statistics), and for captions the share of texts holding each entry.
void appendCounts(features::Codes& out, const TextWorker& worker, const std::vector<std::string>& texts,
                  const std::vector<std::string>& words, bool isCaption)
{
    using namespace threshholds;
    // The counts are plain numbers with no pointers to the tokens, so the temporary token map may
    // be gone when the loop runs. Each entry adds 7 codes for captions or 4 for a biography, found
    // or not.
    for (const int entry : features::countEntries(worker.SplitStrings(texts), words))
        features::appendThresholds(out, static_cast<float>(entry),
                                   isCaption ? interestCaptionWordsCountThreshold
                                             : interestBioWordsCountThreshold);
    if (isCaption)
        features::appendShares(out, texts, words, interestPercentOfPostsThreshold);
}

} // namespace

// Absent optional values become 0 or not verified, so the vector cannot tell an unknown count from
// a real 0. Posts are taken in the order given, which must be newest first for the posting
// intervals to come out positive.
UserData UserData::Build(const instagram::UserDescription& user,
                         const std::vector<instagram::InstagramElementDescription>& posts)
{
    UserData data;
    data.fullName = user.fullName;
    data.biography = user.biography;
    data.externalUrl = user.externalUrl;
    data.followersCount = static_cast<std::int32_t>(user.followersCount.value_or(0));
    data.followingCount = static_cast<std::int32_t>(user.followsCount.value_or(0));
    data.mediaCount = static_cast<std::int32_t>(user.mediaCount.value_or(0));
    data.isVerified = user.isVerified.value_or(false) ? 1 : 0;
    for (const instagram::InstagramElementDescription& source : posts)
    {
        // Tested before the copy, so a 13th post ends the loop; averages and shares rest on the
        // first 12 posts at most.
        if (data.posts.size() == 12)
            break;
        Post post;
        post.typeName = source.typeName;
        post.caption = source.caption;
        post.takenAt = source.takenAt.value_or(0);
        post.commentsCount = source.commentsCount.value_or(0);
        post.likesCount = source.likesCount.value_or(0);
        data.posts.push_back(std::move(post));
    }
    return data;
}

DataPreparer::~DataPreparer() = default;

// Returns an empty pointer for language, which has no preparer, and when the gender constructor
// throws ConstructorFail, so callers must test the result. Other exceptions, such as
// std::bad_alloc, pass through. Only the gender case reads settings.
boost::shared_ptr<DataPreparer> DataPreparer::Create(const TargetVariable& target,
                                                     const std::map<std::string, std::string>& settings)
{
    try
    {
        switch (target)
        {
        case TargetVariable::gender:
            return boost::shared_ptr<DataPreparer>(new DataPreparerGender(settings));
        case TargetVariable::interesting:
            return boost::shared_ptr<DataPreparer>(new DataPreparerInteresting());
        case TargetVariable::language:
            break;
        }
    }
    catch (const ConstructorFail&)
    {
    }
    return boost::shared_ptr<DataPreparer>();
}

// Needs neither settings nor a file. dictionary returns the lists sorted, as countEntries
// requires; no lone comma is added to them, so commas in a text go uncounted in this vector.
DataPreparerInteresting::DataPreparerInteresting()
    : bioWords(features::dictionary(interestBioDictionary)),
      captionWords(features::dictionary(interestCaptionDictionary))
{
}

std::vector<float> DataPreparerInteresting::GetFeaturesVector(const UserData& data) const
{
    return FillFeaturesVector(data);
}

std::vector<float> DataPreparerInteresting::FillFeaturesVector(const UserData& data) const
{
    using namespace threshholds;
    features::Codes out;
    out.reserve(size);
    features::appendProfileStart(out, data);
    out.push_back(static_cast<float>(data.isVerified));
    features::appendThresholds(out, static_cast<float>(data.followersCount), userFollowersCountThreshholds);
    features::appendThresholds(out, static_cast<float>(data.followingCount), userFollowsCountThreshholds);
    features::appendThresholds(out, static_cast<float>(data.mediaCount), userMediaCountThreshholds);
    features::appendThresholds(out, features::ratio(data.followersCount, data.followingCount),
                               interestFollowRatioThresholds);

    const float posts = static_cast<float>(data.posts.size());
    // typeName must match exactly. A post of another type still counts in posts, so the three
    // shares may add up to less than 100. 3 videos among 12 posts give 25, which sets the codes
    // for 5, 10 and 20.
    for (const char* type : {"GraphImage", "GraphVideo", "GraphSidecar"})
    {
        int matching = 0;
        for (const UserData::Post& post : data.posts)
            matching += post.typeName == type ? 1 : 0;
        features::appendThresholds(out,
                                   data.posts.empty() ? 0.0f : 100.0f * static_cast<float>(matching) / posts,
                                   postTypesThreshold);
    }

    std::vector<float> captionLengths, comments, likes, likesToFollowers, commentsToFollowers,
        commentsToLikes;
    std::vector<std::int64_t> takenAt;
    std::vector<std::string> captions;
    for (const UserData::Post& post : data.posts)
    {
        captionLengths.push_back(static_cast<float>(post.caption.size()));
        comments.push_back(static_cast<float>(post.commentsCount));
        likes.push_back(static_cast<float>(post.likesCount));
        // A smaller 0 is taken as 1 in these ratios: 8 comments with 0 likes give 8. When both
        // counts are 0 the result is 0, below the first threshold.
        likesToFollowers.push_back(features::ratio(post.likesCount, data.followersCount));
        commentsToFollowers.push_back(features::ratio(post.commentsCount, data.followersCount));
        commentsToLikes.push_back(features::ratio(post.commentsCount, post.likesCount));
        takenAt.push_back(post.takenAt);
        captions.push_back(post.caption);
    }
    // With true, having no posts codes the whole block as 0.0, even where the thresholds begin
    // with 0. A single post fills the blocks up to the comment ratios but leaves no interval, so
    // the interval block is then all 0.0.
    features::appendMeanAndMedian(out, captionLengths, interestCaptionSizeThreshold, true);
    features::appendMeanAndMedian(out, comments, postCharacteristicsThreshold, true);
    features::appendMeanAndMedian(out, likes, postCharacteristicsThreshold, true);
    features::appendMeanAndMedian(out, likesToFollowers, postLikesToFollowersCountsRatioThreshold, true);
    features::appendMeanAndMedian(out, commentsToFollowers, postCommentsToFollowersCountsRatioThreshold,
                                  true);
    features::appendMeanAndMedian(out, commentsToLikes, postCommentsToLikesCountsRatioThreshold, true);
    features::appendMeanAndMedian(out, features::postingIntervals(takenAt),
                                  interestDatesDifferenceInHoursThreshold, true);
    appendCounts(out, textWorker, {data.biography}, bioWords, false);
    appendCounts(out, textWorker, captions, captionWords, true);
    return out;
}

} // namespace instagramml
} // namespace velquor
