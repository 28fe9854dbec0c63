/*
 * Checks a post's fields against the rules for its type and fetches the bytes of a publication's
 * photo. Feed photos may carry a place, a caption and comments, while stories must have none of
 * them. The checks only read the post and do not depend on one another, so they can run in any
 * order.
 */
#include <velquor/instagramcommunity/PostWorkerHelper.h>

#include <chrono>

#include "scheduling/details/PostImpl.h"
#include <velquor/ZqFOpen.h>
#include <velquor/instagramcommunity/Place.h>
#include <velquor/instagramcommunity/PostHelper.h>

namespace velquor
{
namespace instagramcommunity
{

bool PostWorkerHelper::CheckPostPostingTime(const boost::shared_ptr<PostImpl>& post)
{
    // Strictly later than now: a posting time equal to the current instant already fails.
    return post->GetPostingTime() > std::chrono::system_clock::now();
}

bool PostWorkerHelper::CheckPostPlaceParams(const boost::shared_ptr<PostImpl>& post)
{
    const boost::shared_ptr<Place> place = post->GetPlace();
    switch (post->GetType())
    {
    case PostType::FeedPhoto:
        // The place is optional, but one that is set needs its facebookPlaceId and both
        // coordinates.
        return !place || (!place->facebookPlaceId().empty() && place->lat() && place->lng());
    case PostType::Story:
    case PostType::MultiPartStory:
        return !place;
    }
    return false;
}

bool PostWorkerHelper::CheckPostCaptionAndCommentsParams(const boost::shared_ptr<PostImpl>& post)
{
    switch (post->GetType())
    {
    case PostType::FeedPhoto:
        if (!PostHelper::CheckCaption(post->GetCaption()).empty())
            return false;
        for (const std::string& comment : post->GetComments())
        {
            if (!PostHelper::CheckComment(comment).empty())
                return false;
        }
        return true;
    case PostType::Story:
    case PostType::MultiPartStory:
        return post->GetCaption().empty() && post->GetComments().empty();
    }
    return true;
}

std::vector<unsigned char> PostWorkerHelper::GetData(const boost::shared_ptr<PublicationImpl>& publication)
{
    // Bytes held in memory win over the path; with neither, the result is an empty vector.
    if (boost::optional<std::vector<unsigned char>> data = publication->GetData())
        return std::move(*data);
    const std::string path = publication->GetPath();
    if (path.empty())
        return std::vector<unsigned char>();
    const zq_file_ptr file = zq_fopen(path, "rb");
    return readWholeFile(file.get());
}

} // namespace instagramcommunity
} // namespace velquor
