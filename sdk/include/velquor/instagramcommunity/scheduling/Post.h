#pragma once

// A scheduled post (one feed photo or a story of one or more photos) and its
// photos as the editors, the scheduler and the user interface see them, with
// the description of a new post that the editors fill.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <boost/optional/optional.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/system/error_code.hpp>

namespace velquor
{
namespace instagramcommunity
{

class ImageTransform;
class Place;
class User;

enum class PostType : std::int32_t
{
    FeedPhoto = 1,
    Story = 2,
    MultiPartStory = 3,
};

enum class PostStatus : std::int32_t
{
    None = 0,
    Scheduled = 1,
    InProgress = 2,
    Posted = 3,
    NotPosted = 4,
    Reserved = 5,
    Expired = 6,
    NoScheduledPublication = 7,
    Ousted = 8,
};

enum class PublicationStatus : std::int32_t
{
    None = 0,
    Scheduled = 1,
    InProgress = 2,
    Posted = 3,
    NotPosted = 4,
    Undefined = 5,
};

// The name written into log lines; "" for a value outside the enumeration.
const char* publicationStatusText(PublicationStatus status);

// Decides the photo's aspect rule: feed photos 0.519 <= height / width <=
// 1.262, story photos height / width >= 0.001.
enum class PublicationType : std::int32_t
{
    FeedPhoto = 1,
    StoryPhoto = 2,
};

typedef std::chrono::system_clock::time_point PostTime;

// A user tagged at a pixel of the prepared photo.
struct TagUser
{
    std::int32_t xCoordinate = 0;
    std::int32_t yCoordinate = 0;
    boost::shared_ptr<User> user;
};

struct PublicationParameters
{
    // The JPEG's bytes when the editor holds the photo in memory.
    boost::optional<std::vector<unsigned char>> data;
    // The JPEG file (UTF-8) when the editor has one.
    std::string path;
    boost::shared_ptr<ImageTransform> transform;
    std::vector<TagUser> tagUsers;
};

struct PostParameters
{
    PostTime postingTime;
    // The end of the posting window; 60 s per photo after postingTime when unset.
    boost::optional<PostTime> tryPostingTill;
    boost::shared_ptr<Place> place;
    std::vector<std::string> comments;
    boost::optional<std::chrono::nanoseconds> tryCommentingDuration;
    PostType type = PostType::FeedPhoto;
    std::string caption;
    std::vector<PublicationParameters> publications;
};

// One photo of a post. Getters return copies; any thread may call them.
class Publication
{
public:
    virtual boost::optional<std::vector<unsigned char>> GetData() const = 0;
    virtual std::string GetPath() const = 0;
    virtual PublicationStatus GetStatus() const = 0;
    virtual boost::shared_ptr<ImageTransform> GetTransform() const = 0;
    virtual std::vector<TagUser> GetTagUsers() const = 0;
    virtual ~Publication();
};

// Getters return copies; the setters store the post in the engine database
// at once. Any thread may call them.
class Post
{
public:
    virtual PostTime GetPostingTime() const = 0;
    virtual PostTime GetTryPostingTill() const = 0;
    virtual boost::shared_ptr<Place> GetPlace() const = 0;
    virtual std::vector<std::string> GetComments() const = 0;
    virtual boost::optional<std::chrono::nanoseconds> GetTryCommentingDuration() const = 0;
    virtual PostType GetType() const = 0;
    virtual PostStatus GetStatus() const = 0;
    virtual std::string GetCaption() const = 0;
    // The outcome of the last attempt in the engine's error categories.
    virtual boost::system::error_code GetErrorCode() const = 0;
    virtual std::string GetInstagramLink() const = 0;
    virtual std::vector<boost::shared_ptr<Publication>> GetPublications() const = 0;
    virtual int GetPublicationsCount() const = 0;
    // Null for a post without publications.
    virtual boost::shared_ptr<Publication> GetFirstPublication() const = 0;
    virtual void SetPlace(const boost::shared_ptr<Place>& place) = 0;
    virtual void SetCaption(const std::string& caption) = 0;
    virtual void SetComments(const std::vector<std::string>& comments) = 0;
    virtual void SetPostingTime(const PostTime& time) = 0;
    virtual void SetTryPostingTill(const PostTime& time) = 0;
    virtual void SetTryCommentingDuration(const std::chrono::nanoseconds& duration) = 0;
    virtual ~Post();
};

} // namespace instagramcommunity
} // namespace velquor
