/*
 * Holds the database schema as plain data: one array pairs table names with their create
 * statements, another lists the indexes, and a count beside each lets other sources walk them.
 * createStatement looks a single statement up by table name in the first array. The include of the
 * header is needed for linking: a const object at namespace scope is local to its source unless an
 * earlier declaration makes it extern. Every create statement says IF NOT EXISTS, so running one
 * against a file that already has the table changes nothing, not even missing columns; a new
 * column therefore needs an upgrade step as well as an edit here.
 */
#include "db/details/DatabaseSchema.h"

#include <stdexcept>

namespace velquor
{
namespace instagramcommunity
{
namespace details
{

// A table without a create statement is one of older files: it is never
// made, only upgraded (converted or dropped) when found.
const SchemaTable schemaTables[] = {
    {"UserPostsForAccount", "CREATE TABLE IF NOT EXISTS UserPostsForAccount (id INTEGER PRIMARY KEY "
                            "AUTOINCREMENT, postsId BLOB, accountId BLOB, FOREIGN KEY(postsId) REFERENCES "
                            "UserPosts(id), FOREIGN KEY(accountId) REFERENCES Account(id) )"},
    {"UserPosts",
     "CREATE TABLE IF NOT EXISTS UserPosts (id BLOB PRIMARY KEY, accountId BLOB, userId BLOB, FOREIGN "
     "KEY(accountId) REFERENCES Account(id), FOREIGN KEY(userId) REFERENCES User(id)) WITHOUT ROWID"},
    {"UserPost",
     "CREATE TABLE IF NOT EXISTS UserPost (id INTEGER PRIMARY KEY AUTOINCREMENT, postsId BLOB, photoId BLOB, "
     "FOREIGN KEY(postsId) REFERENCES UserPosts(id), FOREIGN KEY(photoId) REFERENCES Photo(id))"},
    {"Account",
     "CREATE TABLE IF NOT EXISTS Account (id BLOB PRIMARY KEY, user TEXT, password TEXT, comment TEXT, "
     "session TEXT, additional TEXT, location TEXT, connection_settings TEXT, enabled INT ) WITHOUT ROWID"},
    {"ActionTask", "CREATE TABLE IF NOT EXISTS ActionTask (id BLOB PRIMARY KEY, type INT, state INT, "
                   "accountId BLOB, totalActionsCount INT, completedActionsCount INT, failedActionsCount "
                   "INT, skippedActionsCount INT, settings TEXT, timestamp INT, attributes INT, FOREIGN "
                   "KEY(accountId) REFERENCES Account(id)) WITHOUT ROWID"},
    {"ActionGroup", nullptr},
    {"Action",
     "CREATE TABLE IF NOT EXISTS Action (id BLOB PRIMARY KEY, json TEXT, status INT, timestamp INT, "
     "actionTaskId BLOB, userId BLOB, photoId BLOB, FOREIGN KEY(actionTaskId) REFERENCES ActionTask(id), "
     "FOREIGN KEY(userId) REFERENCES User(id), FOREIGN KEY(photoId) REFERENCES Photo(id)) WITHOUT ROWID"},
    {"ActionLog", nullptr},
    {"Search", "CREATE TABLE IF NOT EXISTS Search (id BLOB PRIMARY KEY, type INT, title TEXT, description "
               "TEXT, json TEXT, state TEXT, accountId BLOB, timestamp INT, flag INT, additionalParams TEXT, "
               "maxResultsCount INT, FOREIGN KEY(accountId) REFERENCES Account(id)) WITHOUT ROWID"},
    {"DownloadedMedia",
     "CREATE TABLE IF NOT EXISTS DownloadedMedia (id BLOB PRIMARY KEY, path TEXT) WITHOUT ROWID"},
    {"Photo", "CREATE TABLE IF NOT EXISTS Photo (id BLOB PRIMARY KEY, instagramId TEXT, instagramCode TEXT, "
              "thumbnailUrl TEXT, mediaUrl TEXT, isVideo INT, title TEXT, userName TEXT, locationId TEXT, "
              "locationName TEXT, timestamp INT, likesCount INT, likedByMe INT, commentsCount INT, "
              "commentedByMe INT, downloadedThumbnailId BLOB, downloadedMediaId BLOB, additionalParams TEXT, "
              "userId TEXT, FOREIGN KEY(downloadedThumbnailId) REFERENCES DownloadedMedia(id), FOREIGN "
              "KEY(downloadedMediaId) REFERENCES DownloadedMedia(id)) WITHOUT ROWID"},
    {"AffectedPhotoForAccount", "CREATE TABLE IF NOT EXISTS AffectedPhotoForAccount (id INTEGER PRIMARY KEY "
                                "AUTOINCREMENT, accountId BLOB, photoId BLOB, FOREIGN KEY(accountId) "
                                "REFERENCES Account(id), FOREIGN KEY(photoId) REFERENCES Photo(id) )"},
    {"User", "CREATE TABLE IF NOT EXISTS User (id BLOB PRIMARY KEY, name TEXT, instagramId TEXT, "
             "followersCount INT, followsCount INT, followedByMe INT, requestedByMe INT, followsMe INT, "
             "isPrivate INT, downloadedThumbnailId BLOB, likedByMe INT, commentedByMe INT, "
             "followedThroughTandrel INT, additionalParams TEXT, bio TEXT, fullName TEXT, FOREIGN "
             "KEY(downloadedThumbnailId) REFERENCES DownloadedMedia(id)) WITHOUT ROWID"},
    {"SearchResult",
     "CREATE TABLE IF NOT EXISTS SearchResult (id INTEGER PRIMARY KEY AUTOINCREMENT, searchId BLOB, userId "
     "BLOB, photoId BLOB, additionalParams TEXT, FOREIGN KEY(searchId) REFERENCES Search(id), FOREIGN "
     "KEY(userId) REFERENCES User(id), FOREIGN KEY(photoId) REFERENCES Photo(id))"},
    {"RelationshipUsers",
     "CREATE TABLE IF NOT EXISTS RelationshipUsers (id INTEGER PRIMARY KEY AUTOINCREMENT, accountId BLOB, "
     "timestamp INT, username TEXT, instagramId TEXT, userId BLOB, relationshipType INT, FOREIGN "
     "KEY(accountId) REFERENCES Account(id), FOREIGN KEY(userId) REFERENCES User(id))"},
    {"EventLog", "CREATE TABLE IF NOT EXISTS EventLog (id INTEGER PRIMARY KEY AUTOINCREMENT, label INT, "
                 "timestamp INT, accountId BLOB, partyId TEXT, partyName TEXT, mediaId TEXT, mediaCode TEXT, "
                 "FOREIGN KEY(accountId) REFERENCES Account(id))"},
    {"PostSchedulers",
     "CREATE TABLE IF NOT EXISTS PostSchedulers (accountId BLOB, state INT, postingPriority INT, "
     "behaviorAfterError INT, FOREIGN KEY(accountId) REFERENCES Account(id))"},
    {"SchedulingPosts", "CREATE TABLE IF NOT EXISTS SchedulingPosts (id BLOB PRIMARY KEY, accountId BLOB, "
                        "type INT, postingTime INT, tryPostingTill INT, tryCommentingDuration INT, caption "
                        "TEXT, linkInBio TEXT, locationName TEXT, facebookPlaceId TEXT, locationLat REAL, "
                        "locationLng REAL, status INT, errorCategoryName TEXT, postingErrorVal INT, "
                        "instagramLink TEXT, FOREIGN KEY(accountId) REFERENCES Account(id)) WITHOUT ROWID;"},
    {"SchedulingPostsPublications",
     "CREATE TABLE IF NOT EXISTS SchedulingPostsPublications (postId BLOB, dataPath TEXT, serialNumber INT, "
     "status INT, preparedSize INT, preparedSha256 BLOB, preparedWidth INT, preparedHeight INT, FOREIGN "
     "KEY(postId) REFERENCES SchedulingPosts(id))"},
    {"SchedulingPostsComments", "CREATE TABLE IF NOT EXISTS SchedulingPostsComments (postId BLOB, text TEXT, "
                                "serialNumber INT, FOREIGN KEY(postId) REFERENCES SchedulingPosts(id))"},
    {"SchedulingPostsTagUsers",
     "CREATE TABLE IF NOT EXISTS SchedulingPostsTagUsers (postId BLOB, publicationSerialNumber INT, "
     "serialNumber INT, xCoordinate INT, yCoordinate INT, userId BLOB, FOREIGN KEY(postId) REFERENCES "
     "SchedulingPosts(id), FOREIGN KEY(userId) REFERENCES User(id))"},
    {"AdditionalFiles",
     "CREATE TABLE IF NOT EXISTS AdditionalFiles (filename TEXT, path TEXT, version INT )"},
    {"RelationshipAttributes",
     "CREATE TABLE IF NOT EXISTS RelationshipAttributes (id INTEGER PRIMARY KEY AUTOINCREMENT, type INT, "
     "additionalParams TEXT, accountId BLOB, FOREIGN KEY(accountId) REFERENCES Account(id))"},
};
// Computed here because the header declares the array without a size, so sizeof cannot be applied
// to it elsewhere. Entries without a create statement are counted too, two of the 23, so a loop up
// to this count has to test create before using it. The order of entries need not follow the
// foreign keys: UserPostsForAccount stands before the UserPosts and Account tables it references,
// which SQLite accepts because it does not look for the parent table when a child is created.
const std::size_t schemaTableCount = sizeof schemaTables / sizeof schemaTables[0];

// Searches the array from the start and returns the literal itself, which lives as long as the
// program, so the caller neither copies nor frees it. The name has to match exactly, including
// case, although SQLite ignores case in table names: "EventLog" is found, while "eventlog" ends in
// the exception. The result is never null.
const char* createStatement(const std::string& table)
{
    // The null test comes before the name test, so an entry without a statement is passed over as
    // if it were not listed. Asking for "ActionGroup" or "ActionLog" thus runs to the end of the
    // array and throws instead of handing a null pointer to code that would run it as SQL.
    for (const SchemaTable& entry : schemaTables)
        if (entry.create && table == entry.name)
            return entry.create;
    // A logic_error, because the table names are fixed in the program: reaching this line means
    // that the caller and the array disagree, not that the database file is damaged.
    throw std::logic_error("no create statement for " + table);
}

// Each entry describes a plain index on one column, named after its table and column, as in
// "UserPost_photoId" for photoId of UserPost. The name must be unique in the whole database file,
// because SQLite keeps indexes and tables in one namespace. Many of the columns are foreign keys:
// SQLite indexes the referenced primary key but not the referencing column, so without an entry
// here a search by that column scans the table. SchemaIndex has no field for uniqueness, and
// columns such as accountId repeat across rows. An entry has to name a table that has a create
// statement above, and a column which that statement contains.
const SchemaIndex schemaIndexes[] = {
    {"EventLog_label", "EventLog", "label"},
    {"EventLog_timestamp", "EventLog", "timestamp"},
    {"EventLog_accountId", "EventLog", "accountId"},
    {"RelationshipUsers_accountId", "RelationshipUsers", "accountId"},
    {"RelationshipUsers_username", "RelationshipUsers", "username"},
    {"RelationshipUsers_instagramId", "RelationshipUsers", "instagramId"},
    {"RelationshipUsers_relationshipType", "RelationshipUsers", "relationshipType"},
    {"RelationshipUsers_userId", "RelationshipUsers", "userId"},
    {"SearchResult_searchId", "SearchResult", "searchId"},
    {"SearchResult_photoId", "SearchResult", "photoId"},
    {"SearchResult_userId", "SearchResult", "userId"},
    {"AffectedPhotoForAccount_accountId", "AffectedPhotoForAccount", "accountId"},
    {"AffectedPhotoForAccount_photoId", "AffectedPhotoForAccount", "photoId"},
    {"UserPost_photoId", "UserPost", "photoId"},
    {"UserPosts_userId", "UserPosts", "userId"},
    {"Action_userId", "Action", "userId"},
    {"Action_photoId", "Action", "photoId"},
    {"PostSchedulers_accountId", "PostSchedulers", "accountId"},
    {"SchedulingPosts_accountId", "SchedulingPosts", "accountId"},
    {"SchedulingPostsPublications_postId", "SchedulingPostsPublications", "postId"},
    {"SchedulingPostsComments_postId", "SchedulingPostsComments", "postId"},
    {"SchedulingPostsTagUsers_postId", "SchedulingPostsTagUsers", "postId"},
    // Every start reads and clears actions task by task.
    {"Action_actionTaskId", "Action", "actionTaskId"},
};
// Follows the array by itself, so adding an index takes one new entry and no change to a number.
const std::size_t schemaIndexCount = sizeof schemaIndexes / sizeof schemaIndexes[0];

} // namespace details
} // namespace instagramcommunity
} // namespace velquor
