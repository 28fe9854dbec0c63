/*
 * Checks what goes and what stays when accounts, searches, tasks and their children are removed,
 * and what an update does when its id is unknown or already taken. The fixture opens a fresh
 * database and can fill one row or more into each table tied to an account. Tests then compare
 * states before and after, by row counts, a full dump or plain SQL. failureOf turns an exception
 * into text; 19 is SQLite's code for a broken constraint, and "no failure" means that the call
 * returned.
 */
#include <velquor/instagramcommunity/db/Database.h>

#include <functional>
#include <map>

#include "DatabaseTestSupport.h"
#include "db/details/RandomUuid.h"

namespace velquor
{
namespace instagramcommunity
{
namespace
{

using test::failureOf;
using test::hex;
using test::text;

// The tables that hold rows of an account, its searches, tasks and posts.
const char* const accountTables[] = {
    "UserPostsForAccount",
    "UserPosts",
    "UserPost",
    "Account",
    "ActionTask",
    "Action",
    "Search",
    "SearchResult",
    "RelationshipUsers",
    "RelationshipAttributes",
    "EventLog",
    "AffectedPhotoForAccount",
    "PostSchedulers",
    "SchedulingPosts",
    "SchedulingPostsPublications",
    "SchedulingPostsComments",
    "SchedulingPostsTagUsers",
};

// The table list, populate and counts belong together. A table added to accountTables needs a row
// in populate as well, or the removal test stops at its check that each table has grown.
class DatabaseAccountsTest : public test::DatabaseTest
{
protected:
    void SetUp() override
    {
        // The base set-up comes first, then open(); the tests reach database() only after both.
        test::DatabaseTest::SetUp();
        open();
    }

    // One row of the account in every table that hangs on it, plus a list of
    // a user's posts that never got its link.
    void populate(const boost::uuids::uuid& account)
    {
        // Rows are written parents first: media, then the photo that names it, then the lists,
        // results and actions that name the photo. The ids returned by earlier calls feed the
        // later ones.
        Database& db = database();
        const boost::uuids::uuid user = addUser("user");
        const boost::uuids::uuid photo = addPhoto("PHOTO", addMedia("/data/photos/00/thumb.jpg"));

        DatabaseUserPostsEntry list;
        list.accountId = account;
        list.userId = user;
        const boost::uuids::uuid linked = db.updateUserPosts(list);
        db.updateUserPostsForAccount({boost::none, account, linked});
        db.updateUserPost({boost::none, linked, photo});
        // The same entry, still without an id, makes a second list. It has the account's id but no
        // row in UserPostsForAccount, so a removal that follows only those links would leave it
        // and its post behind.
        const boost::uuids::uuid unlinked = db.updateUserPosts(list);
        db.updateUserPost({boost::none, unlinked, photo});

        const boost::uuids::uuid search = addSearch(account);
        db.updateSearchResult({boost::none, search, photo, user, "{}"});

        DatabaseActionEntry action;
        action.actionTaskId = addTask(account);
        action.userId = user;
        action.photoId = photo;
        db.updateAction(action);

        DatabaseRelationshipEntry relationship;
        relationship.accountId = account;
        relationship.userId = user;
        relationship.username = "user";
        db.updateRelationship(relationship);
        db.updateRelationshipAttributes(account, 1, "{}");
        exec("INSERT INTO EventLog (label, timestamp, accountId, partyId) VALUES (1, 2, x'" + hex(account) +
             "', 'party')");
        db.updateAffectedPhoto({boost::none, account, photo});
        db.updatePostScheduler(account, {1, 0, 1});

        DatabaseSchedulingPostsEntry post;
        post.accountId = account;
        // This call and the publication below fill the four SchedulingPosts tables between them:
        // the post, its comment, one publication and one tagged user.
        const boost::uuids::uuid postId = db.saveSchedulingPost(post, {"first comment"});
        DatabaseSchedulingPostTag tag;
        tag.user.id = user;
        tag.user.name = "user";
        db.saveSchedulingPostPublication({postId, "/data/photos/00/post.jpg", 1, 0}, {tag});
    }

    // The shared tables are counted too, so comparing two of these maps shows both rows that
    // stayed wrongly and rows that went wrongly.
    std::map<std::string, long long> counts()
    {
        std::map<std::string, long long> all;
        for (const char* table : accountTables)
            all[table] = count(table);
        for (const char* table : {"User", "Photo", "DownloadedMedia"})
            all[table] = count(table);
        return all;
    }
};

TEST_F(DatabaseAccountsTest, RemoveAccountTakesEveryRowOfItAndNothingElse)
{
    // The kept account is filled first and its counts become the expected state. Removing the
    // second account must lead back to exactly these numbers in the account tables.
    const boost::uuids::uuid kept = addAccount("kept");
    populate(kept);
    std::map<std::string, long long> expected = counts();

    const boost::uuids::uuid removed = addAccount("removed");
    populate(removed);
    // Without this growth the final comparison would hold for a table even if the removal never
    // touched it.
    for (const char* table : accountTables)
        ASSERT_GT(count(table), expected[table]) << table;
    // Users, posts and media are shared: they stay for the cleanups.
    for (const char* table : {"User", "Photo", "DownloadedMedia"})
        expected[table] = count(table);

    database().removeAccount(removed);

    EXPECT_EQ(counts(), expected);
    // Asked by account id, this also finds the list that has no link.
    EXPECT_EQ(value("SELECT count(*) FROM UserPosts WHERE accountId = x'" + hex(removed) + "'"), "0");
    EXPECT_EQ(rows("PRAGMA foreign_key_check"), std::vector<std::string>());
    EXPECT_EQ(value("PRAGMA integrity_check"), "ok");
}

TEST_F(DatabaseAccountsTest, RemoveAccountFailingLateLeavesEveryTableAsBefore)
{
    const boost::uuids::uuid account = addAccount();
    populate(account);
    // RAISE(ABORT) undoes just the statement that fired the trigger and reports a constraint
    // error, hence code 19. Deletes made earlier in the same removal would stay unless a
    // transaction around the whole of it is rolled back, which is what the equal dumps show.
    exec("CREATE TRIGGER refuse BEFORE DELETE ON PostSchedulers BEGIN SELECT RAISE(ABORT, 'refused'); END");
    const std::string before = dump();

    EXPECT_EQ(failureOf([&] { database().removeAccount(account); }), "sqlite_error 19");
    EXPECT_EQ(dump(), before);

    // With the trigger gone the same call succeeds, so the failed one left no open transaction in
    // the way.
    exec("DROP TRIGGER refuse");
    database().removeAccount(account);
    EXPECT_EQ(count("Account"), 0);
}

TEST_F(DatabaseAccountsTest, RemovalsOfUnknownIdsSucceed)
{
    Database& db = database();
    // An id without a row is not an error for these removals: they return normally and change
    // nothing, so a caller cannot learn from them whether the row existed.
    const boost::uuids::uuid unknown = details::genRandomUuid();
    const std::string before = dump();
    EXPECT_EQ(failureOf([&] { db.removeAccount(unknown); }), "no failure");
    EXPECT_EQ(failureOf([&] { db.removeSearch(unknown); }), "no failure");
    EXPECT_EQ(failureOf([&] { db.removeActionTask(unknown); }), "no failure");
    EXPECT_EQ(dump(), before);
}

TEST_F(DatabaseAccountsTest, SearchAndTaskGoWithTheirChildren)
{
    Database& db = database();
    const boost::uuids::uuid account = addAccount();
    // Searches and tasks come in pairs, each with a child. One of each pair is removed, and the
    // other shows that children are picked by their parent's id, not cleared as a whole.
    const boost::uuids::uuid search = addSearch(account), otherSearch = addSearch(account);
    const boost::uuids::uuid user = addUser("u");
    db.updateSearchResult({boost::none, search, boost::none, user, ""});
    db.updateSearchResult({boost::none, otherSearch, boost::none, user, ""});
    const boost::uuids::uuid task = addTask(account), otherTask = addTask(account);
    DatabaseActionEntry action;
    action.actionTaskId = task;
    db.updateAction(action);
    action.actionTaskId = otherTask;
    const boost::uuids::uuid otherAction = db.updateAction(action);

    db.removeSearch(search);
    db.removeActionTask(task);
    EXPECT_EQ(rows("SELECT hex(searchId) FROM SearchResult"), std::vector<std::string>{hex(otherSearch)});
    EXPECT_EQ(rows("SELECT hex(id) FROM Search"), std::vector<std::string>{hex(otherSearch)});
    EXPECT_EQ(rows("SELECT hex(id) FROM Action"), std::vector<std::string>{hex(otherAction)});
    EXPECT_EQ(rows("SELECT hex(id) FROM ActionTask"), std::vector<std::string>{hex(otherTask)});

    db.removeAction(otherAction);
    EXPECT_EQ(count("Action"), 0);
}

TEST_F(DatabaseAccountsTest, UpdateOfAnIdWithoutRowWritesNothing)
{
    Database& db = database();
    const boost::uuids::uuid unknown = details::genRandomUuid();
    struct UpdateCase
    {
        const char* table;
        // The entry types differ, so each case wraps its own call; what they share is the returned
        // id.
        std::function<boost::uuids::uuid()> update;
    };
    const UpdateCase cases[] = {
        {"Account",
         [&]
         {
             DatabaseAccountEntry e;
             e.id = unknown;
             return db.updateAccount(e);
         }},
        {"Search",
         [&]
         {
             DatabaseSearchEntry e;
             e.id = unknown;
             return db.updateSearch(e);
         }},
        {"ActionTask",
         [&]
         {
             DatabaseActionTaskEntry e;
             e.id = unknown;
             // false asks for the normal path, where a given id means an update. With true the
             // entry is inserted under its id, as the next test shows.
             return db.updateActionTask(e, false);
         }},
        {"Action",
         [&]
         {
             DatabaseActionEntry e;
             e.id = unknown;
             return db.updateAction(e);
         }},
        {"User",
         [&]
         {
             DatabaseUserEntry e;
             e.id = unknown;
             return db.updateUser(e);
         }},
        {"Photo",
         [&]
         {
             DatabasePhotoEntry e;
             e.id = unknown;
             return db.updatePhoto(e);
         }},
        {"DownloadedMedia",
         [&] {
             return db.updateDownloadedMedia({unknown, "/x"});
         }},
        {"UserPosts",
         [&] {
             return db.updateUserPosts({unknown, boost::none, boost::none});
         }},
        {"SchedulingPosts",
         [&]
         {
             DatabaseSchedulingPostsEntry e;
             e.id = unknown;
             return db.updateSchedulingPost(e);
         }},
    };
    // An entry with an id is taken as an update and never turns into an insert. The call still
    // returns the id it was given, so the return value does not tell that no row matched; the
    // empty table does.
    for (const UpdateCase& c : cases)
    {
        SCOPED_TRACE(c.table);
        EXPECT_EQ(c.update(), unknown);
        EXPECT_EQ(count(c.table), 0);
    }
}

TEST_F(DatabaseAccountsTest, ForcedInsertOfAnExistingTaskIsRefused)
{
    const boost::uuids::uuid account = addAccount();
    DatabaseActionTaskEntry entry;
    entry.accountId = account;
    entry.settings = "first";
    // The entry has no id yet, so this call inserts and the drawn id is kept for the clash below.
    entry.id = database().updateActionTask(entry, false);
    entry.settings = "second";
    // A forced insert under an id already in the table breaks the key's uniqueness; the stored
    // settings stay "first" instead of being replaced.
    EXPECT_EQ(failureOf([&] { database().updateActionTask(entry, true); }), "sqlite_error 19");
    EXPECT_EQ(rows("SELECT settings FROM ActionTask"), std::vector<std::string>{"first"});

    // Without an id the forced insert draws one, just as the normal path does.
    entry.id = boost::none;
    const boost::uuids::uuid drawn = database().updateActionTask(entry, true);
    EXPECT_EQ(value("SELECT settings FROM ActionTask WHERE id = x'" + hex(drawn) + "'"), "second");
}

TEST_F(DatabaseAccountsTest, ActionsOfAMissingTaskHaveNoTaskType)
{
    const boost::uuids::uuid orphanTask = details::genRandomUuid();
    // The row goes in by plain SQL, because it names a task that does not exist.
    exec("INSERT INTO Action (id, json, actionTaskId) VALUES (x'" + hex(details::genRandomUuid()) +
         "', 'j', x'" + hex(orphanTask) + "')");
    // The action is still found by the task id in its row, but the task fields of the loaded entry
    // stay empty, the id included, since no task row answers for them.
    const std::vector<DatabaseActionEntry> loaded = database().loadActionsForActionTask(orphanTask);
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0].json, "j");
    EXPECT_FALSE(loaded[0].actionTaskType);
    EXPECT_FALSE(loaded[0].actionTaskId);
    EXPECT_TRUE(database().loadActionsForActionTask(details::genRandomUuid()).empty());
}

TEST_F(DatabaseAccountsTest, SearchResultIdsAndParameters)
{
    Database& db = database();
    const boost::uuids::uuid search = addSearch(addAccount());
    const long long first = db.updateSearchResult({boost::none, search, boost::none, boost::none, "a"});
    const long long second = db.updateSearchResult({boost::none, search, boost::none, boost::none, "b"});
    // Result ids are numbers that grow in the order of storing, unlike the random UUIDs of most
    // other tables here.
    EXPECT_LT(first, second);

    // A negative id is refused with the database's own error. Zero is let through and matches no
    // row, which the query below confirms: neither "a" nor "changed" has become "x".
    EXPECT_EQ(failureOf([&] { db.updateSearchResult(-1, "x"); }), "database: invalid id");
    EXPECT_EQ(failureOf([&] { db.updateSearchResult(0, "x"); }), "no failure");
    db.updateSearchResult(second, "changed");
    EXPECT_EQ(rows("SELECT id || ':' || additionalParams FROM SearchResult ORDER BY id"),
              (std::vector<std::string>{std::to_string(first) + ":a", std::to_string(second) + ":changed"}));

    // Given an existing id, the full entry replaces that row and the same id comes back; the last
    // check finds "moved" where "a" was.
    EXPECT_EQ(db.updateSearchResult({first, search, boost::none, boost::none, "moved"}), first);
    db.removeSearchResult(second);
    EXPECT_EQ(rows("SELECT additionalParams FROM SearchResult"), std::vector<std::string>{"moved"});
}

TEST_F(DatabaseAccountsTest, AdditionalFilesByName)
{
    Database& db = database();
    EXPECT_TRUE(db.loadAdditionalFiles({}).empty());
    db.updateAdditionalFile({"model", "/old", 1});
    db.updateAdditionalFile({"model", "/new", 2});
    db.updateAdditionalFile({"other", "/other", 3});
    // The name is the key: three writes leave two rows, because the second "model" replaces the
    // first.
    EXPECT_EQ(count("AdditionalFiles"), 2);

    const DatabaseAdditionalFilesEntry model{"model", "/new", 2};
    // The answer follows the requested names one by one: an unknown name is skipped, and a name
    // asked for twice is returned twice.
    EXPECT_EQ(text(db.loadAdditionalFiles({"model", "missing", "model"})),
              text(model) + "\n" + text(model) + "\n");
}

} // namespace
} // namespace instagramcommunity
} // namespace velquor
