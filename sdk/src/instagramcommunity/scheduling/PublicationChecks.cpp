/*
 * Measures a JPEG and decides from its pixel size whether it fits a feed or story photo, and
 * whether user tags lie on it. The PublicationHelper functions turn a PostType into a
 * PublicationType where one is given and pass on to PublicationImplHelper, which does the work.
 * The check on a path reads and prepares the file, then joins the check on bytes. Verdicts come
 * back as error codes, value 0 meaning accepted; an unsupported post type throws instead.
 */
#include "scheduling/details/PostImpl.h"

#include <stdexcept>

#include <velquor/ZqError.h>
#include <velquor/ZqFOpen.h>
#include <velquor/image/JpegWorker.h>
#include <velquor/instagramcommunity/ErrorCategories.h>

#include "scheduling/details/CropRect.h"

namespace velquor
{
namespace instagramcommunity
{

namespace
{

// Story photos may be very wide, never flat.
constexpr double kMinStoryRatio = 0.001;

boost::system::error_code invalidArgument()
{
    return make_error_code(error::general::invalid_argument);
}

// False when the bytes are not a JPEG; other failures are thrown.
bool readSize(const std::vector<unsigned char>& jpeg, int& width, int& height)
{
    // The outputs are written only once the header is decoded, so a failed decode leaves them
    // untouched.
    try
    {
        image::JpegWorker worker;
        const image::Image header = worker.DecodeJpegHeader(jpeg);
        width = header.GetWidth();
        height = header.GetHeight();
        return true;
    }
    catch (const errors::error&)
    {
        return false;
    }
}

// Runs while the arguments are built, before the path check enters its try block, so this
// exception reaches the caller there too.
PublicationType publicationType(PostType type)
{
    switch (type)
    {
    case PostType::FeedPhoto:
        return PublicationType::FeedPhoto;
    case PostType::Story:
    case PostType::MultiPartStory:
        return PublicationType::StoryPhoto;
    }
    throw std::invalid_argument("PublicationHelper::CheckImageParams: unsupported post type");
}

} // namespace

boost::system::error_code PublicationHelper::CheckImageParams(const std::vector<unsigned char>& jpeg,
                                                              PostType type)
{
    return PublicationImplHelper::CheckImageParams(jpeg, publicationType(type));
}

boost::system::error_code PublicationHelper::CheckImageParams(const std::string& path, PostType type)
{
    return PublicationImplHelper::CheckImageParams(path, publicationType(type));
}

boost::system::error_code PublicationHelper::CheckTagUsersParams(const std::vector<unsigned char>& jpeg,
                                                                 const std::vector<TagUser>& tagUsers)
{
    return PublicationImplHelper::CheckTagUsersParams(jpeg, tagUsers);
}

boost::system::error_code PublicationImplHelper::CheckImageParams(const std::vector<unsigned char>& jpeg,
                                                                  PublicationType type)
{
    if (jpeg.empty())
        return make_error_code(error::post_image::bad_source);
    int width = 0;
    int height = 0;
    if (!readSize(jpeg, width, height))
        return make_error_code(error::post_image::wrong_type);
    // Floating point, because integer division would lose the fraction: 1080 wide by 1350 high
    // gives 1.25 and passes as a feed photo, 1000 by 1300 gives 1.3 and exceeds the upper bound of
    // 1.262.
    const double ratio = static_cast<double>(height) / static_cast<double>(width);
    bool accepted = false;
    switch (type)
    {
    case PublicationType::FeedPhoto:
        accepted = ratio >= details::kMinFeedRatio && ratio <= details::kMaxFeedRatio;
        break;
    case PublicationType::StoryPhoto:
        accepted = ratio >= kMinStoryRatio;
        break;
    }
    return accepted ? boost::system::error_code() : make_error_code(error::post_image::wrong_aspect_ratio);
}

boost::system::error_code PublicationImplHelper::CheckImageParams(const std::string& path,
                                                                  PublicationType type)
{
    // Handler order matters: errors::error becomes wrong_type, and whatever else is thrown becomes
    // bad_source.
    try
    {
        const zq_file_ptr file = zq_fopen(path, "rb");
        const std::vector<unsigned char> bytes = readWholeFile(file.get());
        image::JpegWorker worker;
        // Measures the prepared image, not the bytes as they lie in the file.
        return CheckImageParams(worker.PrepareImage(bytes), type);
    }
    catch (const errors::error&)
    {
        return make_error_code(error::post_image::wrong_type);
    }
    catch (...)
    {
        return make_error_code(error::post_image::bad_source);
    }
}

boost::system::error_code PublicationImplHelper::CheckTagUsersParams(const std::vector<unsigned char>& jpeg,
                                                                     const std::vector<TagUser>& tagUsers)
{
    int width = 0;
    int height = 0;
    // An unreadable photo fails even when the tag list is empty.
    if (!readSize(jpeg, width, height))
        return invalidArgument();
    for (const TagUser& tag : tagUsers)
    {
        // Edges count as inside: on a photo 1080 wide, x may run from 0 to 1080.
        if (!tag.user || tag.xCoordinate < 0 || tag.xCoordinate > width || tag.yCoordinate < 0 ||
            tag.yCoordinate > height)
            return invalidArgument();
    }
    return boost::system::error_code();
}

} // namespace instagramcommunity
} // namespace velquor
