#pragma once

// Plain value records in which the reply readers hand Instagram's data to the
// engine. Optional fields stay absent when the reply did not say, which
// consumers keep apart from zero or false.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <boost/optional/optional.hpp>
#include <nlohmann/json_fwd.hpp>

namespace velquor
{
namespace instagram
{

// A JSON value kept unread inside a record; copies are deep. Holds null when
// nothing was stored.
class JsonValueHolder
{
public:
    JsonValueHolder();
    explicit JsonValueHolder(const nlohmann::json& value);
    JsonValueHolder(const JsonValueHolder& other);
    JsonValueHolder(JsonValueHolder&& other) noexcept;
    JsonValueHolder& operator=(const JsonValueHolder& other);
    JsonValueHolder& operator=(JsonValueHolder&& other) noexcept;
    ~JsonValueHolder();

    bool isNull() const;
    // A null value when nothing is held.
    const nlohmann::json& get() const;
    void set(const nlohmann::json& value);
    void reset();

private:
    std::unique_ptr<nlohmann::json> value_;
};

struct UserDescription
{
    std::string userName;
    std::string userId;
    std::string fullName;
    std::string profilePicUrl;
    std::string profilePicId;
    std::vector<std::uint8_t> profilePic;
    std::string profilePicUrlHD;
    std::string biography;
    boost::optional<std::uint32_t> mediaCount;
    std::string externalUrl;
    boost::optional<std::uint32_t> followersCount;
    boost::optional<std::uint32_t> followsCount;
    boost::optional<bool> followedByMe;
    boost::optional<bool> requestedByMe;
    boost::optional<bool> followsMe;
    boost::optional<bool> isPrivate;
    boost::optional<bool> isVerified;
    // Engine flags; no reader sets them.
    boost::optional<bool> likedByMe;
    boost::optional<bool> commentedByMe;
    boost::optional<bool> followedThroughTandrel;
    boost::optional<std::int32_t> mutualFollowersCount;
    std::string byline;
    std::string socialContext;
    std::string searchSocialContext;
};

struct SimpleLocation
{
    std::string id;
    std::string name;
    std::string slug;
};

struct CommentDescription
{
    std::string id;
    boost::optional<std::int64_t> createdAt;
    std::string text;
    std::string userName;
    std::string userId;
    std::string profilePicUrl;
    // The threaded replies ("edge_threaded_comments"), unread.
    JsonValueHolder replies;
};

// A post, one item of a carousel, or a story item read in the story form.
struct InstagramElementDescription
{
    std::string shortcode;
    std::string id;
    boost::optional<std::int32_t> width;
    boost::optional<std::int32_t> height;
    std::string caption;
    boost::optional<bool> isVideo;
    boost::optional<std::int64_t> takenAt;
    std::string ownerUserName;
    std::string ownerId;
    boost::optional<SimpleLocation> location;
    std::string thumbnailUrl;
    std::string displayUrl;
    std::string videoUrl;
    std::string url;
    std::vector<InstagramElementDescription> children;
    std::string typeName;
    boost::optional<bool> isStoryItem;
    boost::optional<bool> inSidecar;
    boost::optional<std::int32_t> likesCount;
    boost::optional<bool> likedByMe;
    boost::optional<std::int32_t> commentsCount;
    boost::optional<bool> commentedByMe;
    boost::optional<std::int32_t> videoViewCount;
    boost::optional<bool> commentsDisabled;
    boost::optional<UserDescription> owner;
    boost::optional<std::vector<CommentDescription>> comments;
};

struct InstagramStoryElementDescription
{
    std::string id;
    std::string typeName;
    boost::optional<bool> isVideo;
    boost::optional<std::int64_t> takenAt;
    boost::optional<std::int64_t> expiringAt;
    std::string ownerUserName;
    std::string ownerId;
    std::string mediaUrl;
    std::string videoUrl;
    std::string displayUrl;
};

struct PlaceDescription
{
    std::int32_t type = 0;
    std::string title;
    std::string subtitle;
    std::string name;
    std::string facebookPlaceId;
    std::string address;
    std::string id;
    std::string city;
    boost::optional<double> lat;
    boost::optional<double> lng;
    std::string slug;
};

struct TagDescription
{
    std::string name;
    std::string id;
    boost::optional<std::int64_t> mediaCount;
};

struct StatusDescription
{
    boost::optional<bool> ok;
    boost::optional<bool> loginRequired;
    std::string message;
    std::string checkpointUrl;
    std::string redirectUrl;
    std::string result;
    boost::optional<bool> spam;
};

struct PageInfoDescription
{
    boost::optional<bool> hasPreviousPage;
    boost::optional<bool> hasNextPage;
    boost::optional<std::string> startCursor;
    boost::optional<std::string> endCursor;
    boost::optional<bool> ok;
    boost::optional<std::int32_t> count;
};

struct ActivityElementDescription
{
    std::string id;
    double timestamp = 0;
    std::int32_t type = 0;
    std::string typeName;
    boost::optional<UserDescription> user;
    boost::optional<InstagramElementDescription> media;
    boost::optional<CommentDescription> comment;
};

struct ActivityFeedDescription
{
    double timestamp = 0;
    std::vector<ActivityElementDescription> items;
    bool filled = false;
};

// The kind of a post list, told by the name of the reply member that holds it.
enum class SearchPhotosType : std::int32_t
{
    Media = 0,
    User = 1,
    Tag = 2,
    Location = 3,
    Saved = 4,
    Collections = 5,
    FeedTimeline = 6,
    TagTopPosts = 7,
    LocationTopPosts = 8,
};

struct SearchPhotosQueryDescription
{
    SearchPhotosType type = SearchPhotosType::Media;
    std::string id;
    std::string name;
    bool followedByMe = false;
    bool isPrivate = false;
    bool requestedByMe = false;
};

// Every post list of one reply by kind, with its paging record.
using SearchPhotosResults =
    std::map<SearchPhotosType, std::pair<std::vector<InstagramElementDescription>, PageInfoDescription>>;

} // namespace instagram
} // namespace velquor
