/*
 * Persists scheduled posts with their publications, comments and tagged users, and the scheduler
 * settings of each account. Child rows refer to a post by postId and are numbered by serialNumber;
 * a tag also names its publication by publicationSerialNumber. Overloads that take a lock do the
 * work under the caller's lock, and the public ones wrap them. The whole saves at the end chain
 * those overloads inside one transaction, so related rows are committed together. A post must be
 * saved before its children when it is new, because saving it produces the id they need.
 */
#include <velquor/instagramcommunity/db/Database.h>

#include "db/details/DatabaseHelpers.h"

namespace velquor
{
namespace instagramcommunity
{

using details::LockType;
using sqlite::fields;

namespace
{

// The fifteen fields after the id, in column order. Field 0 is left out because the INSERT binds a
// freshly generated id in its place.
typedef fields<1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15> PostWrittenFields;

// Expects SQL whose one placeholder is an id. It works under the caller's lock and opens no
// transaction, so several calls can be grouped into one.
void executeWithId(const LockType& lock, const sqlite::ConnectionPtr& connection, const char* sql,
                   const boost::uuids::uuid& id)
{
    const sqlite::StatementPtr statement = connection->statement(lock, sql);
    statement->bind(lock, 0, id);
    statement->execute(lock);
}

} // namespace

// --- post schedulers --------------------------------------------------------------------

DatabasePostSchedulersEntry Database::loadPostScheduler(const boost::uuids::uuid& accountId)
{
    LockType lock(*connection_);
    const sqlite::StatementPtr statement = connection_->statement(
        lock, "SELECT state, postingPriority, behaviorAfterError FROM PostSchedulers WHERE accountId = ?");
    statement->bind(lock, 0, accountId);
    // Stays default-constructed when the account has no row, so a missing scheduler is not an
    // error.
    DatabasePostSchedulersEntry entry;
    const sqlite::DataReaderPtr reader = statement->reader(lock);
    if (!reader->eof())
        reader->get(lock, entry);
    return entry;
}

// Counting before writing keeps one row per account: the first save inserts and later ones update.
// Both steps sit under the same lock and transaction.
void Database::updatePostScheduler(const boost::uuids::uuid& accountId,
                                   const DatabasePostSchedulersEntry& entry)
{
    LockType lock(*connection_);
    const sqlite::TransactionPtr transaction = connection_->transaction(lock);
    const sqlite::StatementPtr count =
        connection_->statement(lock, "SELECT count(*) FROM PostSchedulers WHERE accountId = ?");
    count->bind(lock, 0, accountId);
    if (details::readCount(lock, count) == 0)
    {
        const sqlite::StatementPtr statement =
            connection_->statement(lock, "INSERT INTO PostSchedulers (accountId, state, postingPriority, "
                                         "behaviorAfterError) VALUES (?, ?, ?, "
                                         "?)");
        statement->bind(lock, 0, accountId);
        statement->bind(lock, 1, entry, fields<0, 1, 2>());
        statement->execute(lock);
    }
    else
    {
        const sqlite::StatementPtr statement =
            connection_->statement(lock, "UPDATE PostSchedulers SET state = ?, postingPriority = ?, "
                                         "behaviorAfterError = ? WHERE accountId "
                                         "= ?");
        // Bind positions follow the placeholders: here the entry fills 0 to 2 and the account 3,
        // while the INSERT has the account at 0 and the entry at 1 to 3.
        statement->bind(lock, 0, entry, fields<0, 1, 2>());
        statement->bind(lock, 3, accountId);
        statement->execute(lock);
    }
    transaction->commit(lock);
}

// --- posts ----------------------------------------------------------------------------------

std::vector<DatabaseSchedulingPostsEntry>
Database::loadPostsForScheduling(const boost::uuids::uuid& accountId)
{
    LockType lock(*connection_);
    const sqlite::StatementPtr statement = connection_->statement(
        lock,
        "SELECT id, accountId, type, postingTime, tryPostingTill, tryCommentingDuration, "
        "caption, linkInBio, locationName, facebookPlaceId, locationLat, locationLng, status, "
        "errorCategoryName, postingErrorVal, instagramLink FROM SchedulingPosts WHERE accountId = ? ORDER BY "
        "postingTime");
    statement->bind(lock, 0, accountId);
    // No field list is passed, so the selected columns must stay in the entry's field order, from
    // id at 0 to instagramLink at 15.
    return details::readAll<DatabaseSchedulingPostsEntry>(lock, statement,
                                                          details::RowSource{"SchedulingPosts", rowLog()});
}

// An entry with an id is updated and keeps it. One without is inserted under a new random UUID,
// which is returned but not written into the const entry. The caller has to keep that id, or
// saving the same entry again inserts a second row.
boost::uuids::uuid Database::updateSchedulingPost(const LockType& lock,
                                                  const DatabaseSchedulingPostsEntry& entry)
{
    if (entry.id)
    {
        const sqlite::StatementPtr statement = connection_->statement(
            lock,
            "UPDATE SchedulingPosts SET accountId=?, type=?, postingTime=?, tryPostingTill=?, "
            "tryCommentingDuration=?, caption=?, linkInBio=?, locationName=?, facebookPlaceId=?, "
            "locationLat=?, locationLng=?, status=?, errorCategoryName=?, postingErrorVal=?, instagramLink=? "
            "WHERE id=?");
        // The id, field 0, moves to the end because WHERE holds the last placeholder: fields 1 to
        // 15 land on placeholders 0 to 14 and the id on 15.
        statement->bind(lock, 0, entry, fields<1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0>());
        statement->execute(lock);
        return *entry.id;
    }
    const boost::uuids::uuid id = details::genRandomUuid();
    const sqlite::StatementPtr statement = connection_->statement(
        lock, "INSERT INTO SchedulingPosts (id, accountId, type, postingTime, tryPostingTill, "
              "tryCommentingDuration, "
              "caption, linkInBio, locationName, facebookPlaceId, locationLat, locationLng, status, "
              "errorCategoryName, postingErrorVal, instagramLink) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
              "?, ?, ?, "
              "?, ?)");
    statement->bind(lock, 0, id);
    statement->bind(lock, 1, entry, PostWrittenFields());
    statement->execute(lock);
    return id;
}

boost::uuids::uuid Database::updateSchedulingPost(const DatabaseSchedulingPostsEntry& entry)
{
    LockType lock(*connection_);
    return updateSchedulingPost(lock, entry);
}

// Deletes the comments, tags and publications before the post, so at no step does a child row name
// a post that is already gone. The transaction makes the four deletes one change. The User rows
// named by the tags are not touched.
void Database::removeSchedulingPost(const boost::uuids::uuid& postId)
{
    LockType lock(*connection_);
    const sqlite::TransactionPtr transaction = connection_->transaction(lock);
    for (const char* sql : {"DELETE FROM SchedulingPostsComments WHERE postId = ?",
                            "DELETE FROM SchedulingPostsTagUsers WHERE postId = ?",
                            "DELETE FROM SchedulingPostsPublications WHERE postId = ?",
                            "DELETE FROM SchedulingPosts WHERE id = ?"})
        executeWithId(lock, connection_, sql, postId);
    transaction->commit(lock);
}

// --- publications -------------------------------------------------------------------------

std::vector<DatabaseSchedulingPostsPublicationsEntry>
Database::loadPublicationsForSchedulingPost(const boost::uuids::uuid& postId)
{
    LockType lock(*connection_);
    const sqlite::StatementPtr statement =
        connection_->statement(lock, "SELECT postId, dataPath, serialNumber, status, preparedSize, "
                                     "preparedSha256, preparedWidth, preparedHeight FROM "
                                     "SchedulingPostsPublications WHERE postId = ? ORDER "
                                     "BY serialNumber");
    statement->bind(lock, 0, postId);
    return details::readAll<DatabaseSchedulingPostsPublicationsEntry>(
        lock, statement, details::partsOfOneRecord("SchedulingPostsPublications"));
}

// Publications are keyed by postId and serialNumber, fields 0 and 2. A new number adds a row; a
// known one has its path, status and prepared values overwritten. Tags of the publication are left
// as they are, and the caller supplies the lock and any transaction.
void Database::updateSchedulingPostPublication(const LockType& lock,
                                               const DatabaseSchedulingPostsPublicationsEntry& entry)
{
    const sqlite::StatementPtr count = connection_->statement(
        lock, "SELECT count(*) FROM SchedulingPostsPublications WHERE postId = ? AND serialNumber = ?");
    count->bind(lock, 0, entry, fields<0, 2>());
    if (details::readCount(lock, count) == 0)
    {
        const sqlite::StatementPtr statement =
            connection_->statement(lock, "INSERT INTO SchedulingPostsPublications (postId, dataPath, "
                                         "serialNumber, status, preparedSize, preparedSha256, "
                                         "preparedWidth, preparedHeight) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
        // Binds the whole entry without a field list, so the columns above must stay in field
        // order, from postId at 0 to preparedHeight at 7.
        statement->bind(lock, entry);
        statement->execute(lock);
    }
    else
    {
        const sqlite::StatementPtr statement =
            connection_->statement(lock, "UPDATE SchedulingPostsPublications SET dataPath = ?, status = ?, "
                                         "preparedSize = ?, preparedSha256 = ?, preparedWidth = ?, "
                                         "preparedHeight = ? WHERE postId = ? AND serialNumber = ?");
        // The key fields 0 and 2 come last, for the WHERE clause.
        statement->bind(lock, 0, entry, fields<1, 3, 4, 5, 6, 7, 0, 2>());
        statement->execute(lock);
    }
}

// For a publication saved on its own. Code that already holds the lock calls the other overload,
// as saveSchedulingPostOutcome does, so that its writes share one commit.
void Database::updateSchedulingPostPublication(const DatabaseSchedulingPostsPublicationsEntry& entry)
{
    LockType lock(*connection_);
    const sqlite::TransactionPtr transaction = connection_->transaction(lock);
    updateSchedulingPostPublication(lock, entry);
    transaction->commit(lock);
}

// Tags go too, since they point at a publication by number; left behind, they could attach to a
// publication added later under the same number. The post and its comments stay.
void Database::removeSchedulingPostPuclitations(const boost::uuids::uuid& postId)
{
    LockType lock(*connection_);
    executeWithId(lock, connection_, "DELETE FROM SchedulingPostsTagUsers WHERE postId = ?", postId);
    executeWithId(lock, connection_, "DELETE FROM SchedulingPostsPublications WHERE postId = ?", postId);
}

// --- comments ---------------------------------------------------------------------------------

std::vector<DatabaseSchedulingPostsCommentsEntry>
Database::loadCommentsForSchedulingPost(const boost::uuids::uuid& postId)
{
    LockType lock(*connection_);
    const sqlite::StatementPtr statement =
        connection_->statement(lock, "SELECT postId, SchedulingPostsComments.text, serialNumber FROM "
                                     "SchedulingPostsComments WHERE postId = "
                                     "? ORDER BY serialNumber");
    statement->bind(lock, 0, postId);
    return details::readAll<DatabaseSchedulingPostsCommentsEntry>(
        lock, statement, details::partsOfOneRecord("SchedulingPostsComments"));
}

// Replaces the text if the post already has a comment with this serialNumber, and adds a row
// otherwise. It does not remove surplus comments, so shortening a list takes a delete first, as in
// saveSchedulingPost.
void Database::updateSchedulingPostComment(const LockType& lock,
                                           const DatabaseSchedulingPostsCommentsEntry& entry)
{
    const sqlite::StatementPtr count = connection_->statement(
        lock, "SELECT count(*) FROM SchedulingPostsComments WHERE postId = ? AND serialNumber = ?");
    count->bind(lock, 0, entry, fields<0, 2>());
    if (details::readCount(lock, count) == 0)
    {
        const sqlite::StatementPtr statement = connection_->statement(
            lock, "INSERT INTO SchedulingPostsComments (postId, text, serialNumber) VALUES (?, ?, ?)");
        statement->bind(lock, entry);
        statement->execute(lock);
    }
    else
    {
        const sqlite::StatementPtr statement = connection_->statement(
            lock, "UPDATE SchedulingPostsComments SET text = ? WHERE postId = ? AND serialNumber = ?");
        statement->bind(lock, 0, entry, fields<1, 0, 2>());
        statement->execute(lock);
    }
}

void Database::updateSchedulingPostComment(const DatabaseSchedulingPostsCommentsEntry& entry)
{
    LockType lock(*connection_);
    const sqlite::TransactionPtr transaction = connection_->transaction(lock);
    updateSchedulingPostComment(lock, entry);
    transaction->commit(lock);
}

void Database::removeSchedulingPostComments(const boost::uuids::uuid& postId)
{
    LockType lock(*connection_);
    executeWithId(lock, connection_, "DELETE FROM SchedulingPostsComments WHERE postId = ?", postId);
}

// --- tagged users -------------------------------------------------------------------------------

std::vector<DatabaseSchedulingPostsTagUsersEntry>
Database::loadTagUsersForSchedulingPost(const boost::uuids::uuid& postId)
{
    LockType lock(*connection_);
    // Sorting by publication and then by tag keeps the tags of one publication together, for
    // example (1, 1), (1, 2), (2, 1).
    const sqlite::StatementPtr statement = connection_->statement(
        lock, "SELECT postId, publicationSerialNumber, serialNumber, xCoordinate, yCoordinate, userId FROM "
              "SchedulingPostsTagUsers WHERE postId = ? ORDER BY publicationSerialNumber, serialNumber");
    statement->bind(lock, 0, postId);
    return details::readAll<DatabaseSchedulingPostsTagUsersEntry>(
        lock, statement, details::partsOfOneRecord("SchedulingPostsTagUsers"));
}

// The key has three parts because tag numbers restart in each publication: tag 1 of publication 1
// and tag 1 of publication 2 are separate rows. A known key gets new coordinates and a new userId.
void Database::updateSchedulingPostTagUser(const LockType& lock,
                                           const DatabaseSchedulingPostsTagUsersEntry& entry)
{
    const sqlite::StatementPtr count = connection_->statement(
        lock,
        "SELECT count(*) FROM SchedulingPostsTagUsers WHERE postId = ? AND publicationSerialNumber = ? AND "
        "serialNumber = ?");
    count->bind(lock, 0, entry, fields<0, 1, 2>());
    if (details::readCount(lock, count) == 0)
    {
        const sqlite::StatementPtr statement =
            connection_->statement(lock, "INSERT INTO SchedulingPostsTagUsers (postId, "
                                         "publicationSerialNumber, serialNumber, xCoordinate, "
                                         "yCoordinate, userId) VALUES (?, ?, ?, ?, ?, ?)");
        statement->bind(lock, entry);
        statement->execute(lock);
    }
    else
    {
        const sqlite::StatementPtr statement =
            connection_->statement(lock, "UPDATE SchedulingPostsTagUsers SET xCoordinate = ?, yCoordinate = "
                                         "?, userId = ? WHERE postId = ? "
                                         "AND publicationSerialNumber = ? AND serialNumber = ?");
        statement->bind(lock, 0, entry, fields<3, 4, 5, 0, 1, 2>());
        statement->execute(lock);
    }
}

void Database::updateSchedulingPostTagUser(const DatabaseSchedulingPostsTagUsersEntry& entry)
{
    LockType lock(*connection_);
    const sqlite::TransactionPtr transaction = connection_->transaction(lock);
    updateSchedulingPostTagUser(lock, entry);
    transaction->commit(lock);
}

// Tags of the post's other publications stay, as does the publication row itself.
void Database::removeSchedulingPostPublicationTagUsers(const boost::uuids::uuid& postId,
                                                       int publicationSerialNumber)
{
    // Only the tag rows: the users they name may be named elsewhere, and the
    // unused ones go with the periodic cleanup.
    LockType lock(*connection_);
    const sqlite::StatementPtr statement = connection_->statement(
        lock, "DELETE FROM SchedulingPostsTagUsers WHERE postId = ? AND publicationSerialNumber = ?");
    statement->bind(lock, 0, postId);
    statement->bind(lock, 1, publicationSerialNumber);
    statement->execute(lock);
}

// --- whole saves ----------------------------------------------------------------------------------

boost::uuids::uuid Database::saveSchedulingPost(const DatabaseSchedulingPostsEntry& post,
                                                const std::vector<std::string>& comments)
{
    LockType lock(*connection_);
    const sqlite::TransactionPtr transaction = connection_->transaction(lock);
    // The comments must use this returned id, because post.id is empty for a new post.
    const boost::uuids::uuid id = updateSchedulingPost(lock, post);
    // Clearing first drops comments beyond the new list. If three were stored and two are passed,
    // updates alone would leave number 3 in place. It also means each save in the loop finds no
    // row and inserts, numbering from 1: comments[0] gets serialNumber 1.
    executeWithId(lock, connection_, "DELETE FROM SchedulingPostsComments WHERE postId = ?", id);
    for (std::size_t i = 0; i < comments.size(); ++i)
    {
        DatabaseSchedulingPostsCommentsEntry comment;
        comment.postId = id;
        comment.text = comments[i];
        comment.serialNumber = static_cast<int>(i + 1);
        updateSchedulingPostComment(lock, comment);
    }
    transaction->commit(lock);
    return id;
}

// Commits the state of a post and of one publication together, so the two cannot disagree after a
// failure halfway. The id returned by the post save is dropped, so pass a post that already has
// one, and a publication whose postId names it; neither is checked here.
void Database::saveSchedulingPostOutcome(const DatabaseSchedulingPostsEntry& post,
                                         const DatabaseSchedulingPostsPublicationsEntry& publication)
{
    LockType lock(*connection_);
    const sqlite::TransactionPtr transaction = connection_->transaction(lock);
    updateSchedulingPost(lock, post);
    updateSchedulingPostPublication(lock, publication);
    transaction->commit(lock);
}

// Saves one publication and replaces its full set of tags in a single transaction. The returned
// ids are in the order of tags, so userIds[i] belongs to tags[i]; without tags the old ones are
// still cleared and the result is empty.
std::vector<boost::uuids::uuid>
Database::saveSchedulingPostPublication(const DatabaseSchedulingPostsPublicationsEntry& publication,
                                        const std::vector<DatabaseSchedulingPostTag>& tags)
{
    LockType lock(*connection_);
    const sqlite::TransactionPtr transaction = connection_->transaction(lock);
    updateSchedulingPostPublication(lock, publication);

    // The delete is limited to this publication's number. Without it, a shorter list would leave
    // the old higher-numbered tags behind.
    const sqlite::StatementPtr clear = connection_->statement(
        lock, "DELETE FROM SchedulingPostsTagUsers WHERE postId = ? AND publicationSerialNumber = ?");
    clear->bind(lock, 0, publication.postId);
    clear->bind(lock, 1, publication.serialNumber);
    clear->execute(lock);

    std::vector<boost::uuids::uuid> userIds;
    userIds.reserve(tags.size());
    for (std::size_t i = 0; i < tags.size(); ++i)
    {
        // The user is saved before the tag because the tag row needs the id this returns. It runs
        // under the same lock and transaction as the tags.
        userIds.push_back(updateUser(lock, tags[i].user, true));
        DatabaseSchedulingPostsTagUsersEntry tag;
        tag.postId = publication.postId;
        tag.publicationSerialNumber = publication.serialNumber;
        tag.serialNumber = static_cast<int>(i + 1);
        tag.xCoordinate = tags[i].xCoordinate;
        tag.yCoordinate = tags[i].yCoordinate;
        tag.userId = userIds.back();
        updateSchedulingPostTagUser(lock, tag);
    }
    transaction->commit(lock);
    return userIds;
}

} // namespace instagramcommunity
} // namespace velquor
