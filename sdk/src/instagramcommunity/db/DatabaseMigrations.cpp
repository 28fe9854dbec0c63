// The upgrade of a "context.db" written by an older build: the opener walks
// the tables and calls these for each table it finds (or creates anew). Every
// step runs inside the opener's one transaction.

#include <velquor/instagramcommunity/db/Database.h>

#include <cstdint>
#include <locale>
#include <string>

#include <boost/algorithm/string/predicate.hpp>
#include <boost/format.hpp>
#include <boost/lexical_cast/try_lexical_convert.hpp>

#include <velquor/EnableAttribute.h>
#include <velquor/KeyValueMap.h>
#include <velquor/instagramcommunity/common/EngineBasics.h>
#include <velquor/instagramcommunity/common/ICActionTaskCommentSettings.h>
#include <velquor/instagramcommunity/common/ICActionTaskInteractUserSettings.h>
#include <velquor/instagramcommunity/db/EventLabels.h>

#include "db/details/DatabaseHelpers.h"
#include "db/details/DatabaseSchema.h"

namespace velquor
{
namespace instagramcommunity
{

using details::LockType;
using sqlite::fields;

namespace
{

// A column that versions up to maxVersion may lack; then runs only when the
// column was just added.
struct ColumnStep
{
    const char* table;
    // The last version that may still lack the column, inclusive: with 16, files of version 16 and
    // below are looked at, and files of version 17 are passed over.
    int maxVersion;
    const char* column;
    const char* type;
    // Null leaves existing rows with NULL in the new column, which is what SQLite gives them after
    // ADD COLUMN. Otherwise the statement fills the whole table, which loses nothing because the
    // column has just been created.
    const char* then;
};

// In the order the steps of each table run.
const ColumnStep columnSteps[] = {
    {"Account", 16, "location", "TEXT", nullptr},
    {"Account", 24, "connection_settings", "TEXT", nullptr},
    {"Account", 37, "enabled", "INT", "UPDATE Account SET enabled = 1"},
    {"ActionTask", 37, "failedActionsCount", "INT", nullptr},
    {"ActionTask", 37, "skippedActionsCount", "INT", nullptr},
    {"ActionGroup", 4, "state", "INT", "UPDATE ActionGroup SET state = 1"},
    {"ActionGroup", 6, "reference", "TEXT", "UPDATE ActionGroup SET reference = ''"},
    {"ActionGroup", 11, "totalActionsCount", "INT", nullptr},
    {"ActionGroup", 11, "completedActionsCount", "INT", nullptr},
    {"ActionGroup", 12, "additionalParams", "TEXT", "UPDATE ActionGroup SET additionalParams = ''"},
    {"Search", 3, "timestamp", "INT", "UPDATE Search SET timestamp = 0"},
    {"Search", 9, "flag", "INT", "UPDATE Search SET flag = 0"},
    {"Search", 17, "additionalParams", "TEXT", "UPDATE Search SET additionalParams = ''"},
    {"Search", 27, "maxResultsCount", "INT", "UPDATE Search SET maxResultsCount = -1"},
    {"Photo", 10, "additionalParams", "TEXT", "UPDATE Photo SET additionalParams = ''"},
    {"Photo", 14, "userId", "TEXT", "UPDATE Photo SET userId = ''"},
    {"User", 8, "additionalParams", "TEXT", "UPDATE User SET additionalParams = ''"},
    {"User", 29, "likedByMe", "INT", nullptr},
    {"User", 29, "commentedByMe", "INT", nullptr},
    {"User", 29, "followedThroughTandrel", "INT", nullptr},
    {"User", 32, "bio", "TEXT", "UPDATE User SET bio = ''"},
    {"User", 32, "fullName", "TEXT", "UPDATE User SET fullName = ''"},
    {"SearchResult", 21, "additionalParams", "TEXT", "UPDATE SearchResult SET additionalParams = ''"},
    {"RelationshipUsers", 18, "instagramId", "TEXT", "UPDATE RelationshipUsers SET instagramId = ''"},
    {"EventLog", 26, "partyId", "TEXT", nullptr},
    {"EventLog", 26, "partyName", "TEXT", nullptr},
    {"EventLog", 26, "mediaId", "TEXT", nullptr},
    {"EventLog", 26, "mediaCode", "TEXT", nullptr},
    // Kept from version 42 on; a file of that version stored by an earlier
    // build lacks them, so the step looks at every file of that version.
    {"SchedulingPostsPublications", 42, "preparedSize", "INT", nullptr},
    {"SchedulingPostsPublications", 42, "preparedSha256", "BLOB", nullptr},
    {"SchedulingPostsPublications", 42, "preparedWidth", "INT", nullptr},
    {"SchedulingPostsPublications", 42, "preparedHeight", "INT", nullptr},
};

// True when the column was missing and is now added.
bool addColumn(sqlite::Connection& connection, const std::string& table, const char* column, const char* type)
{
    // The look at the real table makes the step repeatable: a table already created with the
    // current schema has the column, so nothing is altered and the caller does not run its fill
    // statement over real values.
    if (connection.has_column(table, column))
        return false;
    // SQL cannot bind identifiers or types as parameters, so they are joined into the text. Pass
    // only names fixed in the code here, not values read from a database.
    connection.execute("ALTER TABLE " + table + " ADD COLUMN " + column + " " + type);
    return true;
}

// The removed events of these labels are dropped on upgrade.
const char* const negatedLabels[] = {
    "action.relationship",   "action.comment",      "action.like",       "action.fake",
    "action.testratelimits", "action.classificate", "action.null",       "action.follow",
    "action.unfollow",       "action.block",        "action.unblock",    "instagram.like",
    "instagram.follow",      "instagram.unfollow",  "instagram.comment",
};

// The unsigned arithmetic keeps the negation defined for every key.
std::int64_t negatedKey(const char* label)
{
    // A key of 5 becomes 2^64 - 5 and is read back as -5. Negating a signed value directly would
    // overflow for the smallest 64-bit integer.
    return static_cast<std::int64_t>(std::uint64_t(0) - string_md5(label));
}

// Adds nothing to its base; it gives the group migration an object on which to set attributes and
// then serialize them into the task's text.
class Attributes : public EnableAttribute
{
};

// The comment settings an old group carries, or null when it names no text.
boost::shared_ptr<ActionTaskCommentSettings> groupCommentSettings(const KeyValueMap& additional)
{
    // The key "text" wins, and "comment" is looked at only when "text" comes back empty.
    std::string text = additional.get("text");
    if (text.empty())
        text = additional.get("comment");
    if (text.empty())
        return boost::shared_ptr<ActionTaskCommentSettings>();
    const boost::shared_ptr<ActionTaskCommentSettings> settings = ActionTaskCommentSettings::create();
    // Only the word true counts, in whatever case: "TRUE" gives true, while "1" and the default
    // "0" give false. The classic locale keeps the comparison independent of the global locale of
    // the process.
    settings->skipCommented(
        boost::iequals(additional.getValueOr("skipCommentedPosts", "0"), "true", std::locale::classic()));
    ActionTaskCommentSettings::Comment comment;
    comment.text = text;
    comment.weight = 100;
    settings->add(comment);
    return settings;
}

} // namespace

// Works in three stages whose order matters: whole-table replacements first, then missing columns,
// then data migrations that read those columns. All tests use the version the file was stored
// with, so one old file can pass through several stages in a single call.
void Database::upgradeTable(const std::string& table)
{
    if (table == "ActionLog")
    {
        connection_->execute("DROP TABLE ActionLog");
        return;
    }
    // An existing RelationshipUsers means Following is not copied any more; the copy is made only
    // from createdTable, when RelationshipUsers is new. The leftover table is therefore dropped
    // unread.
    if (table == "RelationshipUsers" && connection_->has_table("Following"))
        connection_->execute("DROP TABLE Following");
    // Has to come before the column steps: the table is rebuilt from the current schema, so the
    // steps below then find their columns by name and add only what is absent.
    if (table == "EventLog" && version_ <= 7)
        migrateEventLogLayout();

    for (const ColumnStep& step : columnSteps)
    {
        // The order of the tests matters, as addColumn changes the table: table and version are
        // checked first, and the fill statement last, so that columns without one are still added.
        // For an ActionGroup of version 5, "state" is skipped because 5 is above 4, while
        // "reference" and the later ones are added if missing.
        if (table == step.table && version_ <= step.maxVersion &&
            addColumn(*connection_, table, step.column, step.type) && step.then)
            connection_->execute(step.then);
    }

    // At most one branch runs per table. For photos the lowest id of each account and photo pair
    // stays: of ids 3, 7 and 9 for one pair, 7 and 9 go. For relationships the newest row of each
    // account, user and type stays, and rows without a user are removed.
    if (table == "ActionGroup" && version_ <= 13)
        migrateActionGroupToActionTask();
    else if (table == "Action" && version_ <= 13)
        migrateActions();
    else if (table == "AffectedPhotoForAccount" && version_ <= 31)
        connection_->execute("DELETE FROM AffectedPhotoForAccount WHERE id NOT IN (SELECT MIN(id) FROM "
                             "AffectedPhotoForAccount GROUP BY accountId, photoId)");
    else if (table == "RelationshipUsers" && version_ <= 31)
        connection_->execute(
            "DELETE FROM RelationshipUsers WHERE userId IS NULL OR id NOT IN (SELECT id FROM "
            "RelationshipUsers GROUP BY accountId, userId, relationshipType HAVING timestamp = "
            "MAX(timestamp))");
    else if (table == "EventLog" && version_ <= 33)
        migrateEvents();
    else if (table == "SchedulingPosts" && version_ <= 40)
        migrateSchedulingPosts();
}

// Called for a table that did not exist before. Only a new RelationshipUsers has old data to take
// over, from Following.
void Database::createdTable(const std::string& table)
{
    if (table == "RelationshipUsers")
        migrateFollowing();
}

// Turns each group into a task with the same id, so actions can keep their stored group id as
// their task id. It must run before migrateActions, which deletes actions whose id matches no task
// and then drops ActionGroup. The column steps must have run too, since the SELECT names columns
// that old files lack.
void Database::migrateActionGroupToActionTask()
{
    std::vector<DatabaseActionGroupEntry> groups;
    {
        // All rows are read into memory within this scope, so the lock and the statement are gone
        // before tasks are written through the same connection.
        LockType lock(*connection_);
        const sqlite::StatementPtr statement = connection_->statement(
            lock, "SELECT id, title, description, additional, type, state, accountId, reference, "
                  "totalActionsCount, completedActionsCount, additionalParams FROM ActionGroup");
        // The index list takes column 3, additional, after column 7, reference. The SELECT order
        // and this list have to be changed together.
        groups = details::readAll<DatabaseActionGroupEntry>(lock, statement,
                                                            details::RowSource{"ActionGroup", rowLog()},
                                                            fields<0, 1, 2, 4, 5, 6, 7, 3, 8, 9, 10>());
    }

    for (const DatabaseActionGroupEntry& group : groups)
    {
        const KeyValueMap additional = jsonToKeyValue(group.additional);

        DatabaseActionTaskEntry task;
        task.id = group.id;
        task.type = group.type;
        task.state = group.state;
        task.accountId = group.accountId;
        task.totalActionsCount = group.totalActionsCount;
        task.completedActionsCount = group.completedActionsCount;
        // The conversion needs the entire string to be a number, so an empty or malformed
        // timestamp ends up as 0 instead of stopping the upgrade.
        if (!boost::conversion::try_lexical_convert(additional.get("timestamp"), task.timestamp))
            task.timestamp = 0;

        Attributes attributes;
        attributes.setAttribute("reference", additional.get("reference"));
        attributes.setAttribute("description", additional.get("description"));
        task.attributes = attributes.serializeAttributes();

        // Settings are built for three group types only; a group of another type still becomes a
        // task, with its settings left as constructed.
        if (group.type == 2101)
        {
            const boost::shared_ptr<ActionTaskCommentSettings> comments = groupCommentSettings(additional);
            // Without a comment text there is nothing to post, so no task is written for this
            // group. Its actions are then orphans, which migrateActions removes.
            if (!comments)
                continue;
            task.settings = comments->serialize();
        }
        else if (group.type == 1201 || group.type == 2201)
        {
            const boost::shared_ptr<ActionTaskInteractUserSettings> settings =
                ActionTaskInteractUserSettings::create();
            // Text that is not a number falls back to the same value as a missing entry: "5" gives
            // 5, "abc" gives 1.
            int count = 1;
            if (!boost::conversion::try_lexical_convert(additional.getValueOr("lastPhotosCount", "1"), count))
                count = 1;
            settings->lastPhotosCount(count);
            // Type 1201 likes and needs no comment; type 2201 comments and is skipped, like 2101
            // above, when the group holds no text.
            if (group.type == 1201)
            {
                settings->actionType(InteractActionLike);
            }
            else
            {
                const boost::shared_ptr<ActionTaskCommentSettings> comments =
                    groupCommentSettings(additional);
                if (!comments)
                    continue;
                settings->commentSettings(comments);
                settings->actionType(InteractActionComment);
            }
            task.settings = settings->serialize();
        }

        updateActionTask(task, true);
    }
}

// Rebuilds Action around actionTaskId in place of actionGroupId. It relies on ActionTask being
// filled already: run earlier, the second delete would take actions whose group was still to be
// converted.
void Database::migrateActions()
{
    // Needs its own statement, because in SQL a NULL compared with NOT IN yields NULL rather than
    // true, and the delete below would leave such rows behind.
    connection_->execute("DELETE FROM Action WHERE Action.actionGroupId IS NULL");
    // The actions of a group that became no task would point at nothing, and
    // the key check of the copy would then fail the upgrade at every start.
    const int orphans =
        connection_->execute("DELETE FROM Action WHERE actionGroupId NOT IN (SELECT id FROM ActionTask)");
    if (orphans > 0)
        logFailure((boost::format("Upgrade: %1% actions without a task removed") % orphans).str());

    // The foreign key has to point at a different table, so the rows are copied into a new table
    // that then takes over the old name.
    connection_->execute(
        "CREATE TABLE IF NOT EXISTS ActionTemp (id BLOB PRIMARY KEY, json TEXT, status INT, timestamp INT, "
        "actionTaskId BLOB, userId BLOB, photoId BLOB, FOREIGN KEY(actionTaskId) REFERENCES ActionTask(id), "
        "FOREIGN KEY(userId) REFERENCES User(id), FOREIGN KEY(photoId) REFERENCES Photo(id)) WITHOUT ROWID");
    // Columns are matched by position, which is how actionGroupId lands in actionTaskId.
    connection_->execute(
        "INSERT INTO ActionTemp (id, json, status, timestamp, actionTaskId, userId, photoId) "
        "SELECT id, json, status, timestamp, actionGroupId, userId, photoId FROM Action");
    // The old table must go first to free its name for the rename.
    connection_->execute("DROP TABLE Action");
    connection_->execute("ALTER TABLE ActionTemp RENAME TO Action");
    // Dropped last, once the groups have become tasks and the new Action no longer refers to them.
    if (connection_->has_table("ActionGroup"))
        connection_->execute("DROP TABLE ActionGroup");
}

// The steps build on each other by stored version: a file of version 5 is rebuilt, copied and
// dropped, one of version 12 is copied and dropped, and one of version 20 only loses Following.
void Database::migrateFollowing()
{
    if (!connection_->has_table("Following"))
        return;
    if (version_ <= 8)
    {
        // Tables this old are rebuilt with a userId column, filled with null, so that the copy
        // below can use one SELECT for all versions up to 15.
        connection_->execute(
            "CREATE TABLE IF NOT EXISTS Following2 (id INTEGER PRIMARY KEY AUTOINCREMENT, "
            "accountId BLOB, timestamp INT, username TEXT, userId BLOB, FOREIGN "
            "KEY(accountId) REFERENCES Account(id), FOREIGN KEY(userId) REFERENCES User(id))");
        connection_->execute("INSERT INTO Following2 (accountId, timestamp, username, userId) SELECT "
                             "accountId, timestamp, username, null FROM Following");
        connection_->execute("DROP TABLE Following");
        connection_->execute("ALTER TABLE Following2 RENAME TO Following");
    }
    if (version_ <= 15)
    {
        LockType lock(*connection_);
        const sqlite::StatementPtr statement = connection_->statement(
            lock, "INSERT INTO RelationshipUsers (accountId, timestamp, username, userId, "
                  "relationshipType) SELECT accountId, timestamp, username, userId, ? "
                  "FROM Following");
        // Following held a single kind of relation, so the type is a constant for all copied rows.
        // It is stored as the enumerator's number, and renumbering the enum would change the
        // meaning of stored rows.
        statement->bind(lock, 0, static_cast<int>(DatabaseRelationshipType::FollowedUsers));
        statement->execute(lock);
    }
    connection_->execute("DROP TABLE Following");
}

// Renames the old table, creates the current layout under the freed name and copies over label and
// timestamp, the only two columns taken along.
void Database::migrateEventLogLayout()
{
    LockType lock(*connection_);
    connection_->execute(lock, "ALTER TABLE EventLog RENAME TO EventLogTmp");
    connection_->execute(lock, details::createStatement("EventLog"));
    connection_->execute(lock,
                         "INSERT INTO EventLog (label, timestamp) SELECT label, timestamp FROM EventLogTmp");
    const boost::uuids::uuid empty = emptyUuid();
    // No WHERE is needed: the table was just created, and its rows are the copied ones, which came
    // without an account.
    const sqlite::StatementPtr statement = connection_->statement(lock, "UPDATE EventLog SET accountId = ?");
    statement->bind(lock, 0, empty);
    statement->execute(lock);
    connection_->execute(lock, "DROP TABLE EventLogTmp");
}

// Splits each old post into a SchedulingPosts row and one SchedulingPostsPublications row holding
// its picture path. The old table is kept under another name until both inserts have read it.
void Database::migrateSchedulingPosts()
{
    // A file from before post comments has no such table.
    connection_->execute("DROP TABLE IF EXISTS SchedulingPostsComments");
    connection_->execute("ALTER TABLE SchedulingPosts RENAME TO SchedulingPostsOld");
    const std::string old = "SchedulingPostsOld";
    // Adds whatever optional columns this file lacks, so the single INSERT below can name them for
    // each old version; absent ones are carried over as NULL.
    for (const auto& column :
         {std::make_pair("type", "INT"), std::make_pair("tryCommentingDuration", "INT"),
          std::make_pair("locationName", "TEXT"), std::make_pair("postingErrorVal", "INT"),
          std::make_pair("errorCategoryName", "TEXT"), std::make_pair("instagramLink", "TEXT")})
        addColumn(*connection_, old, column.first, column.second);
    // Here -1.0 stands for no value. One such coordinate clears both, since half a position is of
    // no use: -1.0 and 13.4 become NULL and NULL.
    connection_->execute("UPDATE SchedulingPostsOld SET locationLat = NULL, locationLng = NULL WHERE "
                         "locationLat = -1.0 OR locationLng = -1.0");
    connection_->execute(
        "UPDATE SchedulingPostsOld SET tryCommentingDuration = NULL WHERE tryCommentingDuration = -1.0");
    for (const char* table : {"SchedulingPosts", "SchedulingPostsPublications", "SchedulingPostsComments"})
        connection_->execute(details::createStatement(table));
    // Matched by position: the old time becomes postingTime and tryTill becomes tryPostingTill.
    // Keep the two lists in step when editing.
    connection_->execute(
        "INSERT INTO SchedulingPosts (id, accountId, type, postingTime, tryPostingTill, "
        "tryCommentingDuration, "
        "caption, locationName, facebookPlaceId, locationLat, locationLng, status, errorCategoryName, "
        "postingErrorVal, instagramLink) SELECT id, accountId, type, time, tryTill, tryCommentingDuration, "
        "caption, locationName, facebookPlaceId, locationLat, locationLng, status, errorCategoryName, "
        "postingErrorVal, instagramLink FROM SchedulingPostsOld ORDER BY time");
    connection_->execute(
        "INSERT INTO SchedulingPostsPublications (postId, dataPath) SELECT id, photoPath FROM "
        "SchedulingPostsOld ORDER BY time");
    // An old post had one picture, so its publication is number 1.
    connection_->execute("UPDATE SchedulingPostsPublications SET serialNumber = 1, status = 0");
    connection_->execute("DROP TABLE SchedulingPostsOld");
}

// Drops events with negated labels, then thins out the unfollow events to the newest one per
// account and party. Needs partyId and partyName, which the column steps add to older files.
void Database::migrateEvents()
{
    LockType lock(*connection_);
    // The label is the primary key, so naming one twice in negatedLabels would make the insert
    // fail.
    connection_->execute(lock, "CREATE TEMPORARY TABLE label0 (l INT PRIMARY KEY) WITHOUT ROWID");
    const sqlite::StatementPtr insert = connection_->statement(lock, "INSERT INTO label0 (l) VALUES (?)");
    for (const char* label : negatedLabels)
    {
        // SQLite takes new bindings only after a statement that has run is reset; on the first
        // pass there is nothing to undo.
        insert->reset(lock);
        insert->bind(lock, 0, negatedKey(label));
        insert->execute(lock);
    }
    connection_->execute(lock, "DELETE FROM EventLog WHERE label IN (SELECT l FROM temp.label0)");

    const std::int64_t unfollow = static_cast<std::int64_t>(string_md5("instagram.unfollow"));
    connection_->execute(lock, "CREATE TEMPORARY TABLE unfollow0 (label INT, timestamp INT, accountId BLOB, "
                               "partyId TEXT, partyName TEXT)");
    // Rows with the same account, party id and party name collapse into one with the latest time:
    // 10, 20 and 30 leave 30. They wait in a temporary table because the delete below removes all
    // unfollow events, including those to be kept.
    const sqlite::StatementPtr keep = connection_->statement(
        lock, "INSERT INTO temp.unfollow0 (label, timestamp, accountId, partyId, partyName) SELECT label, "
              "max(timestamp), accountId, partyId, partyName FROM EventLog WHERE label = ? GROUP BY label, "
              "accountId, partyId, partyName");
    keep->bind(lock, 0, unfollow);
    keep->execute(lock);
    const sqlite::StatementPtr remove = connection_->statement(lock, "DELETE FROM EventLog WHERE label = ?");
    remove->bind(lock, 0, unfollow);
    remove->execute(lock);
    // Only these five columns come back, so columns not listed here take their defaults in the
    // restored rows.
    connection_->execute(lock,
                         "INSERT INTO EventLog (label, timestamp, accountId, partyId, partyName) SELECT "
                         "label, timestamp, accountId, partyId, partyName FROM temp.unfollow0");
}

} // namespace instagramcommunity
} // namespace velquor
