#pragma once

// The engine database "context.db": its schema, the typed operations on its
// tables and its maintenance. Every operation holds the connection's lock for
// its whole run, so threads sharing the one Database serialise on it.
// Failures are thrown as the SQLite layer's exceptions unless an operation
// says otherwise.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include <boost/noncopyable.hpp>
#include <boost/optional/optional.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/strict_lock.hpp>
#include <boost/uuid/uuid.hpp>

#include <velquor/instagramcommunity/db/DatabaseEntries.h>

namespace velquor
{
namespace sqlite
{
class Connection;
class Metadata;
class Statement;
class Transaction;
} // namespace sqlite

namespace instagramcommunity
{

class EngineBasics;

class Database : private boost::noncopyable
{
public:
    typedef boost::strict_lock<sqlite::Connection> LockType;

    // The schema version this code creates; also assumed for a file without one.
    static const int Version = 42;

    // What a file holds, as far as opening it is concerned.
    enum class FileState
    {
        Missing,
        Empty,   // zero bytes
        Blank,   // a database with no table but an empty "meta"
        Foreign, // a database with tables, none of them the engine's
        Engine,  // an engine table, or not readable as a database (the open says why)
    };
    // Reads the file without writing it; a WAL file stays as it is.
    static FileState inspect(const std::string& path);

    // Opens, creating or upgrading, the file at path (UTF-8). A missing,
    // empty or blank file is replaced by one made whole beside it (in
    // "<path>.new", renamed over path once complete), so that a failure
    // while the schema is made leaves no half-made file at path. services
    // may be null; they are used only for their log. A failure while the
    // schema is checked rolls the whole check back and is thrown on. A lock
    // another process holds is waited for up to busyWait, then its error is
    // thrown (at open) or given (by a write); 5 s unless given.
    Database(const std::string& path, EngineBasics* services, std::chrono::milliseconds busyWait);
    Database(const std::string& path, EngineBasics* services);
    explicit Database(const std::string& path);
    ~Database();

    // Reads the file from its start in 1 MiB blocks until its end or until
    // limit has passed, and returns the sum of the bytes read, so the
    // operating system caches it. 0 for anything that is not a readable
    // regular file.
    static std::int64_t warmUp(const std::string& path, std::chrono::nanoseconds limit);
    // The warm-up of a loading run (100 ms at most, under the connection's
    // lock), made once before the run reads its accounts, so that the
    // per-account loads after it find the file cached.
    void warmUpForLoading();
    // How often this object has warmed the file up, its opening included.
    std::uint64_t warmUpCount() const;
    // Whether this object made the schema from nothing: the file was new,
    // empty or rebuilt, so no row of it names anything made before.
    bool madeAtOpen() const;

    // The account id of event rows that belong to no account.
    boost::uuids::uuid emptyUuid() const;

    // Gathers the writes made while it lives, by any thread, into one
    // transaction, so a run of many small writes locks the file and appends
    // to its journal once instead of once per row. Each write still succeeds
    // or fails on its own; the end commits, also when left by an exception,
    // and a commit that fails is logged and rolled back.
    class WriteBatch : private boost::noncopyable
    {
    public:
        explicit WriteBatch(Database& database);
        ~WriteBatch();

    private:
        Database& database_;
        boost::shared_ptr<sqlite::Transaction> transaction_;
    };

    // --- accounts, searches, actions ---------------------------------------

    std::vector<DatabaseAccountEntry> loadAccounts();
    boost::uuids::uuid updateAccount(const DatabaseAccountEntry& entry);
    // Removes the account with every row that hangs on it, in one transaction.
    void removeAccount(const boost::uuids::uuid& accountId);

    std::vector<DatabaseSearchEntry> loadSearches();
    boost::uuids::uuid updateSearch(const DatabaseSearchEntry& entry);
    void removeSearch(const boost::uuids::uuid& searchId);
    long long updateSearchResult(const DatabaseSearchResultEntry& entry);
    // Throws "database: invalid id" for a negative id.
    void updateSearchResult(long long id, const std::string& additionalParams);
    void removeSearchResult(const long long& id);

    std::vector<DatabaseActionTaskEntry> loadActionTasks();
    // forceInsert inserts under the entry's own id.
    boost::uuids::uuid updateActionTask(const DatabaseActionTaskEntry& entry, bool forceInsert);
    void removeActionTask(const boost::uuids::uuid& taskId);
    std::vector<DatabaseActionEntry> loadActionsForActionTask(const boost::uuids::uuid& taskId);
    boost::uuids::uuid updateAction(const DatabaseActionEntry& entry);
    void removeAction(const boost::uuids::uuid& actionId);

    // The stored files among names, in the order of names.
    std::vector<DatabaseAdditionalFilesEntry> loadAdditionalFiles(const std::vector<std::string>& names);
    void updateAdditionalFile(const DatabaseAdditionalFilesEntry& entry);

    // --- users, photos, media ----------------------------------------------

    boost::uuids::uuid updateUser(const DatabaseUserEntry& entry);
    // True when updateUser(written) would store exactly what row holds: the
    // same row and every column the write stores equal.
    static bool writesSameUser(const DatabaseUserEntry& written, const DatabaseUserEntry& row);
    void removeUser(const boost::uuids::uuid& userId);
    std::vector<DatabaseUserEntry> loadUsersForActoionTask(const boost::uuids::uuid& taskId);
    std::vector<DatabaseUserEntry> loadUsersForSearch(const boost::uuids::uuid& searchId);
    std::vector<DatabaseUserEntry> loadUsersForTagging(const boost::uuids::uuid& postId);

    boost::uuids::uuid updatePhoto(const DatabasePhotoEntry& entry);
    void removePhoto(const boost::uuids::uuid& photoId);
    std::vector<DatabasePhotoEntry> loadPhotosForSearch(const boost::uuids::uuid& searchId);
    std::vector<DatabasePhotoEntry> loadPhotosForActoionTask(const boost::uuids::uuid& taskId);
    std::vector<DatabasePhotoEntry> loadPhotosForUserPosts(const boost::uuids::uuid& postsId);
    std::vector<DatabasePhotoEntry> loadAffectedPhotosForAccount(const boost::uuids::uuid& accountId);
    // User-only results, then post-only results, then results with both.
    std::vector<UserAndPost> loadUsersAndPostsForSearch(const boost::uuids::uuid& searchId);

    boost::uuids::uuid updateDownloadedMedia(const DatabaseDownloadedMediaEntry& entry);
    void removeDownloadedMedia(const boost::uuids::uuid& mediaId);

    boost::optional<boost::uuids::uuid> searchUserPostsForAccount(const boost::uuids::uuid& accountId);
    boost::uuids::uuid updateUserPosts(const DatabaseUserPostsEntry& entry);
    long long updateUserPostsForAccount(const DatabaseUserPostsForAccountEntry& entry);
    // A new post set of the account and its account link, in one transaction;
    // the set's id.
    boost::uuids::uuid createUserPostsForAccount(const boost::uuids::uuid& accountId);
    long long updateUserPost(const DatabaseUserPostEntry& entry);
    // The list with its posts and its account links.
    void removeUserPosts(const boost::uuids::uuid& postsId);
    void removeUserPosts(const LockType& lock, const boost::uuids::uuid& postsId);
    void removeUserPost(long long id);
    // Unlinks the post from that list only; other accounts keep it.
    void removeUserPostForPhoto(const boost::uuids::uuid& postsId, const boost::uuids::uuid& photoId);
    void updateAffectedPhoto(const DatabaseAffectedPhotoEntry& entry);

    // --- relationship lists ------------------------------------------------

    // Newest first, runs of one user collapsed to the newest.
    std::vector<DatabaseRelationshipEntry> loadRelationships(const boost::uuids::uuid& accountId,
                                                             DatabaseRelationshipType type);
    std::vector<DatabaseUserEntry> loadRelationshipUsers(const boost::uuids::uuid& accountId,
                                                         DatabaseRelationshipType type);
    // Never throws: a failure is logged and nothing is written.
    // False when the row could not be written (the failure is logged).
    bool updateRelationship(const DatabaseRelationshipEntry& entry);
    void removeRelationship(const boost::uuids::uuid& accountId, const std::string& userName,
                            DatabaseRelationshipType type);
    void removeRelationship(const boost::uuids::uuid& accountId, const boost::uuids::uuid& userId,
                            DatabaseRelationshipType type);
    void removeRelationship(const long long& id);
    // Removes the account's rows of that type for one Instagram user, found by
    // the id the row keeps or by the id of the user row it names; userRow
    // (a row id the caller's record holds) matches too. Returns the rows
    // removed. An empty instagramId matches by userRow alone.
    int removeRelationshipOfUser(const boost::uuids::uuid& accountId, const std::string& instagramId,
                                 const OptionalUuid& userRow, DatabaseRelationshipType type);
    void updateRelationshipAttributes(const boost::uuids::uuid& accountId, int type,
                                      const std::string& additionalParams);
    std::string loadRelationshipAttributes(const boost::uuids::uuid& accountId, int type);

    // --- scheduled posts ---------------------------------------------------

    DatabasePostSchedulersEntry loadPostScheduler(const boost::uuids::uuid& accountId);
    void updatePostScheduler(const boost::uuids::uuid& accountId, const DatabasePostSchedulersEntry& entry);

    // Earliest posting time first.
    std::vector<DatabaseSchedulingPostsEntry> loadPostsForScheduling(const boost::uuids::uuid& accountId);
    boost::uuids::uuid updateSchedulingPost(const DatabaseSchedulingPostsEntry& entry);
    void removeSchedulingPost(const boost::uuids::uuid& postId);

    std::vector<DatabaseSchedulingPostsPublicationsEntry>
    loadPublicationsForSchedulingPost(const boost::uuids::uuid& postId);
    void updateSchedulingPostPublication(const DatabaseSchedulingPostsPublicationsEntry& entry);
    void removeSchedulingPostPuclitations(const boost::uuids::uuid& postId);

    std::vector<DatabaseSchedulingPostsCommentsEntry>
    loadCommentsForSchedulingPost(const boost::uuids::uuid& postId);
    void updateSchedulingPostComment(const DatabaseSchedulingPostsCommentsEntry& entry);
    void removeSchedulingPostComments(const boost::uuids::uuid& postId);

    std::vector<DatabaseSchedulingPostsTagUsersEntry>
    loadTagUsersForSchedulingPost(const boost::uuids::uuid& postId);
    void updateSchedulingPostTagUser(const DatabaseSchedulingPostsTagUsersEntry& entry);
    // The tag rows of one photo; the users stay.
    void removeSchedulingPostPublicationTagUsers(const boost::uuids::uuid& postId,
                                                 int publicationSerialNumber);

    // The post row and its comments (numbered from 1) in one transaction;
    // returns the post's id.
    boost::uuids::uuid saveSchedulingPost(const DatabaseSchedulingPostsEntry& post,
                                          const std::vector<std::string>& comments);
    // The photo's row and its tags (numbered from 1) in one transaction, each
    // tagged user written first; a user whose row is gone is inserted again
    // under its id. Returns the users' ids in the order of tags.
    std::vector<boost::uuids::uuid>
    saveSchedulingPostPublication(const DatabaseSchedulingPostsPublicationsEntry& publication,
                                  const std::vector<DatabaseSchedulingPostTag>& tags);
    // What one publishing try changed: the post row and the photo's row in
    // one transaction; comments and tags stay.
    void saveSchedulingPostOutcome(const DatabaseSchedulingPostsEntry& post,
                                   const DatabaseSchedulingPostsPublicationsEntry& publication);

    // --- event log ---------------------------------------------------------

    void addEventLog(const DatabaseEventLogEntry& entry);
    void addEventLog(const DatabaseEventLogEntryEx& entry);
    // One transaction; never throws: a failure is logged, rolled back and
    // reported as false, and nothing of the batch is stored.
    bool addEventLog(const std::vector<DatabaseEventLogEntryEx>& entries);
    // Negates the label of the row each entry names (an absent account names
    // the rows of emptyUuid()); a match of not exactly one row is logged and
    // skipped. Never throws; false when the batch was rolled back.
    bool removeEventLog(const std::vector<DatabaseEventLogEntryEx>& entries);
    // Ascending, both bounds included; an absent account reads every row.
    std::vector<std::int64_t> loadTimestampsForLabel(std::uint64_t label, const OptionalUuid& accountId,
                                                     std::int64_t from, std::int64_t to);
    std::vector<std::int64_t> loadTimestampsForLabel(std::uint64_t label, std::int64_t from, std::int64_t to);
    // The latest second of the party's events, or -1; NULL matches "".
    std::int64_t lookupEvent(std::uint64_t label, const OptionalUuid& accountId, const std::string& partyId,
                             const std::string& partyName);
    std::vector<DatabaseEventLogEntryEx> loadEventsEx(std::uint64_t label, const OptionalUuid& accountId,
                                                      std::int64_t from, std::int64_t to);

    // --- maintenance -------------------------------------------------------

    void cleanupCompletedActions();
    void cleanupDeletedTasks();
    void cleanupUnusedUsers();
    void cleanupUnusedPhotos();
    void vacuum();
    // The file ids (names without folder and extension) of the media files
    // that rows still refer to.
    std::unordered_set<std::string> enumerateMediaFiles();
    // The lock is held only while it is fetched.
    boost::shared_ptr<sqlite::Metadata> metadata();
    void dumpInfo();
    // No other operation may follow.
    void close();

private:
    struct MakingWhole
    {
    };
    // The schema made in a new file at path, without a write-ahead log, so
    // that the file is complete once the connection closes.
    Database(const std::string& path, EngineBasics* services, std::chrono::milliseconds busyWait,
             MakingWhole);
    // A new file at path, made beside it and renamed over it; nothing is left
    // at path when making it fails.
    static void makeWhole(const std::string& path, EngineBasics* services,
                          std::chrono::milliseconds busyWait);

    void open(const std::string& path, std::chrono::milliseconds busyWait);
    int readVersion(const std::string& path, const std::string& text) const;
    void upgradeSchema();

    // The steps that bring a table of an older file up to date; each runs
    // by the stored version and finds work already done in the file.
    void upgradeTable(const std::string& table);
    // What follows the creation of a table missing from an older file.
    void createdTable(const std::string& table);
    void migrateActionGroupToActionTask();
    void migrateActions();
    void migrateFollowing();
    void migrateEventLogLayout();
    void migrateSchedulingPosts();
    void migrateEvents();

    // Warms the connection's own file up and keeps the sum.
    void warmUpHeld(const LockType& lock, std::chrono::nanoseconds limit);
    void logFailure(const std::string& text);
    // Where the readers that leave an unreadable row out write their line:
    // the engine log.
    std::function<void(const std::string&)> rowLog() const;

    std::vector<DatabaseUserEntry> loadUsers(const LockType& lock,
                                             const boost::shared_ptr<sqlite::Statement>& statement);
    std::vector<DatabasePhotoEntry> loadPhotos(const LockType& lock,
                                               const boost::shared_ptr<sqlite::Statement>& statement);
    DatabaseAdditionalFilesEntry loadAdditionalFile(const LockType& lock, const std::string& name);

    boost::uuids::uuid updateUser(const LockType& lock, const DatabaseUserEntry& entry, bool reinsert);
    boost::uuids::uuid updateUserPosts(const LockType& lock, const DatabaseUserPostsEntry& entry);
    long long updateUserPostsForAccount(const LockType& lock, const DatabaseUserPostsForAccountEntry& entry);
    boost::uuids::uuid updateSchedulingPost(const LockType& lock, const DatabaseSchedulingPostsEntry& entry);
    void updateSchedulingPostPublication(const LockType& lock,
                                         const DatabaseSchedulingPostsPublicationsEntry& entry);
    void updateSchedulingPostComment(const LockType& lock, const DatabaseSchedulingPostsCommentsEntry& entry);
    void updateSchedulingPostTagUser(const LockType& lock, const DatabaseSchedulingPostsTagUsersEntry& entry);
    int cleanupUnused(const std::string& sql, const char* table);

    // The writes a loading repeats for every stored action and its user,
    // kept compiled: compiling the text again for each row cost more than
    // writing the row. Used under the connection's lock only.
    enum Repeated
    {
        UpdateActionRow,
        InsertActionRow,
        UpdateUserRow,
        InsertUserRow,
        RepeatedCount
    };
    boost::shared_ptr<sqlite::Statement> repeated(const LockType& lock, Repeated which, const char* sql);
    // Runs it and resets it, also after a failure; returns the changes.
    static int runRepeated(const LockType& lock, sqlite::Statement& statement);

    int version_;
    bool madeAtOpen_ = false;
    bool makingWhole_ = false;
    bool madeWhole_ = false;
    EngineBasics* services_;
    std::uint64_t databaseTime_;
    // The file as the warm-ups read it, open as long as the connection is:
    // closing any descriptor of the file drops the locks SQLite holds on it
    // for the whole process, and another process could then take the
    // write-ahead log away from under the connection. Declared before the
    // connection, so it closes after it.
    boost::shared_ptr<FILE> warmUpFile_;
    boost::shared_ptr<sqlite::Connection> connection_;
    boost::shared_ptr<sqlite::Statement> repeated_[RepeatedCount];
    std::int64_t warmUpSum_;
    std::atomic<std::uint64_t> warmUps_{0};
};

} // namespace instagramcommunity
} // namespace velquor
