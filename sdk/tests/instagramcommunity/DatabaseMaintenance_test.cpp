/*
 * Checks the upkeep of the database: cleanups by task state, removal of users and photos that
 * nothing refers to, the set of media files still in use, and metadata, vacuum and closing. The
 * main tests write one row for each way of being referred to, next to rows without a reference,
 * run the call and compare the names that remain. Some also read the log, which depends on the
 * Core that the fixture opens.
 */
#include <velquor/instagramcommunity/db/Database.h>

#include <velquor/sqlite/Metadata.h>

#include "DatabaseTestSupport.h"
#include "db/details/RandomUuid.h"

namespace velquor
{
namespace instagramcommunity
{
namespace
{

using test::hex;

// The account is added after open() and owns the searches, tasks and lists that the tests create.
class DatabaseMaintenanceTest : public test::DatabaseTest
{
protected:
    void SetUp() override
    {
        test::DatabaseTest::SetUp();
        open();
        account_ = addAccount();
    }

    // User and photo are optional, so a test can add an action that keeps neither alive.
    boost::uuids::uuid addAction(const boost::uuids::uuid& task, const OptionalUuid& user = boost::none,
                                 const OptionalUuid& photo = boost::none)
    {
        DatabaseActionEntry action;
        action.actionTaskId = task;
        action.userId = user;
        action.photoId = photo;
        return database().updateAction(action);
    }

    // Sorted by value, not by order of storing, so the expected lists below are written in
    // alphabetical order. Both arguments go into the SQL as they are.
    std::vector<std::string> names(const std::string& table, const std::string& column)
    {
        return rows("SELECT " + column + " FROM " + table + " ORDER BY 1");
    }

    boost::uuids::uuid account_;
};

TEST_F(DatabaseMaintenanceTest, TaskCleanupsByState)
{
    // The second argument is the state and the third the type. Each type is different, 61, 71 and
    // 11, so that the surviving tasks can be told apart by that column alone.
    const boost::uuids::uuid finished = addTask(account_, 6, 61), deleted = addTask(account_, 7, 71),
                             running = addTask(account_, 1, 11);
    for (int i = 0; i < 3; ++i)
        for (const boost::uuids::uuid& task : {finished, deleted, running})
            addAction(task);

    // Three tasks with three actions each make nine. This call takes the three of the finished
    // task and leaves six, but keeps the task row itself.
    database().cleanupCompletedActions();
    EXPECT_EQ(count("Action WHERE actionTaskId = x'" + hex(finished) + "'"), 0);
    EXPECT_EQ(count("Action"), 6);
    EXPECT_EQ(count("ActionTask"), 3);

    // Here the task goes together with its actions. The finished task stays, now without actions,
    // so only the running one still has some.
    database().cleanupDeletedTasks();
    EXPECT_EQ(names("ActionTask", "type"), (std::vector<std::string>{"11", "61"}));
    EXPECT_EQ(rows("SELECT DISTINCT hex(actionTaskId) FROM Action"), std::vector<std::string>{hex(running)});
}

TEST_F(DatabaseMaintenanceTest, UnusedUsersAndPhotosGo)
{
    Database& db = database();
    // One user and one photo per kind of reference, and one of each with none.
    const boost::uuids::uuid search = addSearch(account_), task = addTask(account_);
    // Each name tells which reference holds the row, so a name missing from the result points at
    // the kind of reference that the cleanup overlooked.
    db.updateSearchResult({boost::none, search, addPhoto("by-result"), addUser("by-result"), ""});
    DatabaseRelationshipEntry relationship;
    relationship.accountId = account_;
    relationship.userId = addUser("by-relationship");
    db.updateRelationship(relationship);
    addAction(task, addUser("by-action"), addPhoto("by-action"));
    const boost::uuids::uuid list = db.updateUserPosts({boost::none, account_, addUser("by-list")});
    db.updateUserPost({boost::none, list, addPhoto("by-list-post")});
    db.updateAffectedPhoto({boost::none, account_, addPhoto("by-affected")});
    DatabaseSchedulingPostsEntry post;
    post.accountId = account_;
    DatabaseSchedulingPostTag tag;
    // The tag has a name but no user id. Saving the publication creates the user, and the tag is
    // then what keeps it.
    tag.user.name = "by-tag";
    db.saveSchedulingPostPublication({db.updateSchedulingPost(post), "/p.jpg", 1, 0}, {tag});
    addUser("unused");
    addUser("unused too");
    addPhoto("unused");

    db.cleanupUnusedUsers();
    db.cleanupUnusedPhotos();
    EXPECT_EQ(names("User", "name"),
              (std::vector<std::string>{"by-action", "by-list", "by-relationship", "by-result", "by-tag"}));
    EXPECT_EQ(names("Photo", "instagramCode"),
              (std::vector<std::string>{"by-action", "by-affected", "by-list-post", "by-result"}));
    // Each cleanup logs one line with its count, in the order of the calls: "unused" and "unused
    // too" make 2 users, and one photo makes 1.
    EXPECT_EQ(logLines(6, "Database"),
              (std::vector<std::string>{"2 unused records have been deleted from table User",
                                        "1 unused records have been deleted from table Photo"}));
}

TEST_F(DatabaseMaintenanceTest, MediaFilesStillReferredTo)
{
    Database& db = database();
    const boost::uuids::uuid search = addSearch(account_), task = addTask(account_);
    // The photo counts because a search result names it. The media row alone is not enough, as the
    // unreferred photo below shows.
    db.updateSearchResult({boost::none, search,
                           addPhoto("result", addMedia("/data/photos/0A/result-photo.jpg")), boost::none,
                           ""});
    const boost::uuids::uuid list = db.updateUserPosts({boost::none, account_, boost::none});
    db.updateUserPost({boost::none, list, addPhoto("listed", addMedia("/data/photos/0B/listed.jpg"))});
    // The file name has letters outside ASCII and must come back byte for byte.
    addAction(task, addUser("acted", addMedia("/data/users/0C/фото.jpeg")));
    // Referred to by nothing, or with no thumbnail: nothing to add.
    addPhoto("unreferred", addMedia("/data/photos/0D/unreferred.jpg"));
    addAction(task, addUser("bare"));
    DatabaseRelationshipEntry relationship;
    relationship.accountId = account_;
    // This thumbnail and the second publication below have the same file name in different
    // folders; they fall together into one entry, "same".
    relationship.userId = addUser("listed", addMedia("/data/users/0E/same.jpg"));
    db.updateRelationship(relationship);
    DatabaseSchedulingPostsEntry post;
    post.accountId = account_;
    const boost::uuids::uuid postId = db.updateSchedulingPost(post);
    // Publications hold the path as text, without a media row, and are counted directly. The drive
    // letter and the folders are dropped.
    db.updateSchedulingPostPublication({postId, "C:/data/photos/ab/1234.jpg", 1, 0});
    db.updateSchedulingPostPublication({postId, "/other/same.jpg", 2, 0});
    db.updateSchedulingPostPublication({postId, "/archive.tar.gz", 3, 0});

    // An id is the file name without its folder and its last extension:
    // "/data/photos/0A/result-photo.jpg" gives "result-photo", while "/archive.tar.gz" gives
    // "archive.tar". The copy into a std::set gives a fixed order to compare.
    const std::unordered_set<std::string> ids = db.enumerateMediaFiles();
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()),
              (std::set<std::string>{"result-photo", "listed", "фото", "same", "1234", "archive.tar"}));
}

TEST_F(DatabaseMaintenanceTest, MetadataVacuumInfoAndClose)
{
    Database& db = database();
    {
        const boost::shared_ptr<sqlite::Metadata> metadata = db.metadata();
        // set() takes the lock as an argument, so the connection must be locked first. The block
        // ends before the cleanup and the vacuum, releasing the lock and the metadata handle.
        sqlite::Connection::LockType lock(*metadata->owner());
        metadata->set(lock, "lastCleanup", std::int64_t(1700000000));
    }
    addUser("unused");
    db.cleanupUnusedUsers();
    db.vacuum();
    EXPECT_EQ(value("SELECT value FROM meta WHERE name = 'lastCleanup'"), "1700000000");
    EXPECT_EQ(value("PRAGMA integrity_check"), "ok");

    db.dumpInfo();
    // The Core's own line at start-up, then the summary.
    EXPECT_EQ(logLines(4, ""),
              (std::vector<std::string>{"Init IC Core, database: " + file(), "Database time: 0"}));
    // No check follows: the test fails here only if closing throws, or if the fixture cannot cope
    // with a database already closed.
    db.close();
}

TEST_F(DatabaseMaintenanceTest, DatabaseWithoutCoreLogsNothing)
{
    // The Core is closed first, and a Database is then opened directly on the same file, so there
    // is nobody to pass log lines to.
    closeCore();
    Database db(file());
    const std::size_t before = logLines().size();
    db.dumpInfo();
    db.cleanupUnusedUsers();
    DatabaseRelationshipEntry broken;
    // The relationship names a user without a row and no account. The call must return without
    // throwing and, like the others here, without a log line.
    broken.userId = details::genRandomUuid();
    db.updateRelationship(broken);
    EXPECT_EQ(logLines().size(), before);
}

} // namespace
} // namespace instagramcommunity
} // namespace velquor
