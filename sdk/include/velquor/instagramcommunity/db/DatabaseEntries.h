#pragma once

// Row records of the engine database. Fields follow the columns of their
// table; a uuid is stored as a 16-byte BLOB, an absent optional as NULL, and
// NULL reads back as 0 or the empty text for the plain fields.

#include <array>
#include <cstdint>
#include <string>

#include <boost/optional/optional.hpp>
#include <boost/uuid/uuid.hpp>

namespace velquor
{
namespace instagramcommunity
{

typedef boost::optional<boost::uuids::uuid> OptionalUuid;

// --- accounts, searches, actions ----------------------------------------------

struct DatabaseAccountEntry
{
    OptionalUuid id;
    std::string user;
    std::string password;
    std::string comment;
    std::string session;
    std::string additional;
    std::string location;
    std::string connection_settings;
    int enabled = 0;
};

struct DatabaseSearchEntry
{
    OptionalUuid id;
    int type = 0;
    std::string title;
    std::string description;
    std::string json;
    std::string state;
    std::int64_t timestamp = 0;
    OptionalUuid accountId;
    int flag = 0;
    std::string additionalParams;
    int maxResultsCount = 0;
};

struct DatabaseSearchResultEntry
{
    boost::optional<long long> id;
    boost::uuids::uuid searchId{};
    OptionalUuid photoId;
    OptionalUuid userId;
    std::string additionalParams;
};

struct DatabaseActionTaskEntry
{
    OptionalUuid id;
    int type = 0;
    int state = 0;
    OptionalUuid accountId;
    boost::optional<int> totalActionsCount;
    boost::optional<int> completedActionsCount;
    boost::optional<int> failedActionsCount;
    boost::optional<int> skippedActionsCount;
    std::string settings;
    std::int64_t timestamp = 0;
    std::string attributes;
};

// A row of ActionGroup, the table of older files that action tasks replace.
struct DatabaseActionGroupEntry
{
    OptionalUuid id;
    std::string title;
    std::string description;
    std::string reference;
    std::string additional;
    int type = 0;
    int state = 0;
    OptionalUuid accountId;
    boost::optional<int> totalActionsCount;
    boost::optional<int> completedActionsCount;
    std::string additionalParams;
};

struct DatabaseActionEntry
{
    OptionalUuid id;
    std::string json;
    int status = 0;
    std::int64_t timestamp = 0;
    OptionalUuid actionTaskId;
    OptionalUuid photoId;
    OptionalUuid userId;
    // Filled by the load of a task's actions only; never written.
    boost::optional<int> actionTaskType;
    // Filled by the loads of a task's rows: every column holds the type a
    // write of the record stores, so equal fields mean an equal row.
    bool typedAsWritten = false;
};

struct DatabaseAdditionalFilesEntry
{
    std::string filename;
    std::string path;
    int version = 0;
};

// --- users, photos, media -----------------------------------------------------

struct DatabaseUserEntry
{
    OptionalUuid id;
    std::string name;
    std::string instagramId;
    boost::optional<int> followersCount;
    boost::optional<int> followsCount;
    int followedByMe = 0;
    int requestedByMe = 0;
    int followsMe = 0;
    int isPrivate = 0;
    OptionalUuid downloadedThumbnailId;
    boost::optional<bool> likedByMe;
    boost::optional<bool> commentedByMe;
    boost::optional<bool> followedThroughTandrel;
    // Filled by the loads, never written.
    std::string downloadedThumbnailPath;
    std::string additionalParams;
    // The parameters of the search result the user was loaded through.
    std::string resultAdditionalParams;
    std::string bio;
    std::string fullName;
    // As for an action: filled by the load of a task's users.
    bool typedAsWritten = false;
};

struct DatabasePhotoEntry
{
    OptionalUuid id;
    std::string instagramId;
    std::string instagramCode;
    std::string thumbnailUrl;
    std::string mediaUrl;
    int isVideo = 0;
    std::string title;
    std::string userName;
    // The owner's Instagram user id, not a row of User.
    std::string userId;
    std::string locationId;
    std::string locationName;
    std::int64_t timestamp = 0;
    int likesCount = 0;
    int likedByMe = 0;
    int commentsCount = 0;
    int commentedByMe = 0;
    OptionalUuid downloadedThumbnailId;
    // Written, but never read back by the loads.
    OptionalUuid downloadedMediaId;
    std::string downloadedThumbnailPath;
    std::string downloadedMediaPath;
    std::string additionalParams;
    std::string resultAdditionalParams;
};

struct DatabaseDownloadedMediaEntry
{
    OptionalUuid id;
    std::string path;
};

struct DatabaseUserPostsEntry
{
    OptionalUuid id;
    OptionalUuid accountId;
    OptionalUuid userId;
};

struct DatabaseUserPostEntry
{
    boost::optional<long long> id;
    boost::uuids::uuid postsId{};
    boost::uuids::uuid photoId{};
};

struct DatabaseUserPostsForAccountEntry
{
    boost::optional<long long> id;
    OptionalUuid accountId;
    OptionalUuid postsId;
};

struct DatabaseAffectedPhotoEntry
{
    boost::optional<long long> id;
    boost::uuids::uuid accountId{};
    boost::uuids::uuid photoId{};
};

// One result of a search: at least one of the two is present.
struct UserAndPost
{
    boost::optional<DatabaseUserEntry> user;
    boost::optional<DatabasePhotoEntry> post;
};

// --- relationship lists -------------------------------------------------------

enum class DatabaseRelationshipType : int
{
    FollowedUsers = 1,
    FollowerUsers = 2,
    BlackList = 3,
    UnfollowList = 4,
    AffectedUsers = 5,
    SelfUser = 6,
};

struct DatabaseRelationshipEntry
{
    boost::optional<long long> id;
    std::int64_t timestamp = 0;
    std::string username;
    std::string instagramId;
    DatabaseRelationshipType relationshipType = DatabaseRelationshipType::FollowedUsers;
    OptionalUuid userId;
    OptionalUuid accountId;
};

struct DatabaseRelationshipAttributesEntry
{
    int type = 0;
    std::string additionalParams;
    boost::uuids::uuid accountId{};
};

// --- scheduled posts ----------------------------------------------------------

struct DatabasePostSchedulersEntry
{
    boost::optional<int> state;
    boost::optional<int> postingPriority;
    boost::optional<int> behaviorAfterError;
};

struct DatabaseSchedulingPostsEntry
{
    OptionalUuid id;
    boost::uuids::uuid accountId{};
    int type = 0;
    std::int64_t postingTime = 0;
    std::int64_t tryPostingTill = 0;
    boost::optional<std::int64_t> tryCommentingDuration;
    std::string caption;
    std::string linkInBio;
    std::string locationName;
    std::string facebookPlaceId;
    boost::optional<double> locationLat;
    boost::optional<double> locationLng;
    int status = 0;
    std::string errorCategoryName;
    boost::optional<int> postingErrorVal;
    std::string instagramLink;
};

struct DatabaseSchedulingPostsPublicationsEntry
{
    boost::uuids::uuid postId{};
    std::string dataPath;
    int serialNumber = 0;
    int status = 0;
    // The prepared copy at dataPath as intake stored it: its length, SHA-256
    // and dimensions. NULL in rows from before they were kept.
    boost::optional<std::int64_t> preparedSize = boost::none;
    boost::optional<std::array<unsigned char, 32>> preparedSha256 = boost::none;
    boost::optional<int> preparedWidth = boost::none;
    boost::optional<int> preparedHeight = boost::none;
};

struct DatabaseSchedulingPostsCommentsEntry
{
    boost::uuids::uuid postId{};
    std::string text;
    int serialNumber = 0;
};

struct DatabaseSchedulingPostsTagUsersEntry
{
    boost::uuids::uuid postId{};
    int publicationSerialNumber = 0;
    int serialNumber = 0;
    int xCoordinate = 0;
    int yCoordinate = 0;
    boost::uuids::uuid userId{};
};

// A user tagged on a photo, with the user's row written together with the tag.
struct DatabaseSchedulingPostTag
{
    DatabaseUserEntry user;
    int xCoordinate = 0;
    int yCoordinate = 0;
};

// --- event log ----------------------------------------------------------------

// One event: its label key (negated once removed), its second and its account.
struct DatabaseEventLogEntry
{
    OptionalUuid accountId;
    std::uint64_t label = 0;
    std::int64_t timestamp = 0;
};

// An event with the user and the media it concerns.
struct DatabaseEventLogEntryEx
{
    OptionalUuid accountId;
    std::uint64_t label = 0;
    std::int64_t timestamp = 0;
    boost::optional<std::string> partyId;
    boost::optional<std::string> partyName;
    boost::optional<std::string> mediaId;
    boost::optional<std::string> mediaCode;
};

} // namespace instagramcommunity
} // namespace velquor
