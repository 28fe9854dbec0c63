/*
 * Registers the row records with Boost.Fusion and fixes which record field the columns of the user
 * and post queries fill. A field's number is its place in its adapt list, counted from 0. The row
 * readers in DatabaseHelpers.h take a record either whole or through a fields list, the form of
 * the two typedefs at the end. In such a list the k-th number names the field that column k fills,
 * so the list, the adapt order and the column order of the query have to change together. The
 * macros stand outside the namespaces because Fusion specializes its own templates there.
 */
#pragma once

// The row records as fusion sequences, so statements bind and readers fill
// them field by field (velquor::sqlite::fields picks and orders the fields).

#include <boost/fusion/include/adapt_struct.hpp>

#include <velquor/instagramcommunity/db/DatabaseEntries.h>
#include <velquor/sqlite/Record.h>

// The order of the names is a contract, since the field numbers count by it. In the photo record
// userId is field 8 and locationId field 9, so PhotoColumns sends column 8 to field 9 and column
// 18 back to field 8. It leaves out 17 and 19, the downloaded media id and path, which such a read
// does not fill. A name inserted in the middle shifts the numbers after it, and the compiler need
// not notice. The order need not be the table's: Action stores userId before photoId, its record
// has them reversed. No list names typedAsWritten; readAllTyped sets it separately.
BOOST_FUSION_ADAPT_STRUCT(velquor::instagramcommunity::DatabaseAccountEntry, id, user, password, comment,
                          session, additional, location, connection_settings, enabled)

BOOST_FUSION_ADAPT_STRUCT(velquor::instagramcommunity::DatabaseSearchEntry, id, type, title, description,
                          json, state, timestamp, accountId, flag, additionalParams, maxResultsCount)

BOOST_FUSION_ADAPT_STRUCT(velquor::instagramcommunity::DatabaseSearchResultEntry, id, searchId, photoId,
                          userId, additionalParams)

BOOST_FUSION_ADAPT_STRUCT(velquor::instagramcommunity::DatabaseActionTaskEntry, id, type, state, accountId,
                          totalActionsCount, completedActionsCount, failedActionsCount, skippedActionsCount,
                          settings, timestamp, attributes)

BOOST_FUSION_ADAPT_STRUCT(velquor::instagramcommunity::DatabaseActionGroupEntry, id, title, description,
                          reference, additional, type, state, accountId, totalActionsCount,
                          completedActionsCount, additionalParams)

BOOST_FUSION_ADAPT_STRUCT(velquor::instagramcommunity::DatabaseActionEntry, id, json, status, timestamp,
                          actionTaskId, photoId, userId, actionTaskType)

BOOST_FUSION_ADAPT_STRUCT(velquor::instagramcommunity::DatabaseAdditionalFilesEntry, filename, path, version)

BOOST_FUSION_ADAPT_STRUCT(velquor::instagramcommunity::DatabaseUserEntry, id, name, instagramId,
                          followersCount, followsCount, followedByMe, requestedByMe, followsMe, isPrivate,
                          downloadedThumbnailId, likedByMe, commentedByMe, followedThroughTandrel,
                          downloadedThumbnailPath, additionalParams, resultAdditionalParams, bio, fullName)

BOOST_FUSION_ADAPT_STRUCT(velquor::instagramcommunity::DatabasePhotoEntry, id, instagramId, instagramCode,
                          thumbnailUrl, mediaUrl, isVideo, title, userName, userId, locationId, locationName,
                          timestamp, likesCount, likedByMe, commentsCount, commentedByMe,
                          downloadedThumbnailId, downloadedMediaId, downloadedThumbnailPath,
                          downloadedMediaPath, additionalParams, resultAdditionalParams)

BOOST_FUSION_ADAPT_STRUCT(velquor::instagramcommunity::DatabaseDownloadedMediaEntry, id, path)

BOOST_FUSION_ADAPT_STRUCT(velquor::instagramcommunity::DatabaseUserPostsEntry, id, accountId, userId)

BOOST_FUSION_ADAPT_STRUCT(velquor::instagramcommunity::DatabaseUserPostEntry, id, postsId, photoId)

BOOST_FUSION_ADAPT_STRUCT(velquor::instagramcommunity::DatabaseUserPostsForAccountEntry, id, accountId,
                          postsId)

BOOST_FUSION_ADAPT_STRUCT(velquor::instagramcommunity::DatabaseAffectedPhotoEntry, id, accountId, photoId)

BOOST_FUSION_ADAPT_STRUCT(velquor::instagramcommunity::DatabaseRelationshipEntry, id, timestamp, username,
                          instagramId, relationshipType, userId, accountId)

BOOST_FUSION_ADAPT_STRUCT(velquor::instagramcommunity::DatabaseRelationshipAttributesEntry, type,
                          additionalParams, accountId)

BOOST_FUSION_ADAPT_STRUCT(velquor::instagramcommunity::DatabasePostSchedulersEntry, state, postingPriority,
                          behaviorAfterError)

BOOST_FUSION_ADAPT_STRUCT(velquor::instagramcommunity::DatabaseSchedulingPostsEntry, id, accountId, type,
                          postingTime, tryPostingTill, tryCommentingDuration, caption, linkInBio,
                          locationName, facebookPlaceId, locationLat, locationLng, status, errorCategoryName,
                          postingErrorVal, instagramLink)

BOOST_FUSION_ADAPT_STRUCT(velquor::instagramcommunity::DatabaseSchedulingPostsPublicationsEntry, postId,
                          dataPath, serialNumber, status, preparedSize, preparedSha256, preparedWidth,
                          preparedHeight)

BOOST_FUSION_ADAPT_STRUCT(velquor::instagramcommunity::DatabaseSchedulingPostsCommentsEntry, postId, text,
                          serialNumber)

BOOST_FUSION_ADAPT_STRUCT(velquor::instagramcommunity::DatabaseSchedulingPostsTagUsersEntry, postId,
                          publicationSerialNumber, serialNumber, xCoordinate, yCoordinate, userId)

BOOST_FUSION_ADAPT_STRUCT(velquor::instagramcommunity::DatabaseEventLogEntry, accountId, label, timestamp)

BOOST_FUSION_ADAPT_STRUCT(velquor::instagramcommunity::DatabaseEventLogEntryEx, accountId, label, timestamp,
                          partyId, partyName, mediaId, mediaCode)

namespace velquor
{
namespace instagramcommunity
{
namespace details
{

using sqlite::fields;

// Column k of every user query goes to field k.
typedef fields<0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17> UserColumns;
// The columns of every post query: id, instagramId, instagramCode,
// thumbnailUrl, mediaUrl, isVideo, title, userName, locationId, locationName,
// timestamp, likesCount, likedByMe, commentsCount, commentedByMe,
// downloadedThumbnailId, thumbnail path, additionalParams, userId, result
// parameters.
typedef fields<0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15, 16, 18, 20, 8, 21> PhotoColumns;

} // namespace details
} // namespace instagramcommunity
} // namespace velquor
