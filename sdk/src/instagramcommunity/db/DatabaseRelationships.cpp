/*
 * Stores which users stand in which relationship to an account, plus one parameter string per
 * account and type. Each method takes the connection lock first, then prepares, binds and runs its
 * statements under it. Both writers count the rows for their key and choose INSERT or UPDATE from
 * that, so saving a key already stored refreshes its row. The numbers in fields<...> pick entry
 * members in the order of the SQL placeholders or columns, so the SQL and its list must change
 * together.
 */
#include <velquor/instagramcommunity/db/Database.h>

#include <algorithm>

#include <boost/exception/diagnostic_information.hpp>

#include "db/details/DatabaseHelpers.h"

namespace velquor
{
namespace instagramcommunity
{

using details::LockType;
using sqlite::fields;

std::vector<DatabaseRelationshipEntry> Database::loadRelationships(const boost::uuids::uuid& accountId,
                                                                   DatabaseRelationshipType type)
{
    LockType lock(*connection_);
    const sqlite::StatementPtr statement = connection_->statement(
        lock,
        "SELECT userId, timestamp, instagramId, relationshipType FROM RelationshipUsers WHERE accountId = ? "
        "AND relationshipType = ?");
    statement->bind(lock, 0, accountId);
    statement->bind(lock, 1, type);
    // Column userId goes to field 5, timestamp to 1, instagramId to 3 and relationshipType to 4.
    // Fields 2 and 6, username and accountId, are not selected, so don't expect stored values in
    // them.
    std::vector<DatabaseRelationshipEntry> entries = details::readAll<DatabaseRelationshipEntry>(
        lock, statement, details::RowSource{"RelationshipUsers", rowLog()}, fields<5, 1, 3, 4>());

    // The sort has to precede the collapse below, because std::unique keeps the first of a run,
    // which is then the newest. User A at 30 and 20, B at 10 and A at 5 become A 30, B 10, A 5:
    // the last A has B before it and stays. std::sort is not stable, so equal timestamps come in
    // no fixed order.
    std::sort(entries.begin(), entries.end(),
              [](const DatabaseRelationshipEntry& a, const DatabaseRelationshipEntry& b)
              { return a.timestamp > b.timestamp; });
    // Only neighbours of one user collapse; rows without a user always stay.
    const auto last =
        std::unique(entries.begin(), entries.end(),
                    [](const DatabaseRelationshipEntry& kept, const DatabaseRelationshipEntry& next)
                    { return kept.userId && next.userId && *kept.userId == *next.userId; });
    // std::unique only moves the kept entries forward and returns their new end; this erase
    // shortens the vector.
    entries.erase(last, entries.end());
    return entries;
}

// Gives full user records instead of membership rows. The IN subquery yields a user once even if
// several rows name them, and rows without a userId match nobody. The LEFT JOIN keeps users who
// have no downloaded thumbnail, with a NULL path. Without an ORDER BY, the result does not follow
// the membership timestamps.
std::vector<DatabaseUserEntry> Database::loadRelationshipUsers(const boost::uuids::uuid& accountId,
                                                               DatabaseRelationshipType type)
{
    LockType lock(*connection_);
    const sqlite::StatementPtr statement = connection_->statement(
        lock, "SELECT User.id, name, instagramId, followersCount, followsCount, followedByMe, requestedByMe, "
              "followsMe, isPrivate, downloadedThumbnailId, User.likedByMe, User.commentedByMe, "
              "followedThroughTandrel, DownloadedMedia.path, additionalParams, '', bio, fullName FROM User "
              "LEFT JOIN "
              "DownloadedMedia ON (User.downloadedThumbnailId = DownloadedMedia.id) WHERE User.id IN (SELECT "
              "RelationshipUsers.userId FROM RelationshipUsers WHERE RelationshipUsers.accountId = ? AND "
              "RelationshipUsers.relationshipType = ?)");
    statement->bind(lock, 0, accountId);
    statement->bind(lock, 1, type);
    return loadUsers(lock, statement);
}

// Keyed by accountId, userId and relationshipType. An existing row gets a new timestamp and
// username, while its instagramId stays as first written. Failures inside the try are logged and
// become false, but taking the lock or opening the transaction can still throw.
bool Database::updateRelationship(const DatabaseRelationshipEntry& entry)
{
    LockType lock(*connection_);
    const sqlite::TransactionPtr transaction = connection_->transaction(lock);
    try
    {
        const sqlite::StatementPtr count =
            connection_->statement(lock, "SELECT COUNT(*) FROM RelationshipUsers WHERE accountId = ? AND "
                                         "userId = ? AND relationshipType = ?");
        count->bind(lock, 0, entry, fields<6, 5, 4>());
        if (details::readCount(lock, count) <= 0)
        {
            const sqlite::StatementPtr statement = connection_->statement(
                lock,
                "INSERT INTO RelationshipUsers (accountId,  timestamp, username, instagramId, userId, "
                "relationshipType) VALUES                        (?,          ?,         ?,        ?,        "
                "   ?,      ?)");
            statement->bind(lock, 0, entry, fields<6, 1, 2, 3, 5, 4>());
            statement->execute(lock);
        }
        else
        {
            const sqlite::StatementPtr statement =
                connection_->statement(lock, "UPDATE RelationshipUsers SET timestamp = ?, username = ?WHERE "
                                             "accountId = ? AND userId = ? AND "
                                             "relationshipType = ?");
            // Fields 1 and 2 fill SET; 6, 5 and 4 follow in the order of the WHERE clause.
            statement->bind(lock, 0, entry, fields<1, 2, 6, 5, 4>());
            statement->execute(lock);
        }
        transaction->commit(lock);
        return true;
    }
    catch (...)
    {
        // The callers record memberships on the side; a failure must not end
        // the work that triggered it.
        logFailure(boost::current_exception_diagnostic_information(true));
        transaction->rollback(lock);
        return false;
    }
}

// Matches the name stored in the row. updateRelationship overwrites that name on a later save, so
// a former name no longer finds the row.
void Database::removeRelationship(const boost::uuids::uuid& accountId, const std::string& userName,
                                  DatabaseRelationshipType type)
{
    LockType lock(*connection_);
    const sqlite::StatementPtr statement = connection_->statement(
        lock, "DELETE FROM RelationshipUsers WHERE accountId = ? AND username = ? AND relationshipType = ?");
    statement->bind(lock, 0, accountId);
    statement->bind(lock, 1, userName);
    statement->bind(lock, 2, type);
    statement->execute(lock);
}

void Database::removeRelationship(const boost::uuids::uuid& accountId, const boost::uuids::uuid& userId,
                                  DatabaseRelationshipType type)
{
    LockType lock(*connection_);
    const sqlite::StatementPtr statement = connection_->statement(
        lock, "DELETE FROM RelationshipUsers WHERE accountId = ? AND userId = ? AND relationshipType = ?");
    statement->bind(lock, 0, accountId);
    statement->bind(lock, 1, userId);
    statement->bind(lock, 2, type);
    statement->execute(lock);
}

void Database::removeRelationship(const long long& id)
{
    LockType lock(*connection_);
    const sqlite::StatementPtr statement =
        connection_->statement(lock, "DELETE FROM RelationshipUsers WHERE id = ?");
    statement->bind(lock, 0, id);
    statement->execute(lock);
}

// Finds rows by either identity of a user: the Instagram id, held in the membership or in the User
// row it points to, or the id of the User row itself. The outer parentheses matter, as they keep
// the account and type conditions in force for each alternative. Returns the result of execute.
int Database::removeRelationshipOfUser(const boost::uuids::uuid& accountId, const std::string& instagramId,
                                       const OptionalUuid& userRow, DatabaseRelationshipType type)
{
    LockType lock(*connection_);
    // A row written before its user had an id keeps none of its own; the user
    // row it names may have one by now.
    const sqlite::StatementPtr statement = connection_->statement(
        lock, "DELETE FROM RelationshipUsers WHERE accountId = ? AND relationshipType = ? AND ((? <> '' AND "
              "(instagramId = ? OR userId IN (SELECT id FROM User WHERE instagramId = ?))) OR userId = ?)");
    statement->bind(lock, 0, accountId);
    statement->bind(lock, 1, type);
    // Placeholders 2, 3 and 4 take the same instagramId: for the guard, the row's own column and
    // the User lookup.
    for (int i = 2; i < 5; ++i)
        statement->bind(lock, i, instagramId);
    statement->bind(lock, 5, userRow);
    return statement->execute(lock);
}

// The count and the write share one lock scope, so another user of this lock cannot insert the
// same key between them.
void Database::updateRelationshipAttributes(const boost::uuids::uuid& accountId, int type,
                                            const std::string& additionalParams)
{
    LockType lock(*connection_);
    const sqlite::StatementPtr count = connection_->statement(
        lock, "SELECT COUNT(*) FROM RelationshipAttributes WHERE accountId = ? AND type = ?");
    count->bind(lock, 0, accountId);
    count->bind(lock, 1, type);
    if (details::readCount(lock, count) <= 0)
    {
        const sqlite::StatementPtr statement =
            connection_->statement(lock, "INSERT INTO RelationshipAttributes (type,  additionalParams, "
                                         "accountId) VALUES                    "
                                         "         (?,     ?,                ?)");
        statement->bind(lock, 0, type);
        statement->bind(lock, 1, additionalParams);
        statement->bind(lock, 2, accountId);
        statement->execute(lock);
    }
    else
    {
        const sqlite::StatementPtr statement = connection_->statement(
            lock, "UPDATE RelationshipAttributes SET additionalParams = ? WHERE type = ? AND accountId = ?");
        statement->bind(lock, 0, additionalParams);
        statement->bind(lock, 1, type);
        statement->bind(lock, 2, accountId);
        statement->execute(lock);
    }
}

// Returns an empty string when there is no row, which a caller cannot tell from a row saved with
// empty parameters. If several rows match, the first one read wins.
std::string Database::loadRelationshipAttributes(const boost::uuids::uuid& accountId, int type)
{
    LockType lock(*connection_);
    const sqlite::StatementPtr statement =
        connection_->statement(lock, "SELECT type, additionalParams, accountId FROM RelationshipAttributes "
                                     "WHERE accountId = ? AND type = ?");
    statement->bind(lock, 0, accountId);
    statement->bind(lock, 1, type);
    std::vector<DatabaseRelationshipAttributesEntry> entries;
    for (sqlite::DataReaderPtr reader = statement->reader(lock); !reader->eof(); reader->next(lock))
    {
        entries.emplace_back();
        reader->get(lock, entries.back());
    }
    return entries.empty() ? std::string() : entries.front().additionalParams;
}

} // namespace instagramcommunity
} // namespace velquor
