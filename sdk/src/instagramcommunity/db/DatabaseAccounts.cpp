/*
 * Stores and loads the rows of accounts, searches with their results, action tasks with their
 * actions, and additional files. Each method takes the connection's lock and holds it to its end,
 * except loadAdditionalFile, which works under the caller's. For rows keyed by uuid, an entry with
 * an id is normally updated in place, and one without is inserted under a fresh random id; either
 * way the id is returned, so the caller can keep it for the next write. Removals that touch
 * several tables run in one transaction and delete dependent rows before the rows they refer to.
 */
#include <velquor/instagramcommunity/db/Database.h>

#include <stdexcept>

#include <boost/throw_exception.hpp>

#include "db/details/DatabaseHelpers.h"

namespace velquor
{
namespace instagramcommunity
{

using details::LockType;
using sqlite::fields;

// --- accounts -----------------------------------------------------------------

std::vector<DatabaseAccountEntry> Database::loadAccounts()
{
    LockType lock(*connection_);
    const sqlite::StatementPtr statement = connection_->statement(
        lock,
        "SELECT id, user, password, comment, session, additional, location, connection_settings, enabled "
        "FROM Account");
    // rowLog() lets the reader report to the engine log under the table's name; without engine
    // services the text is dropped.
    return details::readAll<DatabaseAccountEntry>(lock, statement, details::RowSource{"Account", rowLog()});
}

// An entry with an id updates that row, one without becomes a new row. An id that matches no row
// changes nothing and is returned all the same.
boost::uuids::uuid Database::updateAccount(const DatabaseAccountEntry& entry)
{
    LockType lock(*connection_);
    if (entry.id)
    {
        const sqlite::StatementPtr statement = connection_->statement(
            lock,
            "UPDATE Account SET user = ?, password = ?, comment = ?, session = ?, additional = ?, location "
            "= ?, connection_settings = ?, enabled = ? WHERE id = ?");
        // The list gives the entry's fields in the order of the placeholders, counted from 0: the
        // first placeholder, user, takes field 1, and the ninth, in the WHERE clause, takes field
        // 0, the id. A column added to the statement needs its field at the same place in this
        // list.
        statement->bind(lock, 0, entry, fields<1, 2, 3, 4, 5, 6, 7, 8, 0>());
        statement->execute(lock);
        return *entry.id;
    }
    const boost::uuids::uuid id = details::genRandomUuid();
    const sqlite::StatementPtr statement = connection_->statement(
        lock, "INSERT INTO Account (id, user, password, comment, session, additional, "
              "location, connection_settings, enabled)VALUES              (?,  ?,    ?,  "
              "      ?,       ?,       ?,          ?,        ?,                   ?)");
    // The entry has no id on this path, so the new one is bound by hand at position 0 and the
    // entry's fields follow from position 1.
    statement->bind(lock, 0, id);
    statement->bind(lock, 1, entry, fields<1, 2, 3, 4, 5, 6, 7, 8>());
    statement->execute(lock);
    return id;
}

// Removes the account with everything stored for it. An exception at any point before the commit
// lets the transaction object go, which rolls back the deletions made so far, so the account is
// never left half removed.
void Database::removeAccount(const boost::uuids::uuid& accountId)
{
    LockType lock(*connection_);
    const sqlite::TransactionPtr transaction = connection_->transaction(lock);

    // The lists are gathered first: deleting rows of the table being stepped
    // through is not something to rely on.
    std::vector<boost::uuids::uuid> lists;
    {
        const sqlite::StatementPtr statement =
            connection_->statement(lock, "SELECT postsId FROM UserPostsForAccount WHERE accountId =  ?");
        statement->bind(lock, 0, accountId);
        for (sqlite::DataReaderPtr reader = statement->reader(lock); !reader->eof(); reader->next(lock))
        {
            // Read as optional so that a link row with a NULL postsId is passed over here; the
            // steps below delete the link row itself by its accountId.
            boost::optional<boost::uuids::uuid> postsId;
            reader->get(lock, 0, postsId);
            if (postsId)
                lists.push_back(*postsId);
        }
    }
    // The lock is handed on, so these deletions belong to the transaction opened above.
    for (const boost::uuids::uuid& postsId : lists)
        removeUserPosts(lock, postsId);

    // The order matters. Rows without an accountId of their own are found through their parent:
    // SearchResult rows through Search, Action rows through ActionTask. Were the parent deleted
    // first, the subselect would come back empty and the children would stay behind. Account goes
    // last because the other tables refer to it and the connection runs with foreign keys on.
    static const char* const steps[] = {
        "DELETE FROM RelationshipAttributes WHERE accountId = ?",
        "DELETE FROM UserPostsForAccount WHERE accountId = ?",
        "DELETE FROM AffectedPhotoForAccount WHERE accountId = ?",
        "DELETE FROM UserPost WHERE postsId IN  (SELECT UserPosts.id FROM UserPosts WHERE accountId = ?)",
        // A list whose link was never written (a crash between the two
        // writes) would otherwise keep the account from being removed.
        "DELETE FROM UserPosts WHERE accountId = ?",
        "DELETE FROM SearchResult WHERE searchId IN    (SELECT Search.id FROM Search WHERE accountId = ?)",
        "DELETE FROM Search WHERE accountId = ?",
        "DELETE FROM Action WHERE actionTaskId IN    (SELECT ActionTask.id FROM ActionTask WHERE accountId = "
        "?)",
        "DELETE FROM ActionTask WHERE accountId = ?",
        "DELETE FROM RelationshipUsers WHERE accountId = ?",
        "DELETE FROM EventLog WHERE accountId = ?",
        "DELETE FROM PostSchedulers WHERE accountId = ?",
        "DELETE FROM SchedulingPostsComments WHERE postId IN    (SELECT SchedulingPosts.id FROM "
        "SchedulingPosts "
        "WHERE accountId = ?)",
        "DELETE FROM SchedulingPostsPublications WHERE postId IN    (SELECT SchedulingPosts.id FROM "
        "SchedulingPosts WHERE accountId = ?)",
        "DELETE FROM SchedulingPostsTagUsers WHERE postId IN    (SELECT SchedulingPosts.id FROM "
        "SchedulingPosts "
        "WHERE accountId = ?)",
        "DELETE FROM SchedulingPosts WHERE accountId = ?",
        "DELETE FROM Account WHERE id = ?",
    };
    for (const char* sql : steps)
    {
        // Each step has exactly one placeholder, the account id, so one bind at position 0 serves
        // them all; a step added to the list must keep to that.
        const sqlite::StatementPtr statement = connection_->statement(lock, sql);
        statement->bind(lock, 0, accountId);
        statement->execute(lock);
    }
    transaction->commit(lock);
}

// --- searches -------------------------------------------------------------------

std::vector<DatabaseSearchEntry> Database::loadSearches()
{
    LockType lock(*connection_);
    const sqlite::StatementPtr statement = connection_->statement(
        lock, "SELECT id, type, title, description, json, state, timestamp, accountId, flag, "
              "additionalParams, maxResultsCount FROM Search ORDER BY timestamp ASC");
    // The rows come oldest first, by timestamp.
    return details::readAll<DatabaseSearchEntry>(lock, statement, details::RowSource{"Search", rowLog()});
}

// Chooses between update and insert as updateAccount does, by whether the entry has an id.
boost::uuids::uuid Database::updateSearch(const DatabaseSearchEntry& entry)
{
    LockType lock(*connection_);
    if (entry.id)
    {
        const sqlite::StatementPtr statement = connection_->statement(
            lock,
            "UPDATE Search SET type = ?, title = ?, description = ?, json = ?, state = ?, timestamp = ?, "
            "accountId = ?, flag = ?, additionalParams = ?, maxResultsCount = ? WHERE id = ?");
        // Ten columns to set, then field 0 for the WHERE clause.
        statement->bind(lock, 0, entry, fields<1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0>());
        statement->execute(lock);
        return *entry.id;
    }
    const boost::uuids::uuid id = details::genRandomUuid();
    const sqlite::StatementPtr statement = connection_->statement(
        lock, "INSERT INTO Search (id, type, title, description, json, state, timestamp, "
              "accountId, flag, additionalParams, maxResultsCount) VALUES (?, ?, ?, ?, ?, "
              "?, ?, ?, ?, ?, ?)");
    statement->bind(lock, 0, id);
    statement->bind(lock, 1, entry, fields<1, 2, 3, 4, 5, 6, 7, 8, 9, 10>());
    statement->execute(lock);
    return id;
}

void Database::removeSearch(const boost::uuids::uuid& searchId)
{
    LockType lock(*connection_);
    const sqlite::TransactionPtr transaction = connection_->transaction(lock);
    // Results go before the search they belong to, and both in one transaction, so a failure in
    // the second statement brings the results back.
    for (const char* sql : {"DELETE FROM SearchResult WHERE searchId = ?", "DELETE FROM Search WHERE id = ?"})
    {
        const sqlite::StatementPtr statement = connection_->statement(lock, sql);
        statement->bind(lock, 0, searchId);
        statement->execute(lock);
    }
    transaction->commit(lock);
}

// Unlike the uuid tables, SearchResult has integer ids given out by SQLite, so the insert names no
// id column and the new id is asked for afterwards.
long long Database::updateSearchResult(const DatabaseSearchResultEntry& entry)
{
    LockType lock(*connection_);
    if (entry.id)
    {
        const sqlite::StatementPtr statement =
            connection_->statement(lock, "UPDATE SearchResult SET searchId = ?, photoId = ?, userId = ?, "
                                         "additionalParams = ? WHERE id = ?");
        statement->bind(lock, 0, entry, fields<1, 2, 3, 4, 0>());
        statement->execute(lock);
        return *entry.id;
    }
    const sqlite::StatementPtr statement = connection_->statement(
        lock, "INSERT INTO SearchResult (searchId,  photoId, userId, additionalParams) VALUES "
              "                  (?,         ?,       ?,      ?)");
    statement->bind(lock, 0, entry, fields<1, 2, 3, 4>());
    statement->execute(lock);
    // Read under the lock still held from the insert; otherwise another insert on this connection
    // could come between and its id would be returned.
    return connection_->last_insert_rowid(lock);
}

// Changes the one column and leaves the result's search, photo and user as they are. A negative id
// throws before the lock is taken; an id of 0 or more without a row changes nothing.
void Database::updateSearchResult(long long id, const std::string& additionalParams)
{
    if (id < 0)
        BOOST_THROW_EXCEPTION(std::runtime_error("database: invalid id"));
    LockType lock(*connection_);
    const sqlite::StatementPtr statement =
        connection_->statement(lock, "UPDATE SearchResult SET additionalParams = ? WHERE id = ?");
    statement->bind(lock, 0, additionalParams);
    statement->bind(lock, 1, id);
    statement->execute(lock);
}

void Database::removeSearchResult(const long long& id)
{
    LockType lock(*connection_);
    const sqlite::StatementPtr statement =
        connection_->statement(lock, "DELETE FROM SearchResult WHERE id = ?");
    statement->bind(lock, 0, id);
    statement->execute(lock);
}

// --- action tasks and actions -----------------------------------------------------

std::vector<DatabaseActionTaskEntry> Database::loadActionTasks()
{
    LockType lock(*connection_);
    const sqlite::StatementPtr statement = connection_->statement(
        lock,
        "SELECT id, type, state, accountId, totalActionsCount, completedActionsCount, failedActionsCount, "
        "skippedActionsCount, settings, timestamp, attributes FROM ActionTask");
    // The query has no ORDER BY, so callers cannot count on any order of the tasks.
    return details::readAll<DatabaseActionTaskEntry>(lock, statement,
                                                     details::RowSource{"ActionTask", rowLog()});
}

// With forceInsert an entry that already has an id is inserted under that id instead of updated,
// for a task whose id was fixed before its row exists. Without an id the flag makes no difference:
// the row is inserted under a fresh one.
boost::uuids::uuid Database::updateActionTask(const DatabaseActionTaskEntry& entry, bool forceInsert)
{
    LockType lock(*connection_);
    if (entry.id && !forceInsert)
    {
        const sqlite::StatementPtr statement = connection_->statement(
            lock, "UPDATE ActionTask SET type = ?, state = ?, accountId = ?, totalActionsCount = ?, "
                  "completedActionsCount = ?, failedActionsCount = ?, skippedActionsCount = ?, settings = ?, "
                  "timestamp = ?, attributes = ? WHERE id = ?");
        statement->bind(lock, 0, entry, fields<1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0>());
        statement->execute(lock);
        return *entry.id;
    }
    const boost::uuids::uuid id = entry.id ? *entry.id : details::genRandomUuid();
    const sqlite::StatementPtr statement = connection_->statement(
        lock,
        "INSERT INTO ActionTask (id,  type, state, accountId, totalActionsCount, completedActionsCount, "
        "failedActionsCount, skippedActionsCount, settings, timestamp, attributes) VALUES                 "
        "(?, "
        "  ?,    ?,     ?,         ?,                 ?,                     ?,                  ?,          "
        "         ?,        ?,         ?)");
    statement->bind(lock, 0, id);
    statement->bind(lock, 1, entry, fields<1, 2, 3, 4, 5, 6, 7, 8, 9, 10>());
    statement->execute(lock);
    return id;
}

void Database::removeActionTask(const boost::uuids::uuid& taskId)
{
    LockType lock(*connection_);
    const sqlite::TransactionPtr transaction = connection_->transaction(lock);
    // Actions first, then their task, as the actions refer to it.
    for (const char* sql :
         {"DELETE FROM Action WHERE actionTaskId = ?", "DELETE FROM ActionTask WHERE id = ?"})
    {
        const sqlite::StatementPtr statement = connection_->statement(lock, sql);
        statement->bind(lock, 0, taskId);
        statement->execute(lock);
    }
    transaction->commit(lock);
}

std::vector<DatabaseActionEntry> Database::loadActionsForActionTask(const boost::uuids::uuid& taskId)
{
    LockType lock(*connection_);
    // SQLite columns can hold values of any type, so the last column of the query tells whether
    // the row's values have the expected ones: 1 if so, 0 if not. A status of 3000000000 is an
    // integer but outside the 32-bit range and gives 0, as does a NULL json; a NULL photoId or
    // userId is allowed.
    const sqlite::StatementPtr statement = connection_->statement(
        lock,
        "SELECT Action.id, json, status, Action.timestamp, photoId, userId, ActionTask.type, "
        "typeof(json) = 'text' AND typeof(status) = 'integer' AND status BETWEEN -2147483648 AND 2147483647 "
        "AND typeof(Action.timestamp) = 'integer' AND typeof(photoId) IN ('blob', 'null') AND typeof(userId) "
        "IN ('blob', 'null') FROM Action LEFT JOIN "
        "ActionTask ON (Action.actionTaskId = ActionTask.id) WHERE actionTaskId = ?");
    statement->bind(lock, 0, taskId);
    // Maps columns to entry fields: columns 0 to 3 go to fields 0 to 3, then photoId, userId and
    // type to fields 5, 6 and 7. Field 4, the task id, is skipped because the query does not
    // select it. The final 7 is the position of the type check column, so it moves if a column is
    // added before it.
    return details::readAllTyped<DatabaseActionEntry>(lock, statement, details::RowSource{"Action", rowLog()},
                                                      fields<0, 1, 2, 3, 5, 6, 7>(), 7);
}

// Writes one action through a prepared statement that is kept between calls, as actions are
// written in large numbers. The SQL text is used just on the first call for each key, so two
// different texts must not share a key.
boost::uuids::uuid Database::updateAction(const DatabaseActionEntry& entry)
{
    LockType lock(*connection_);
    if (entry.id)
    {
        const sqlite::StatementPtr statement =
            repeated(lock, UpdateActionRow,
                     "UPDATE Action SET json = ?, status = ?, timestamp = ?, actionTaskId = ?, userId = ?, "
                     "photoId = ? WHERE id = ?");
        // Field 6 comes before field 5 because the statement names userId before photoId, while
        // the entry holds them the other way round.
        statement->bind(lock, 0, entry, fields<1, 2, 3, 4, 6, 5, 0>());
        // Must be run this way rather than by execute: the kept statement is reset afterwards even
        // when it throws, and SQLite refuses to bind to a statement that has not been reset.
        runRepeated(lock, *statement);
        return *entry.id;
    }
    const boost::uuids::uuid id = details::genRandomUuid();
    const sqlite::StatementPtr statement = repeated(
        lock, InsertActionRow,
        "INSERT INTO Action (id, json, status, timestamp, actionTaskId, userId, photoId) VALUES (?, ?, ?, ?, "
        "?, ?, ?)");
    statement->bind(lock, 0, id);
    statement->bind(lock, 1, entry, fields<1, 2, 3, 4, 6, 5>());
    runRepeated(lock, *statement);
    return id;
}

void Database::removeAction(const boost::uuids::uuid& actionId)
{
    LockType lock(*connection_);
    const sqlite::StatementPtr statement = connection_->statement(lock, "DELETE FROM Action WHERE id = ?");
    statement->bind(lock, 0, actionId);
    statement->execute(lock);
}

// --- additional files -------------------------------------------------------------

DatabaseAdditionalFilesEntry Database::loadAdditionalFile(const LockType& lock, const std::string& name)
{
    // Takes the caller's lock, so that several names can be looked up without letting go of it
    // between them.
    const sqlite::StatementPtr statement =
        connection_->statement(lock, "SELECT filename, AdditionalFiles.path, AdditionalFiles.version FROM "
                                     "AdditionalFiles WHERE filename = ? ");
    statement->bind(lock, 0, name);
    DatabaseAdditionalFilesEntry entry;
    const sqlite::DataReaderPtr reader = statement->reader(lock);
    // Without a row the entry stays as constructed, and loadAdditionalFiles recognises that by the
    // empty filename.
    if (!reader->eof())
        reader->get(lock, entry);
    return entry;
}

// Returns the entries found, in the order of the names, and leaves out the rest: for a, b and c
// with no row for b, the result holds a and c. It can therefore be shorter than names and must not
// be matched to it by index.
std::vector<DatabaseAdditionalFilesEntry> Database::loadAdditionalFiles(const std::vector<std::string>& names)
{
    LockType lock(*connection_);
    std::vector<DatabaseAdditionalFilesEntry> entries;
    for (const std::string& name : names)
    {
        DatabaseAdditionalFilesEntry entry = loadAdditionalFile(lock, name);
        if (!entry.filename.empty())
            entries.push_back(std::move(entry));
    }
    return entries;
}

// Rows are identified by filename here, not by an id, so a count decides between insert and
// update. The count and the write share one lock and one transaction, so the answer still holds
// when the row is written.
void Database::updateAdditionalFile(const DatabaseAdditionalFilesEntry& entry)
{
    LockType lock(*connection_);
    const sqlite::TransactionPtr transaction = connection_->transaction(lock);
    const sqlite::StatementPtr count =
        connection_->statement(lock, "SELECT count(*) FROM AdditionalFiles WHERE filename = ?");
    count->bind(lock, 0, entry.filename);
    if (details::readCount(lock, count) <= 0)
    {
        const sqlite::StatementPtr statement = connection_->statement(
            lock, "INSERT INTO AdditionalFiles( filename, path, version) VALUES (?, ?, ?)");
        statement->bind(lock, entry);
        statement->execute(lock);
    }
    else
    {
        const sqlite::StatementPtr statement = connection_->statement(
            lock, "UPDATE AdditionalFiles SET filename = ?, path = ?, version = ? WHERE filename = ?");
        // The filename is bound twice, first as the new value and last in the WHERE clause, so an
        // update changes path and version but never the name.
        statement->bind(lock, 0, entry, fields<0, 1, 2, 0>());
        statement->execute(lock);
    }
    transaction->commit(lock);
}

} // namespace instagramcommunity
} // namespace velquor
