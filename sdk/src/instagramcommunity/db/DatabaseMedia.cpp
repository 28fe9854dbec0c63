/*
 * Stores and loads users, photos, downloaded media and the lists that tie them to accounts,
 * searches and tasks. Entries are bound and read by field number, so each SQL text has to name its
 * columns in the order of its field list or of the shared readers. Except in updateAffectedPhoto,
 * an entry with an id is updated, one without is inserted or matched to an existing row, and the
 * id is returned. Methods that take a lock as their first argument run under the caller's lock and
 * can join its transaction.
 */
#include <velquor/instagramcommunity/db/Database.h>

#include <boost/exception/diagnostic_information.hpp>

#include "db/details/DatabaseHelpers.h"

namespace velquor
{
namespace instagramcommunity
{

using details::LockType;
using sqlite::fields;

namespace
{

// The user columns of every user query and the post columns of every post
// query, in the order the shared readers expect.
#define VELQUOR_USER_COLUMNS                                                                                 \
    "User.id, name, instagramId, followersCount, followsCount, followedByMe, requestedByMe, followsMe, "     \
    "isPrivate, downloadedThumbnailId, User.likedByMe, User.commentedByMe, followedThroughTandrel, "         \
    "DownloadedMedia.path, "

// True when every column the user's write stores holds the type and range it
// binds: text, 32-bit numbers, yes-or-no flags as 0 or 1.
#define VELQUOR_USER_TYPED                                                                                   \
    "typeof(name) = 'text' AND typeof(instagramId) = 'text' AND typeof(followersCount) IN ('integer', "      \
    "'null') AND typeof(followsCount) IN ('integer', 'null') AND typeof(followedByMe) = 'integer' AND "      \
    "typeof(requestedByMe) = 'integer' AND typeof(followsMe) = 'integer' AND typeof(isPrivate) = "           \
    "'integer' AND ifnull(followersCount, 0) BETWEEN -2147483648 AND 2147483647 AND "                        \
    "ifnull(followsCount, 0) BETWEEN -2147483648 AND 2147483647 AND followedByMe BETWEEN -2147483648 "       \
    "AND 2147483647 AND requestedByMe BETWEEN -2147483648 AND 2147483647 AND followsMe BETWEEN "             \
    "-2147483648 AND 2147483647 AND isPrivate BETWEEN -2147483648 AND 2147483647 AND "                       \
    "typeof(downloadedThumbnailId) IN ('blob', 'null') AND ifnull(User.likedByMe, 0) IN (0, 1) AND "         \
    "typeof(User.likedByMe) IN ('integer', 'null') AND ifnull(User.commentedByMe, 0) IN (0, 1) AND "         \
    "typeof(User.commentedByMe) IN ('integer', 'null') AND ifnull(followedThroughTandrel, 0) IN (0, 1) "     \
    "AND typeof(followedThroughTandrel) IN ('integer', 'null') AND typeof(additionalParams) = 'text' "       \
    "AND typeof(bio) = 'text' AND typeof(fullName) = 'text'"

// The id is the first of the sixteen placeholders and is bound by itself, as it may be freshly
// made. The other fifteen take UserWrittenFields from placeholder 1 on.
const char* const insertUser =
    "INSERT INTO User (id, name, instagramId, followersCount, followsCount, followedByMe, requestedByMe, "
    "followsMe, isPrivate, downloadedThumbnailId, likedByMe, commentedByMe, followedThroughTandrel, "
    "additionalParams, bio, fullName) VALUES           (?,  ?,    ?,           ?,              ?,            "
    "?,  "
    "          ?,             ?,         ?,         ?,                     ?,         ?,             ?,      "
    "     "
    "          ?               , ?  , ?       )";

// Fields 13 and 15 are left out because no column of User stores them: counted along the user
// queries, 13 is the path joined from DownloadedMedia and 15 holds the parameters of the
// SearchResult. The order has to stay that of insertUser after its id.
typedef fields<1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 16, 17> UserWrittenFields;
// The numbers follow the INSERT in updatePhoto, not the entry's own order: mediaUrl is field 4 but
// the last column written, and the two media ids, fields 16 and 17, come before likesCount, field
// 12. These eighteen fields and the id make up the nineteen placeholders.
typedef fields<1, 2, 3, 5, 6, 7, 9, 10, 11, 16, 17, 12, 13, 14, 15, 20, 8, 4> PhotoWrittenFields;

} // namespace

// --- shared readers -----------------------------------------------------------------

std::vector<DatabaseUserEntry> Database::loadUsers(const LockType& lock,
                                                   const sqlite::StatementPtr& statement)
{
    // The statement has to come in with its parameters bound, and the caller's lock has to be held
    // until the rows have been read.
    return details::readAll<DatabaseUserEntry>(lock, statement, details::RowSource{"User", rowLog()},
                                               details::UserColumns());
}

std::vector<DatabasePhotoEntry> Database::loadPhotos(const LockType& lock,
                                                     const sqlite::StatementPtr& statement)
{
    return details::readAll<DatabasePhotoEntry>(lock, statement, details::RowSource{"Photo", rowLog()},
                                                details::PhotoColumns());
}

// --- users ----------------------------------------------------------------------------

boost::uuids::uuid Database::updateUser(const LockType& lock, const DatabaseUserEntry& entry, bool reinsert)
{
    // With reinsert set, an id whose row has gone falls through to the INSERT below and keeps that
    // id. Without it the id is returned although nothing was written.
    if (entry.id)
    {
        const sqlite::StatementPtr statement = repeated(
            lock, UpdateUserRow,
            "UPDATE User SET name = ?, instagramId = ?, followersCount = ?, followsCount = ?, followedByMe = "
            "?, requestedByMe = ?, followsMe = ?, isPrivate = ?, downloadedThumbnailId = ?, likedByMe = ?, "
            "commentedByMe = ?, followedThroughTandrel = ?, additionalParams = ?, bio = ?, fullName = ? "
            "WHERE id = ?");
        // Field 0, the id, comes last because its placeholder is in the WHERE clause: the fifteen
        // written fields fill placeholders 0 to 14 and the id takes 15.
        statement->bind(lock, 0, entry, fields<1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 16, 17, 0>());
        // SQLite counts each row an UPDATE matches, even if the new values equal the old ones, so
        // a count of 0 means that no row has this id.
        if (runRepeated(lock, *statement) > 0 || !reinsert)
            return *entry.id;
    }
    // An id kept after a missed update lets rows elsewhere that name the user still find it.
    const boost::uuids::uuid id = entry.id ? *entry.id : details::genRandomUuid();
    const sqlite::StatementPtr statement = repeated(lock, InsertUserRow, insertUser);
    statement->bind(lock, 0, id);
    statement->bind(lock, 1, entry, UserWrittenFields());
    runRepeated(lock, *statement);
    return id;
}

boost::uuids::uuid Database::updateUser(const DatabaseUserEntry& entry)
{
    LockType lock(*connection_);
    // With reinsert off, a late update does not bring back a user deleted in the meantime.
    return updateUser(lock, entry, false);
}

// Tells whether updating row with written would leave it as it is. The values alone are not
// enough: SQLite can hold a number as text that reads back equal, while the update would store an
// integer, so typedAsWritten has to be true as well. The test of written.id keeps two entries
// without an id from passing, as two empty optionals compare equal. A column added to the UPDATE
// has to be added here too.
bool Database::writesSameUser(const DatabaseUserEntry& written, const DatabaseUserEntry& row)
{
    // The columns of the update above, each of the type it binds; the
    // thumbnail's path and the search result's parameters are read with a
    // user but never written.
    return row.typedAsWritten && written.id && written.id == row.id && written.name == row.name &&
           written.instagramId == row.instagramId && written.followersCount == row.followersCount &&
           written.followsCount == row.followsCount && written.followedByMe == row.followedByMe &&
           written.requestedByMe == row.requestedByMe && written.followsMe == row.followsMe &&
           written.isPrivate == row.isPrivate && written.downloadedThumbnailId == row.downloadedThumbnailId &&
           written.likedByMe == row.likedByMe && written.commentedByMe == row.commentedByMe &&
           written.followedThroughTandrel == row.followedThroughTandrel &&
           written.additionalParams == row.additionalParams && written.bio == row.bio &&
           written.fullName == row.fullName;
}

// A single DELETE is atomic by itself, so no transaction is opened. An id without a row deletes
// nothing.
void Database::removeUser(const boost::uuids::uuid& userId)
{
    LockType lock(*connection_);
    const sqlite::StatementPtr statement = connection_->statement(lock, "DELETE FROM User WHERE id = ?");
    statement->bind(lock, 0, userId);
    statement->execute(lock);
}

std::vector<DatabaseUserEntry> Database::loadUsersForActoionTask(const boost::uuids::uuid& taskId)
{
    LockType lock(*connection_);
    // The constant fills place 15, where loadUsersForSearch has the search parameters, so that bio
    // and fullName keep places 16 and 17. IN lists a user once even if the task has several
    // actions for it.
    const sqlite::StatementPtr statement = connection_->statement(
        lock,
        "SELECT " VELQUOR_USER_COLUMNS "additionalParams, '', bio, fullName, " VELQUOR_USER_TYPED
        " FROM User LEFT JOIN DownloadedMedia "
        "ON (User.downloadedThumbnailId = DownloadedMedia.id) WHERE User.id IN (SELECT Action.userId FROM "
        "Action WHERE Action.actionTaskId = ?)");
    statement->bind(lock, 0, taskId);
    // 18 is the place of the VELQUOR_USER_TYPED result, right after the user columns 0 to 17.
    return details::readAllTyped<DatabaseUserEntry>(lock, statement, details::RowSource{"User", rowLog()},
                                                    details::UserColumns(), 18);
}

std::vector<DatabaseUserEntry> Database::loadUsersForSearch(const boost::uuids::uuid& searchId)
{
    LockType lock(*connection_);
    // The inner join gives one entry per SearchResult row, with that row's own parameters. Both
    // tables have an additionalParams column, so the name needs its table here, or SQLite rejects
    // it as ambiguous.
    const sqlite::StatementPtr statement = connection_->statement(
        lock,
        "SELECT " VELQUOR_USER_COLUMNS "User.additionalParams, SearchResult.additionalParams, bio, fullName "
        "FROM User INNER JOIN SearchResult ON (User.id = SearchResult.userId) LEFT JOIN DownloadedMedia ON "
        "(User.downloadedThumbnailId = DownloadedMedia.id) WHERE SearchResult.searchId = ?");
    statement->bind(lock, 0, searchId);
    return loadUsers(lock, statement);
}

std::vector<DatabaseUserEntry> Database::loadUsersForTagging(const boost::uuids::uuid& postId)
{
    LockType lock(*connection_);
    // The subquery only tests membership, so a user tagged twice in the post still comes back
    // once.
    const sqlite::StatementPtr statement = connection_->statement(
        lock, "SELECT " VELQUOR_USER_COLUMNS
              "additionalParams, '', bio, fullName FROM User LEFT JOIN DownloadedMedia "
              "ON (User.downloadedThumbnailId = DownloadedMedia.id) WHERE User.id IN (SELECT "
              "SchedulingPostsTagUsers.userId FROM SchedulingPostsTagUsers WHERE "
              "SchedulingPostsTagUsers.postId = ?)");
    statement->bind(lock, 0, postId);
    return loadUsers(lock, statement);
}

// --- photos ---------------------------------------------------------------------------

boost::uuids::uuid Database::updatePhoto(const DatabasePhotoEntry& entry)
{
    LockType lock(*connection_);
    if (entry.id)
    {
        const sqlite::StatementPtr statement = connection_->statement(
            lock,
            "UPDATE Photo SET instagramId = ?, instagramCode = ?, thumbnailUrl = ?, isVideo = ?, title = ?, "
            "userName = ?, locationId = ?, locationName = ?, timestamp = ?, downloadedThumbnailId = ?, "
            "downloadedMediaId = ?, likesCount = ?, likedByMe = ?, commentsCount = ?, commentedByMe = ?, "
            "additionalParams = ?, userId = ?, mediaUrl = ? WHERE id = ?");
        // The order of PhotoWrittenFields with the id added for the WHERE clause. A column added
        // to one of the two lists has to be added to the other.
        statement->bind(lock, 0, entry,
                        fields<1, 2, 3, 5, 6, 7, 9, 10, 11, 16, 17, 12, 13, 14, 15, 20, 8, 4, 0>());
        statement->execute(lock);
        // The row count is not checked: an id without a row comes back unchanged, and nothing is
        // inserted.
        return *entry.id;
    }
    const boost::uuids::uuid id = details::genRandomUuid();
    const sqlite::StatementPtr statement = connection_->statement(
        lock, "INSERT INTO Photo (id, instagramId, instagramCode, thumbnailUrl, isVideo, title, userName, "
              "locationId, locationName, timestamp, downloadedThumbnailId, downloadedMediaId, likesCount, "
              "likedByMe, "
              "commentsCount, commentedByMe, additionalParams, userId, mediaUrl) VALUES (?, ?, ?, ?, ?, ?, "
              "?, ?, ?, "
              "?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    statement->bind(lock, 0, id);
    statement->bind(lock, 1, entry, PhotoWrittenFields());
    statement->execute(lock);
    return id;
}

void Database::removePhoto(const boost::uuids::uuid& photoId)
{
    LockType lock(*connection_);
    const sqlite::TransactionPtr transaction = connection_->transaction(lock);

    // The media rows go last, once no row of this photo names them any more.
    OptionalUuid media[2];
    {
        // Read before the deletes, as the ids can no longer be found once the Photo row is gone.
        // The block ends the reader before the tables change. For an unknown photo both ids stay
        // empty and the last loop does nothing.
        const sqlite::StatementPtr statement = connection_->statement(
            lock, "SELECT downloadedThumbnailId, downloadedMediaId FROM Photo WHERE id = ?");
        statement->bind(lock, 0, photoId);
        const sqlite::DataReaderPtr reader = statement->reader(lock);
        if (!reader->eof())
        {
            reader->get(lock, 0, media[0]);
            reader->get(lock, 1, media[1]);
        }
    }
    // Rows that refer to the photo go before the photo itself, an order that also holds where
    // foreign keys are enforced.
    for (const char* sql :
         {"DELETE FROM UserPost WHERE photoId = ?", "DELETE FROM AffectedPhotoForAccount WHERE photoId = ?",
          "DELETE FROM Photo WHERE id = ?"})
    {
        const sqlite::StatementPtr statement = connection_->statement(lock, sql);
        statement->bind(lock, 0, photoId);
        statement->execute(lock);
    }
    for (const OptionalUuid& mediaId : media)
    {
        if (!mediaId)
            continue;
        // ?1 is one parameter used four times, so the single bind at 0 fills them all. A media row
        // that another photo or a user still names is kept. If the thumbnail and the media share
        // one id, the second round finds nothing left to delete.
        const sqlite::StatementPtr statement = connection_->statement(
            lock,
            "DELETE FROM DownloadedMedia WHERE id = ?1 AND NOT EXISTS (SELECT 1 FROM Photo WHERE "
            "downloadedThumbnailId = ?1 OR downloadedMediaId = ?1) AND NOT EXISTS (SELECT 1 FROM User WHERE "
            "downloadedThumbnailId = ?1)");
        statement->bind(lock, 0, *mediaId);
        statement->execute(lock);
    }
    transaction->commit(lock);
}

std::vector<DatabasePhotoEntry> Database::loadPhotosForSearch(const boost::uuids::uuid& searchId)
{
    LockType lock(*connection_);
    // Ordering by rowid gives the photos back in the order their results were stored, as rowids
    // normally grow with each insert. A photo with two result rows is listed twice.
    const sqlite::StatementPtr statement = connection_->statement(
        lock,
        "SELECT Photo.id, instagramId, instagramCode, thumbnailUrl, mediaUrl, isVideo, title, userName, "
        "locationId, locationName, timestamp, likesCount, Photo.likedByMe, commentsCount, "
        "Photo.commentedByMe, "
        "downloadedThumbnailId, DownloadedMedia.path, Photo.additionalParams, Photo.userId, "
        "SearchResult.additionalParams FROM Photo INNER JOIN SearchResult ON (Photo.id = "
        "SearchResult.photoId) "
        "LEFT JOIN DownloadedMedia ON (Photo.downloadedThumbnailId = DownloadedMedia.id) WHERE "
        "SearchResult.searchId = ? ORDER BY SearchResult.rowid");
    statement->bind(lock, 0, searchId);
    return loadPhotos(lock, statement);
}

std::vector<DatabasePhotoEntry> Database::loadPhotosForActoionTask(const boost::uuids::uuid& taskId)
{
    LockType lock(*connection_);
    // A photo with several actions in the task comes back once, as IN only tests membership.
    // Without an ORDER BY the order is up to SQLite.
    const sqlite::StatementPtr statement = connection_->statement(
        lock,
        "SELECT Photo.id, instagramId, instagramCode, thumbnailUrl, mediaUrl, isVideo, title, userName, "
        "locationId, locationName, timestamp, likesCount, Photo.likedByMe, commentsCount, "
        "Photo.commentedByMe, "
        "downloadedThumbnailId, DownloadedMedia.path, additionalParams, Photo.userId, '' FROM Photo LEFT "
        "JOIN "
        "DownloadedMedia ON (Photo.downloadedThumbnailId = DownloadedMedia.id) WHERE Photo.id IN (SELECT "
        "Action.photoId FROM Action WHERE Action.actionTaskId = ?)");
    statement->bind(lock, 0, taskId);
    return loadPhotos(lock, statement);
}

std::vector<DatabasePhotoEntry> Database::loadPhotosForUserPosts(const boost::uuids::uuid& postsId)
{
    LockType lock(*connection_);
    // The list is chosen by its own id, the one searchUserPostsForAccount returns, and not by the
    // account.
    const sqlite::StatementPtr statement = connection_->statement(
        lock,
        "SELECT Photo.id, instagramId, instagramCode, thumbnailUrl,  mediaUrl, isVideo, title, userName, "
        "locationId, locationName,  timestamp, likesCount, likedByMe, commentsCount, commentedByMe, "
        "downloadedThumbnailId, DownloadedMedia.path, additionalParams, userId, '' FROM Photo LEFT JOIN "
        "DownloadedMedia ON (Photo.downloadedThumbnailId = DownloadedMedia.id) WHERE Photo.id IN (SELECT "
        "UserPost.photoId FROM UserPost WHERE postsId = ?)");
    statement->bind(lock, 0, postsId);
    return loadPhotos(lock, statement);
}

std::vector<DatabasePhotoEntry> Database::loadAffectedPhotosForAccount(const boost::uuids::uuid& accountId)
{
    LockType lock(*connection_);
    // Reads back what updateAffectedPhoto records. AffectedPhotoForAccount is not joined, only
    // searched, so a pair stored more than once would still give one photo.
    const sqlite::StatementPtr statement = connection_->statement(
        lock,
        "SELECT Photo.id, instagramId, instagramCode, thumbnailUrl, mediaUrl, isVideo, title, userName, "
        "locationId, locationName, timestamp, likesCount, likedByMe, commentsCount, commentedByMe, "
        "downloadedThumbnailId, DownloadedMedia.path, additionalParams, Photo.userId, '' FROM Photo LEFT "
        "JOIN "
        "DownloadedMedia ON (Photo.downloadedThumbnailId = DownloadedMedia.id) WHERE Photo.id IN (SELECT "
        "AffectedPhotoForAccount.photoId FROM AffectedPhotoForAccount WHERE "
        "AffectedPhotoForAccount.accountId "
        "= ?)");
    statement->bind(lock, 0, accountId);
    return loadPhotos(lock, statement);
}

std::vector<UserAndPost> Database::loadUsersAndPostsForSearch(const boost::uuids::uuid& searchId)
{
    // Three queries split the search's rows by which of userId and photoId is set: users alone,
    // then posts alone, then rows with both. The result has that order, not the order of the
    // search, and a row with neither is left out. One lock covers all three reads.
    LockType lock(*connection_);

    std::vector<UserAndPost> results;
    // The search's rows of one kind, each read by `read`, after those read so far.
    const auto append = [&](const char* sql, const char* table, auto read)
    {
        const sqlite::StatementPtr statement = connection_->statement(lock, sql);
        statement->bind(lock, 0, searchId);
        for (UserAndPost& row :
             details::readEach<UserAndPost>(lock, statement, details::RowSource{table, rowLog()}, read))
            results.push_back(std::move(row));
    };
    // Reads the row into one member of the entry.
    const auto into = [&lock](auto member, auto columns)
    {
        // member and columns are copied because the returned reader outlives this call, while the
        // lock belongs to the enclosing method and can be held by reference. emplace has to come
        // first, as the optional is empty and needs a value to read into.
        return [&lock, member, columns](sqlite::DataReader& reader, UserAndPost& entry)
        {
            (entry.*member).emplace();
            reader.get(lock, 0, *(entry.*member), columns);
        };
    };
    append("SELECT " VELQUOR_USER_COLUMNS "User.additionalParams, SearchResult.additionalParams, bio, "
           "fullName FROM User INNER JOIN SearchResult ON (User.id = SearchResult.userId) LEFT JOIN "
           "DownloadedMedia ON (User.downloadedThumbnailId = DownloadedMedia.id) WHERE "
           "SearchResult.userId IS "
           "NOT NULL AND SearchResult.photoId IS NULL AND SearchResult.searchId = ?",
           "User", into(&UserAndPost::user, details::UserColumns()));
    append("SELECT Photo.id, instagramId, instagramCode, thumbnailUrl, mediaUrl, isVideo, title, userName, "
           "locationId, locationName, timestamp, likesCount, Photo.likedByMe, commentsCount, "
           "Photo.commentedByMe, downloadedThumbnailId, DownloadedMedia.path, Photo.additionalParams, "
           "Photo.userId, SearchResult.additionalParams FROM Photo INNER JOIN SearchResult ON (Photo.id = "
           "SearchResult.photoId) LEFT JOIN DownloadedMedia ON (Photo.downloadedThumbnailId = "
           "DownloadedMedia.id) WHERE SearchResult.photoId IS NOT NULL AND SearchResult.userId IS NULL AND "
           "SearchResult.searchId = ? ORDER BY SearchResult.rowid",
           "Photo", into(&UserAndPost::post, details::PhotoColumns()));
    // DownloadedMedia is joined twice, as DM1 for the user's thumbnail and as DM2 for the photo's.
    // The search parameters are selected twice as well, at places 15 and 37, so that each half
    // finds them where its own column list expects them.
    append("SELECT User.id, User.name, User.instagramId, User.followersCount, User.followsCount, "
           "User.followedByMe, User.requestedByMe, User.followsMe, User.isPrivate, "
           "User.downloadedThumbnailId, User.likedByMe, User.commentedByMe, User.followedThroughTandrel, "
           "DM1.path, User.additionalParams, SearchResult.additionalParams, User.bio, User.fullName, "
           "Photo.id, Photo.instagramId, Photo.instagramCode, Photo.thumbnailUrl, Photo.mediaUrl, "
           "Photo.isVideo, Photo.title, Photo.userName, Photo.locationId, Photo.locationName, "
           "Photo.timestamp, Photo.likesCount, Photo.likedByMe, Photo.commentsCount, Photo.commentedByMe, "
           "Photo.downloadedThumbnailId, DM2.path, Photo.additionalParams, Photo.userId, "
           "SearchResult.additionalParams FROM SearchResult LEFT JOIN User on SearchResult.userId = User.id "
           "LEFT JOIN DownloadedMedia AS DM1 ON User.downloadedThumbnailId = DM1.id LEFT JOIN Photo on "
           "SearchResult.photoId = Photo.id LEFT JOIN DownloadedMedia AS DM2 ON Photo.downloadedThumbnailId "
           "= "
           "DM2.id WHERE SearchResult.userId IS NOT NULL AND SearchResult.photoId IS NOT NULL AND "
           "SearchResult.searchId = ?",
           "SearchResult",
           [&lock](sqlite::DataReader& reader, UserAndPost& both)
           {
               both.user.emplace();
               both.post.emplace();
               reader.get(lock, 0, *both.user, details::UserColumns());
               // The user fills places 0 to 17, so the photo's columns begin at 18. A column added
               // to the user part moves this offset.
               reader.get(lock, 18, *both.post, details::PhotoColumns());
           });
    return results;
}

// --- downloaded media ---------------------------------------------------------------------

boost::uuids::uuid Database::updateDownloadedMedia(const DatabaseDownloadedMediaEntry& entry)
{
    LockType lock(*connection_);
    if (entry.id)
    {
        const sqlite::StatementPtr statement =
            connection_->statement(lock, "UPDATE DownloadedMedia SET path = ? WHERE id = ?");
        // path is field 1 and the id field 0; the list turns them round because the id comes last
        // in the SQL.
        statement->bind(lock, 0, entry, fields<1, 0>());
        statement->execute(lock);
        return *entry.id;
    }
    const boost::uuids::uuid id = details::genRandomUuid();
    const sqlite::StatementPtr statement =
        connection_->statement(lock, "INSERT INTO DownloadedMedia (id, path) VALUES (?, ?)");
    statement->bind(lock, 0, id);
    statement->bind(lock, 1, entry.path);
    statement->execute(lock);
    return id;
}

void Database::removeDownloadedMedia(const boost::uuids::uuid& mediaId)
{
    LockType lock(*connection_);
    const sqlite::TransactionPtr transaction = connection_->transaction(lock);
    // Photos let go of the media row before it is deleted. As the steps share one transaction, no
    // committed state has these photo columns naming the row after it has gone.
    for (const char* sql : {"UPDATE Photo SET downloadedThumbnailId = null WHERE downloadedThumbnailId = ?",
                            "UPDATE Photo SET downloadedMediaId = null WHERE downloadedMediaId = ?",
                            "DELETE FROM DownloadedMedia WHERE id = ?"})
    {
        const sqlite::StatementPtr statement = connection_->statement(lock, sql);
        statement->bind(lock, 0, mediaId);
        statement->execute(lock);
    }
    transaction->commit(lock);
}

// --- user-posts lists -------------------------------------------------------------------

boost::optional<boost::uuids::uuid> Database::searchUserPostsForAccount(const boost::uuids::uuid& accountId)
{
    LockType lock(*connection_);
    const sqlite::StatementPtr statement =
        connection_->statement(lock, "SELECT postsId     FROM UserPostsForAccount     WHERE accountId = ?");
    statement->bind(lock, 0, accountId);
    boost::optional<boost::uuids::uuid> postsId;
    const sqlite::DataReaderPtr reader = statement->reader(lock);
    // No row means that the account has no list yet, and the result stays empty. If there are
    // several links, the first row SQLite returns counts.
    if (!reader->eof())
        reader->get(lock, 0, postsId);
    return postsId;
}

boost::uuids::uuid Database::updateUserPosts(const DatabaseUserPostsEntry& entry)
{
    LockType lock(*connection_);
    return updateUserPosts(lock, entry);
}

// Works under the caller's lock, so that createUserPostsForAccount can make it part of its own
// transaction.
boost::uuids::uuid Database::updateUserPosts(const LockType& lock, const DatabaseUserPostsEntry& entry)
{
    if (entry.id)
    {
        const sqlite::StatementPtr statement =
            connection_->statement(lock, "UPDATE UserPosts SET accountId = ?, userId = ? WHERE id = ?");
        statement->bind(lock, 0, entry, fields<1, 2, 0>());
        statement->execute(lock);
        return *entry.id;
    }
    const boost::uuids::uuid id = details::genRandomUuid();
    const sqlite::StatementPtr statement =
        connection_->statement(lock, "INSERT INTO UserPosts (id, accountId, userId) VALUES (?, ?, ?)");
    statement->bind(lock, 0, id);
    statement->bind(lock, 1, entry, fields<1, 2>());
    statement->execute(lock);
    return id;
}

long long Database::updateUserPostsForAccount(const DatabaseUserPostsForAccountEntry& entry)
{
    LockType lock(*connection_);
    return updateUserPostsForAccount(lock, entry);
}

long long Database::updateUserPostsForAccount(const LockType& lock,
                                              const DatabaseUserPostsForAccountEntry& entry)
{
    if (entry.id)
    {
        const sqlite::StatementPtr statement = connection_->statement(
            lock, "UPDATE UserPostsForAccount SET postsId = ?, accountId = ? WHERE id = ?");
        // The entry numbers accountId as 1 and postsId as 2, while the SQL names postsId first,
        // hence 2, 1, 0.
        statement->bind(lock, 0, entry, fields<2, 1, 0>());
        statement->execute(lock);
        return *entry.id;
    }
    const sqlite::StatementPtr statement =
        connection_->statement(lock, "INSERT INTO UserPostsForAccount (postsId,  accountId) VALUES (?, ?)");
    statement->bind(lock, 0, entry, fields<2, 1>());
    statement->execute(lock);
    // Has to be read while the insert's lock is still held: another insert on this connection
    // would replace the value.
    return connection_->last_insert_rowid(lock);
}

// Makes a new list and links it to the account. Both entries are left without an id, so both
// helpers insert. They share one transaction because searchUserPostsForAccount finds a list only
// through its link. A list the account already has is not looked for; that is up to the caller.
boost::uuids::uuid Database::createUserPostsForAccount(const boost::uuids::uuid& accountId)
{
    LockType lock(*connection_);
    const sqlite::TransactionPtr transaction = connection_->transaction(lock);
    DatabaseUserPostsEntry set;
    set.accountId = accountId;
    DatabaseUserPostsForAccountEntry link;
    link.postsId = updateUserPosts(lock, set);
    link.accountId = accountId;
    updateUserPostsForAccount(lock, link);
    transaction->commit(lock);
    return *link.postsId;
}

long long Database::updateUserPost(const DatabaseUserPostEntry& entry)
{
    LockType lock(*connection_);
    if (entry.id)
    {
        const sqlite::StatementPtr statement =
            connection_->statement(lock, "UPDATE UserPost SET postsId = ?, photoId = ? WHERE id = ?");
        statement->bind(lock, 0, entry, fields<1, 2, 0>());
        statement->execute(lock);
        return *entry.id;
    }
    // A post listed again (after a failed fetch, say) keeps its one link.
    const sqlite::StatementPtr existing =
        connection_->statement(lock, "SELECT id FROM UserPost WHERE postsId = ? AND photoId = ? LIMIT 1");
    // The lock covers this look-up and the insert below, so no other caller using this
    // connection's lock can add the same link in between.
    existing->bind(lock, 0, entry, fields<1, 2>());
    const sqlite::DataReaderPtr reader = existing->reader(lock);
    if (!reader->eof())
    {
        long long id = 0;
        reader->get(lock, 0, id);
        return id;
    }
    const sqlite::StatementPtr statement =
        connection_->statement(lock, "INSERT INTO UserPost (postsId,  photoId) VALUES (?, ?)");
    statement->bind(lock, 0, entry, fields<1, 2>());
    statement->execute(lock);
    return connection_->last_insert_rowid(lock);
}

// The links go before the list row they point to, all in one transaction. The Photo rows stay;
// once nothing else refers to them, cleanupUnusedPhotos can take them.
void Database::removeUserPosts(const LockType& lock, const boost::uuids::uuid& postsId)
{
    const sqlite::TransactionPtr transaction = connection_->transaction(lock);
    for (const char* sql :
         {"DELETE FROM UserPost WHERE postsId = ?", "DELETE FROM UserPostsForAccount WHERE postsId = ?",
          "DELETE FROM UserPosts WHERE id = ?"})
    {
        const sqlite::StatementPtr statement = connection_->statement(lock, sql);
        statement->bind(lock, 0, postsId);
        statement->execute(lock);
    }
    transaction->commit(lock);
}

void Database::removeUserPosts(const boost::uuids::uuid& postsId)
{
    LockType lock(*connection_);
    removeUserPosts(lock, postsId);
}

// id is the link's own row id, as updateUserPost returns it, not that of a photo.
void Database::removeUserPost(long long id)
{
    LockType lock(*connection_);
    const sqlite::StatementPtr statement = connection_->statement(lock, "DELETE FROM UserPost WHERE id = ?");
    statement->bind(lock, 0, id);
    statement->execute(lock);
}

// Serves callers that know the photo but not the link's id. Neither the list nor the photo itself
// is deleted.
void Database::removeUserPostForPhoto(const boost::uuids::uuid& postsId, const boost::uuids::uuid& photoId)
{
    LockType lock(*connection_);
    const sqlite::StatementPtr statement =
        connection_->statement(lock, "DELETE FROM UserPost WHERE postsId = ? AND photoId = ?");
    statement->bind(lock, 0, postsId);
    statement->bind(lock, 1, photoId);
    statement->execute(lock);
}

// --- posts an account has acted on ---------------------------------------------------------

void Database::updateAffectedPhoto(const DatabaseAffectedPhotoEntry& entry)
{
    LockType lock(*connection_);
    const sqlite::TransactionPtr transaction = connection_->transaction(lock);
    try
    {
        const sqlite::StatementPtr count = connection_->statement(
            lock, "SELECT COUNT(*) FROM AffectedPhotoForAccount WHERE accountId = ? AND photoId = ?");
        count->bind(lock, 0, entry, fields<1, 2>());
        // Keeps each pair to one row: the first call counts 0 and inserts, a second counts 1 and
        // leaves the table as it is. The entry's own id plays no part.
        if (details::readCount(lock, count) <= 0)
        {
            const sqlite::StatementPtr statement = connection_->statement(
                lock, "INSERT INTO AffectedPhotoForAccount (accountId,  photoId) VALUES (?, ?)");
            statement->bind(lock, 0, entry, fields<1, 2>());
            statement->execute(lock);
        }
        transaction->commit(lock);
    }
    catch (...)
    {
        logFailure(boost::current_exception_diagnostic_information(true));
        transaction->rollback(lock);
        // Passed on once the rollback is done, so the caller learns that the photo was not
        // recorded. The event batches return false instead.
        throw;
    }
}

#undef VELQUOR_USER_COLUMNS

} // namespace instagramcommunity
} // namespace velquor
