/*
 * Deletes rows that finished or deleted tasks and old results leave behind, lists the media files
 * still in use, and closes the connection. Action rows count as references to users and photos, so
 * the task cleanups have to run before the unused-row cleanups if these are to find the rows they
 * set free. Closing leaves connection_ null, and the methods that lock it need it open.
 */
#include <velquor/instagramcommunity/db/Database.h>

#include <filesystem>
#include <stdexcept>

#include <boost/format.hpp>

#include <velquor/Log.h>
#include <velquor/instagramcommunity/common/EngineBasics.h>
#include <velquor/sqlite/Metadata.h>

#include "db/details/DatabaseHelpers.h"

namespace velquor
{
namespace instagramcommunity
{

using details::LockType;

namespace
{

constexpr int taskStateFinished = 6;
constexpr int taskStateDeleted = 7;

const char* const deleteActionsOfTasksInState =
    "DELETE FROM Action WHERE actionTaskId IN (SELECT (id) FROM ActionTask WHERE ActionTask.state = ?)";

// The media files are named by their id; paths are UTF-8 and never pass
// through the user's locale.
std::string fileIdByName(const std::string& path)
{
    // Only the last extension goes: media/ab12.jpg gives ab12, and ab12.tmp.jpg gives ab12.tmp.
    return std::filesystem::path(path).stem().string();
}

} // namespace

// Only the Action rows go; the finished tasks keep their ActionTask rows.
void Database::cleanupCompletedActions()
{
    LockType lock(*connection_);
    const sqlite::TransactionPtr transaction = connection_->transaction(lock);
    const sqlite::StatementPtr statement = connection_->statement(lock, deleteActionsOfTasksInState);
    statement->bind(lock, 0, taskStateFinished);
    statement->execute(lock);
    transaction->commit(lock);
}

void Database::cleanupDeletedTasks()
{
    LockType lock(*connection_);
    const sqlite::TransactionPtr transaction = connection_->transaction(lock);
    // The actions go first, since their DELETE finds them through the state of their task. With
    // the task rows gone the subquery would be empty and the actions would stay behind without a
    // task.
    const sqlite::StatementPtr actions = connection_->statement(lock, deleteActionsOfTasksInState);
    actions->bind(lock, 0, taskStateDeleted);
    actions->execute(lock);
    const sqlite::StatementPtr tasks =
        connection_->statement(lock, "DELETE FROM ActionTask WHERE ActionTask.state = ?");
    tasks->bind(lock, 0, taskStateDeleted);
    tasks->execute(lock);
    transaction->commit(lock);
}

// What gets deleted is decided by sql alone; table only fills in the log text. The count is
// returned whether or not there is a log to write to.
int Database::cleanupUnused(const std::string& sql, const char* table)
{
    LockType lock(*connection_);
    warmUpHeld(lock, std::chrono::seconds(1));
    const int deleted = connection_->execute(lock, sql);
    if (services_)
        services_->log()->write(LogLevel::Trace, "Database",
                                boost::format("%1% unused records have been deleted from table %2%") %
                                    deleted % table);
    return deleted;
}

// A user stays if one of five tables names it. NOT EXISTS matters here: with NOT IN, a single NULL
// userId in a table would make the test NULL for the unmatched users, and none would be deleted. A
// new table that refers to User needs its own clause.
void Database::cleanupUnusedUsers()
{
    cleanupUnused("DELETE FROM User WHERE NOT EXISTS (SELECT SearchResult.userId FROM SearchResult WHERE "
                  "SearchResult.userId = User.id) AND NOT EXISTS (SELECT RelationshipUsers.userId FROM "
                  "RelationshipUsers WHERE RelationshipUsers.userId = User.id) AND NOT EXISTS (SELECT "
                  "Action.userId FROM Action WHERE Action.userId = User.id) AND NOT EXISTS (SELECT "
                  "UserPosts.userId FROM UserPosts WHERE UserPosts.userId = User.id) AND NOT EXISTS (SELECT "
                  "SchedulingPostsTagUsers.userId FROM SchedulingPostsTagUsers WHERE "
                  "SchedulingPostsTagUsers.userId = User.id)",
                  "User");
}

void Database::cleanupUnusedPhotos()
{
    cleanupUnused(
        "DELETE FROM Photo WHERE NOT EXISTS (SELECT SearchResult.photoId FROM SearchResult WHERE "
        "SearchResult.photoId = Photo.id) AND NOT EXISTS (SELECT AffectedPhotoForAccount.photoId FROM "
        "AffectedPhotoForAccount WHERE AffectedPhotoForAccount.photoId = Photo.id) AND NOT EXISTS "
        "(SELECT Action.photoId FROM Action WHERE Action.photoId = Photo.id) AND NOT EXISTS (SELECT "
        "UserPost.photoId FROM UserPost WHERE UserPost.photoId = Photo.id)",
        "Photo");
}

// SQLite rejects VACUUM inside a transaction, so none is opened here, unlike in the task cleanups.
void Database::vacuum()
{
    LockType lock(*connection_);
    warmUpHeld(lock, std::chrono::milliseconds(500));
    connection_->execute(lock, "VACUUM");
}

std::unordered_set<std::string> Database::enumerateMediaFiles()
{
    LockType lock(*connection_);
    warmUpHeld(lock, std::chrono::seconds(2));

    std::unordered_set<std::string> ids;
    ids.max_load_factor(1.0f);
    // The LEFT JOIN yields a NULL path for a photo or user without a downloaded thumbnail, and the
    // optional below lets such rows be skipped. Paths with the same stem end up as one id.
    const char* const queries[] = {
        "SELECT DownloadedMedia.path FROM Photo LEFT JOIN DownloadedMedia ON (Photo.downloadedThumbnailId = "
        "DownloadedMedia.id) WHERE Photo.id IN (SELECT SearchResult.photoId FROM SearchResult UNION SELECT "
        "UserPost.photoId FROM UserPost)",
        "SELECT DownloadedMedia.path FROM User LEFT JOIN DownloadedMedia ON (User.downloadedThumbnailId = "
        "DownloadedMedia.id) WHERE User.id IN (SELECT Action.userId FROM Action UNION SELECT "
        "SearchResult.userId "
        "FROM SearchResult UNION SELECT RelationshipUsers.userId FROM RelationshipUsers)",
        "SELECT SchedulingPostsPublications.dataPath FROM SchedulingPostsPublications",
    };
    for (const char* sql : queries)
    {
        const sqlite::StatementPtr statement = connection_->statement(lock, sql);
        for (sqlite::DataReaderPtr reader = statement->reader(lock); !reader->eof(); reader->next(lock))
        {
            boost::optional<std::string> path;
            reader->get(lock, 0, path);
            if (path)
                ids.insert(fileIdByName(*path));
        }
    }
    return ids;
}

boost::shared_ptr<sqlite::Metadata> Database::metadata()
{
    // A second dispose of the Core saves its settings again after close.
    if (!connection_)
        throw std::runtime_error("database: closed");
    return connection_->metadata();
}

void Database::dumpInfo()
{
    if (services_)
        services_->log()->write(LogLevel::Info, boost::format("Database time: %1%") % databaseTime_);
}

void Database::close()
{
    // The lock refers to the connection, so it has to be released at the end of this block, before
    // the connection is reset below. On a second call the block is skipped and nothing happens.
    if (connection_)
    {
        // Kept statements would hold the file open past the close.
        LockType lock(*connection_);
        // This is the pointer's own reset, which lets the statement go, not the statement's reset
        // for another run.
        for (sqlite::StatementPtr& statement : repeated_)
            statement.reset();
    }
    connection_.reset();
}

} // namespace instagramcommunity
} // namespace velquor
