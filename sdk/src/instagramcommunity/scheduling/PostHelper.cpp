/*
 * Rates a proposed posting time against posts in progress or scheduled, and checks comment and
 * caption texts through CheckComments::validate. Both sides of the time check take their span from
 * one rule, 60 seconds per publication. No state is kept between calls.
 */
#include <velquor/instagramcommunity/PostHelper.h>

#include <velquor/instagramcommunity/CheckComments.h>
#include <velquor/instagramcommunity/ErrorCategories.h>

namespace velquor
{
namespace instagramcommunity
{

std::chrono::nanoseconds PostHelper::GetMinimumRecommendedPostingDuration(int publicationsCount)
{
    return std::chrono::nanoseconds(std::chrono::seconds(60)) * static_cast<std::int64_t>(publicationsCount);
}

std::set<boost::system::error_code> PostHelper::CheckComment(const std::string& text)
{
    return CheckComments::validate(text);
}

std::set<boost::system::error_code> PostHelper::CheckCaption(const std::string& caption)
{
    std::set<boost::system::error_code> errors = CheckComments::validate(caption);
    const boost::system::error_code tooManyUsers(3, getPostTextErrorCategory());
    // Dropped only as the sole error; beside another error it stays in the result.
    if (errors.size() == 1 && *errors.begin() == tooManyUsers)
        errors.clear();
    return errors;
}

int PostSchedulerHelper::CheckPostingTime(const std::vector<boost::shared_ptr<Post>>& posts,
                                          const PostTime& postingTime, int publicationsCount)
{
    const PostTime& t = postingTime;
    const std::chrono::nanoseconds span = PostHelper::GetMinimumRecommendedPostingDuration(publicationsCount);
    for (const boost::shared_ptr<Post>& post : posts)
    {
        if (!post)
            continue;
        const PostStatus status = post->GetStatus();
        if (status != PostStatus::InProgress && status != PostStatus::Scheduled)
            continue;
        const PostTime p = post->GetPostingTime();
        const PostTime w = post->GetTryPostingTill();
        const std::chrono::nanoseconds otherSpan =
            PostHelper::GetMinimumRecommendedPostingDuration(post->GetPublicationsCount());
        // With two publications the span is 120 s: a post starting 100 s after t gives 3, one at
        // 130 s does not.
        if (t < p && p <= t + span)
            return 3;
        if (w - p <= otherSpan)
        {
            if (p <= t && t <= w)
                return 3;
            continue;
        }
        if (p <= t && t <= p + otherSpan)
            return 3;
        // With one publication, p = 0 and w = 600 s, t = 30 s gave 3 above, t = 300 s gives 2 here
        // and t = 601 s passes.
        if (p + otherSpan < t && t <= w)
            return 2;
    }
    return 1;
}

} // namespace instagramcommunity
} // namespace velquor
