/*
 * Checks whether a post, its time, texts, photo and tagged users may be scheduled, and fetches a
 * publication's photo bytes. checkPost runs the checks of the post's own fields in a fixed order
 * and reports the first that fails, while checkPostingTime compares a wanted time with the posts
 * already planned. The image checks for bytes and for a file both end in checkImageSize, which
 * judges the proportions found by photoSize. Problems with a photo come back as error codes, and
 * an unsupported post type throws.
 */
#include <velquor/instagramcommunity/scheduling/PostRules.h>

#include <chrono>
#include <stdexcept>

#include "scheduling/details/CropRect.h"
#include "scheduling/details/PostImpl.h"
#include <velquor/ZqError.h>
#include <velquor/ZqFOpen.h>
#include <velquor/image/JpegWorker.h>
#include <velquor/instagramcommunity/common/ErrorCategories.h>
#include <velquor/instagramcommunity/records/Place.h>
#include <velquor/instagramcommunity/scheduling/CheckComments.h>

namespace velquor
{
namespace instagramcommunity
{

// Before C++17 a static constexpr member also needs this definition outside the class as soon as
// it is bound to a reference.
constexpr std::uint64_t PostRules::kMaxPhotoFileBytes;

const char* postCheckText(PostCheck check)
{
    switch (check)
    {
    case PostCheck::Passed:
        return "";
    case PostCheck::PostingTimePassed:
        return "CheckPostParameters: wrong post posting time";
    case PostCheck::WrongPlace:
        return "CheckPostParameters: wrong place parameters";
    case PostCheck::WrongCaptionOrComments:
        return "CheckPostParameters: wrong caption or comments parameters";
    case PostCheck::TooManyPublications:
        return "CheckPostParameters: invalid publications count for the given PostType";
    }
    return "";
}

// Both kinds of story share the same photo rules. A value outside the enumerators throws, and the
// checkImage overloads taking a post type let that exception through, as they call this before any
// try block.
PublicationType PostRules::publicationType(PostType type)
{
    switch (type)
    {
    case PostType::FeedPhoto:
        return PublicationType::FeedPhoto;
    case PostType::Story:
    case PostType::MultiPartStory:
        return PublicationType::StoryPhoto;
    }
    throw std::invalid_argument("PostRules::checkImage: unsupported post type");
}

// --- time and texts ---------------------------------------------------------------------------

std::chrono::nanoseconds PostRules::minimumPostingDuration(int publicationsCount)
{
    // A minute for each publication: 3 give 180 seconds. The count is widened to 64 bits before it
    // meets the nanoseconds.
    return std::chrono::nanoseconds(std::chrono::seconds(60)) * static_cast<std::int64_t>(publicationsCount);
}

std::set<boost::system::error_code> PostRules::checkComment(const std::string& text)
{
    return CheckComments::validate(text);
}

std::set<boost::system::error_code> PostRules::checkCaption(const std::string& caption)
{
    std::set<boost::system::error_code> errors = CheckComments::validate(caption);
    // Error 3 of the post text category is forgiven in a caption, though not in a comment, but
    // only when it stands alone. Together with another error the set is returned whole, with this
    // one still in it.
    const boost::system::error_code tooManyUsers(3, getPostTextErrorCategory());
    if (errors.size() == 1 && *errors.begin() == tooManyUsers)
        errors.clear();
    return errors;
}

// Compares the wanted time with each post that is Scheduled or InProgress; finished ones no longer
// take up time. The first conflict in list order decides the answer, and without one the time is
// Free.
PostingTimeFit PostRules::checkPostingTime(const std::vector<boost::shared_ptr<Post>>& posts,
                                           const PostTime& postingTime, int publicationsCount)
{
    const PostTime& t = postingTime;
    const std::chrono::nanoseconds span = minimumPostingDuration(publicationsCount);
    for (const boost::shared_ptr<Post>& post : posts)
    {
        if (!post)
            continue;
        const PostStatus status = post->GetStatus();
        if (status != PostStatus::InProgress && status != PostStatus::Scheduled)
            continue;
        const PostTime p = post->GetPostingTime();
        const PostTime w = post->GetTryPostingTill();
        const std::chrono::nanoseconds otherSpan = minimumPostingDuration(post->GetPublicationsCount());
        // The new post comes first but needs its own minimum time. Two publications at 10:00:00
        // need until 10:02:00, so another post at 10:02:00 is too close and one at 10:02:01 is
        // not.
        if (t < p && p <= t + span)
            return PostingTimeFit::TooClose;
        // The other post's window is no longer than the minimum it needs, so the whole of it is
        // closed, both ends included.
        if (w - p <= otherSpan)
        {
            if (p <= t && t <= w)
                return PostingTimeFit::TooClose;
            continue;
        }
        // In a longer window only the minimum at its start is closed. For one publication with a
        // window from 10:00:00 to 10:30:00, times up to 10:01:00 are TooClose, and later ones up
        // to 10:30:00 are InAnotherWindow.
        if (p <= t && t <= p + otherSpan)
            return PostingTimeFit::TooClose;
        if (p + otherSpan < t && t <= w)
            return PostingTimeFit::InAnotherWindow;
    }
    return PostingTimeFit::Free;
}

// --- a new post's own fields ------------------------------------------------------------------

bool PostRules::postingTimeAhead(const boost::shared_ptr<PostImpl>& post, const PostTime& now)
{
    // Strictly later: a time equal to now counts as passed.
    return post->GetPostingTime() > now;
}

// A feed photo may go without a place, but a given one needs its place id and both coordinates.
// Stories must not have a place at all.
bool PostRules::placeFits(const boost::shared_ptr<PostImpl>& post)
{
    const boost::shared_ptr<Place> place = post->GetPlace();
    switch (post->GetType())
    {
    case PostType::FeedPhoto:
        return !place || (!place->facebookPlaceId().empty() && place->lat() && place->lng());
    case PostType::Story:
    case PostType::MultiPartStory:
        return !place;
    }
    return false;
}

// A feed photo's caption gets the milder checkCaption and its comments the plain checkComment, and
// one bad comment fails the post. Stories must have neither caption nor comments.
bool PostRules::textsFit(const boost::shared_ptr<PostImpl>& post)
{
    switch (post->GetType())
    {
    case PostType::FeedPhoto:
        if (!checkCaption(post->GetCaption()).empty())
            return false;
        for (const std::string& comment : post->GetComments())
        {
            if (!checkComment(comment).empty())
                return false;
        }
        return true;
    case PostType::Story:
    case PostType::MultiPartStory:
        return post->GetCaption().empty() && post->GetComments().empty();
    }
    return true;
}

// Stops at the first failure, so a post with a past time and a bad caption is reported as
// PostingTimePassed. Only a MultiPartStory may have more than one publication.
PostCheck PostRules::checkPost(const boost::shared_ptr<PostImpl>& post, const PostTime& now)
{
    if (!postingTimeAhead(post, now))
        return PostCheck::PostingTimePassed;
    if (!placeFits(post))
        return PostCheck::WrongPlace;
    if (!textsFit(post))
        return PostCheck::WrongCaptionOrComments;
    if (post->GetType() != PostType::MultiPartStory && post->GetPublicationsCount() > 1)
        return PostCheck::TooManyPublications;
    return PostCheck::Passed;
}

// --- photos -----------------------------------------------------------------------------------

boost::system::error_code PostRules::checkImage(const std::vector<unsigned char>& jpeg, PostType type)
{
    return checkImage(jpeg, publicationType(type));
}

boost::system::error_code PostRules::checkImage(const std::string& path, PostType type)
{
    return checkImage(path, publicationType(type));
}

boost::system::error_code PostRules::checkImage(const std::vector<unsigned char>& jpeg, PublicationType type)
{
    // Missing bytes and unreadable ones are told apart: an empty vector is bad_source, while bytes
    // whose header can't be decoded come back from photoSize as none and end as wrong_type.
    if (jpeg.empty())
        return make_error_code(error::post_image::bad_source);
    return checkImageSize(photoSize(jpeg), type);
}

boost::system::error_code PostRules::checkImageSize(const boost::optional<PhotoSize>& size, PostType type)
{
    return checkImageSize(size, publicationType(type));
}

boost::system::error_code PostRules::checkImageSize(const boost::optional<PhotoSize>& size,
                                                    PublicationType type)
{
    if (!size)
        return make_error_code(error::post_image::wrong_type);
    // Height over width, so a photo of 1080 by 1350 gives 1.25 and a landscape one less than 1.
    // The cast avoids integer division, which would make that 1.
    const double ratio = static_cast<double>(size->height) / static_cast<double>(size->width);
    bool accepted = false;
    // Any other publication type stays unaccepted and is reported as a wrong aspect ratio. Both
    // bounds themselves are allowed.
    if (type == PublicationType::FeedPhoto || type == PublicationType::StoryPhoto)
    {
        const details::AspectBounds bounds = details::aspectBounds(type);
        accepted = ratio >= bounds.min && ratio <= bounds.max;
    }
    return accepted ? boost::system::error_code() : make_error_code(error::post_image::wrong_aspect_ratio);
}

boost::system::error_code PostRules::checkImage(const std::string& path, PublicationType type)
{
    try
    {
        // The file is read only up to the size limit given here, and the check is made on the
        // result of PrepareImage, not on the file's own bytes.
        const std::vector<unsigned char> bytes = readRegularFile(path, kMaxPhotoFileBytes);
        image::JpegWorker worker;
        return checkImage(worker.PrepareImage(bytes), type);
    }
    catch (const errors::error&)
    {
        // The library's own errors mean a wrong type; whatever else is thrown falls through to the
        // next handler and becomes bad_source. No exception from reading or decoding leaves this
        // method.
        return make_error_code(error::post_image::wrong_type);
    }
    catch (...)
    {
        return make_error_code(error::post_image::bad_source);
    }
}

boost::system::error_code PostRules::checkTagUsers(const std::vector<unsigned char>& jpeg,
                                                   const std::vector<TagUser>& tagUsers)
{
    return checkTagPositions(photoSize(jpeg), tagUsers);
}

boost::system::error_code PostRules::checkTagPositions(const boost::optional<PhotoSize>& size,
                                                       const std::vector<TagUser>& tagUsers)
{
    // Without a size the positions can't be judged, so the check fails even when there are no
    // tags.
    if (!size)
        return make_error_code(error::general::invalid_argument);
    for (const TagUser& tag : tagUsers)
    {
        // Positions are measured in the photo's pixels with both edges included: on a photo 1080
        // wide, 0 and 1080 pass and 1081 fails. A tag without a user fails as well.
        if (!tag.user || tag.xCoordinate < 0 || tag.xCoordinate > size->width || tag.yCoordinate < 0 ||
            tag.yCoordinate > size->height)
            return make_error_code(error::general::invalid_argument);
    }
    return boost::system::error_code();
}

// Decodes just the JPEG header, which is enough for the size. A decoding error gives none, while
// exceptions of other kinds reach the caller.
boost::optional<PhotoSize> PostRules::photoSize(const std::vector<unsigned char>& jpeg)
{
    try
    {
        image::JpegWorker worker;
        const image::Image header = worker.DecodeJpegHeader(jpeg);
        PhotoSize size;
        size.width = header.GetWidth();
        size.height = header.GetHeight();
        return size;
    }
    catch (const errors::error&)
    {
        return boost::none;
    }
}

// Bytes in memory take precedence over the file. With neither bytes nor a path the result is empty
// and reason is left untouched, so callers must test the vector and not reason alone.
std::vector<unsigned char> PostRules::photoBytes(const boost::shared_ptr<PublicationImpl>& publication,
                                                 std::string* reason)
{
    if (boost::optional<std::vector<unsigned char>> data = publication->GetData())
        return std::move(*data);
    const std::string path = publication->GetPath();
    if (path.empty())
        return std::vector<unsigned char>();
    return readRegularFile(path, kMaxPhotoFileBytes, reason);
}

} // namespace instagramcommunity
} // namespace velquor
