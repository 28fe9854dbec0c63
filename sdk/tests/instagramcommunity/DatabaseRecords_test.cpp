/*
 * Checks the store's writers and loaders against a freshly created database. Records are written,
 * loaded back and compared as text, with the expected copy adjusted where a loader leaves a field
 * out or fills one from another table. The cases of the round-trip test run in order on one
 * database, so some of them depend on which rows earlier cases left. The other tests give writers
 * references to missing rows, which must leave the tables unchanged, and give a loader a malformed
 * id, which must cost no more than that row.
 */
#include <velquor/instagramcommunity/db/Database.h>

#include <algorithm>
#include <functional>

#include "DatabaseTestSupport.h"
#include "db/details/RandomUuid.h"

namespace velquor
{
namespace instagramcommunity
{
namespace
{

using test::failureOf;
using test::text;

class DatabaseRecordsTest : public test::DatabaseTest
{
protected:
    // The base set-up comes first, and the store must be open before an account can be added to
    // it.
    void SetUp() override
    {
        test::DatabaseTest::SetUp();
        open();
        account_ = addAccount();
    }

    // Gives the records a valid owner where they need one. Being a row itself, it counts in
    // whatever loads all accounts.
    boost::uuids::uuid account_;
};

struct Case
{
    const char* name;
    // The lambdas capture the test's locals by reference, so they may run only while that test's
    // body is still active.
    std::function<void()> run;
};

TEST_F(DatabaseRecordsTest, RecordsRoundTrip)
{
    Database& db = database();
    // Holds characters of two, three and four UTF-8 bytes, so a conversion that handles just the
    // short ones would damage the text.
    const std::string utf8 = "Zoë 😀 — данные";

    const Case cases[] = {
        {"account with every text",
         [&]
         {
             DatabaseAccountEntry entry;
             entry.user = utf8;
             entry.password = "secret";
             entry.comment = "a\nb";
             entry.session = "session";
             entry.additional = "{}";
             entry.location = "55.75,37.61";
             entry.connection_settings = "{\"proxy\":\"socks5\"}";
             entry.enabled = 1;
             // The writer returns the id it stored the row under. It is put into the entry because
             // the comparison covers the id too.
             entry.id = db.updateAccount(entry);
             std::vector<std::string> loaded;
             for (const DatabaseAccountEntry& row : db.loadAccounts())
                 loaded.push_back(text(row));
             // The row is counted, not looked up by position, so the order of the load does not
             // matter here. The total of 2 is this account plus the one from the set-up.
             EXPECT_EQ(std::count(loaded.begin(), loaded.end(), text(entry)), 1);
             EXPECT_EQ(loaded.size(), 2u);
         }},
        {"account row written before enabled existed",
         [&]
         {
             // Naming just id and user leaves the remaining columns at what the table gives them,
             // as in a row from an older file. The entry loaded from it has to equal a default one
             // with those two fields set.
             exec("DELETE FROM Account WHERE user = 'legacy';"
                  "INSERT INTO Account (id, user) VALUES (x'000102030405060708090A0B0C0D0E0F', 'legacy')");
             DatabaseAccountEntry expected;
             // The bytes 0 to 15, the same as the blob literal in the insert above.
             expected.id = boost::uuids::uuid{{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}};
             expected.user = "legacy";
             bool found = false;
             for (const DatabaseAccountEntry& entry : db.loadAccounts())
                 if (entry.user == "legacy")
                 {
                     found = true;
                     EXPECT_EQ(text(entry), text(expected));
                 }
             EXPECT_TRUE(found);
             // Removed again so that later cases do not find an account with an id and name fixed
             // by this one.
             exec("DELETE FROM Account WHERE user = 'legacy'");
         }},
        {"search with and without account",
         [&]
         {
             DatabaseSearchEntry owned;
             owned.type = 2;
             owned.title = utf8;
             owned.description = "d";
             owned.json = "{\"tag\":\"cats\"}";
             owned.state = "{\"cursor\":\"x\"}";
             // Above 2147483647, the largest signed 32-bit value, so a timestamp narrowed on its
             // way through would not come back equal.
             owned.timestamp = 4102444800; // 2100
             owned.accountId = account_;
             owned.flag = 3;
             owned.additionalParams = "p";
             owned.maxResultsCount = 500;
             owned.id = db.updateSearch(owned);
             DatabaseSearchEntry global;
             // A negative time must survive as well, and no account is set, which has to be
             // accepted for a search.
             global.timestamp = -5;
             global.id = db.updateSearch(global);
             // The search written second is expected first, in order of timestamp: -5 before
             // 4102444800. The whole table is compared, so a search added by an earlier case would
             // break this.
             EXPECT_EQ(text(db.loadSearches()), text(global) + "\n" + text(owned) + "\n");
         }},
        {"action tasks with absent and present counts",
         [&]
         {
             DatabaseActionTaskEntry absent;
             absent.type = 2101;
             absent.state = 1;
             absent.settings = "{}";
             absent.attributes = "{\"a\":\"_BASE64_eA==\"}";
             absent.id = db.updateActionTask(absent, false);
             DatabaseActionTaskEntry counted = absent;
             counted.accountId = account_;
             counted.totalActionsCount = 10;
             // Zero is a present count and must not come back as absent, unlike the counts the
             // first task leaves unset.
             counted.completedActionsCount = 0;
             counted.failedActionsCount = 2;
             counted.skippedActionsCount = 1;
             counted.timestamp = 1700000000;
             // Forcing inserts under the record's own id.
             const boost::uuids::uuid forced = details::genRandomUuid();
             counted.id = forced;
             EXPECT_EQ(db.updateActionTask(counted, true), forced);
             // The row exists by now under the forced id, so this write must not add another: the
             // expected list below has two tasks, not three.
             counted.id = db.updateActionTask(counted, false);
             std::vector<std::string> loaded;
             for (const DatabaseActionTaskEntry& entry : db.loadActionTasks())
                 loaded.push_back(text(entry));
             // Both sides are sorted because the ids are random and the load order is not what is
             // being checked. The list is complete, so cases that add tasks of their own have to
             // come after this one.
             std::sort(loaded.begin(), loaded.end());
             std::vector<std::string> expected{text(absent), text(counted)};
             std::sort(expected.begin(), expected.end());
             EXPECT_EQ(loaded, expected);
         }},
        {"action loads its task's type but not the task id",
         [&]
         {
             const boost::uuids::uuid task = addTask(account_, 1, 1201);
             DatabaseActionEntry entry;
             entry.json = utf8;
             entry.status = 3;
             entry.timestamp = 1700000001;
             entry.actionTaskId = task;
             // The user and photo have to exist first, since the action refers to them by id.
             entry.userId = addUser("acted");
             entry.photoId = addPhoto("ACTED");
             entry.id = db.updateAction(entry);
             DatabaseActionEntry expected = entry;
             // The caller already names the task, so the loader leaves its id out and supplies the
             // task's type instead, 1201 as given to addTask above.
             expected.actionTaskId = boost::none;
             expected.actionTaskType = 1201;
             EXPECT_EQ(text(db.loadActionsForActionTask(task)), text(expected) + "\n");
         }},
        {"user with absent counts, false flags and a thumbnail",
         [&]
         {
             DatabaseUserEntry user;
             user.name = utf8;
             user.instagramId = "123";
             user.followsCount = 0;
             user.followedByMe = 1;
             user.requestedByMe = 1;
             user.followsMe = 1;
             user.isPrivate = 1;
             // The entry stores just the id of the media row. Its path is expected back from the
             // load although it was never set on the user.
             user.downloadedThumbnailId = addMedia("/data/users/0A/face.jpg");
             user.likedByMe = false;
             user.commentedByMe = true;
             user.additionalParams = "{\"x\":1}";
             user.bio = "bio\n" + utf8;
             user.fullName = "Full Name";
             user.id = db.updateUser(user);
             // Users are loaded through the actions of a task, so without this action the user
             // would not be found.
             DatabaseActionEntry action;
             action.actionTaskId = addTask(account_);
             action.userId = user.id;
             db.updateAction(action);
             DatabaseUserEntry expected = user;
             expected.downloadedThumbnailPath = "/data/users/0A/face.jpg";
             EXPECT_EQ(text(db.loadUsersForActoionTask(*action.actionTaskId)), text(expected) + "\n");
         }},
        {"photo comes back without its media id",
         [&]
         {
             DatabasePhotoEntry photo;
             photo.instagramId = "111_222";
             photo.instagramCode = "CODE";
             photo.thumbnailUrl = "https://t";
             photo.mediaUrl = "https://m";
             photo.isVideo = 1;
             photo.title = utf8;
             photo.userName = "owner";
             photo.userId = "222";
             photo.locationId = "77";
             photo.locationName = "Place";
             photo.timestamp = 4102444800;
             photo.likesCount = 5;
             photo.likedByMe = 1;
             photo.commentsCount = 6;
             photo.commentedByMe = 1;
             photo.downloadedThumbnailId = addMedia("/data/photos/01/thumb.jpg");
             photo.downloadedMediaId = addMedia("/data/photos/02/media.jpg");
             // Set on purpose to show that the writer does not store it: the expected copy has it
             // cleared.
             photo.downloadedMediaPath = "carried only";
             photo.additionalParams = "{}";
             photo.id = db.updatePhoto(photo);
             // Links the photo to the account, which is what the loader used here goes by.
             DatabaseAffectedPhotoEntry affected;
             affected.accountId = account_;
             affected.photoId = *photo.id;
             db.updateAffectedPhoto(affected);
             DatabasePhotoEntry expected = photo;
             // The media id is stored but not returned, whereas the thumbnail comes back with both
             // its id and its path.
             expected.downloadedMediaId = boost::none;
             expected.downloadedMediaPath.clear();
             expected.downloadedThumbnailPath = "/data/photos/01/thumb.jpg";
             EXPECT_EQ(text(db.loadAffectedPhotosForAccount(account_)), text(expected) + "\n");
         }},
        {"scheduled posts with and without a place",
         [&]
         {
             DatabaseSchedulingPostsEntry placed;
             placed.accountId = account_;
             placed.type = 1;
             placed.postingTime = 2208988800; // 2040, past 32 bits
             placed.tryPostingTill = 2208992400;
             placed.tryCommentingDuration = 3600;
             placed.caption = utf8;
             placed.linkInBio = "https://link";
             placed.locationName = "Café";
             placed.facebookPlaceId = "123456";
             // Fractional degrees, one of them negative, show that the coordinates are kept as
             // floating point and with their sign.
             placed.locationLat = 55.755826;
             placed.locationLng = -37.6173;
             placed.status = 2;
             placed.errorCategoryName = "velquor.ic.make_post";
             placed.postingErrorVal = 4;
             placed.instagramLink = "https://www.instagram.com/p/X/";
             placed.id = db.updateSchedulingPost(placed);
             // Leaves the place, caption and durations unset, to be told apart from values of zero
             // or empty text.
             DatabaseSchedulingPostsEntry bare;
             bare.accountId = account_;
             bare.type = 2;
             bare.postingTime = 100;
             bare.id = db.updateSchedulingPost(bare);
             // The bare post was written last but is expected first, as its posting time of 100 is
             // the earlier one.
             EXPECT_EQ(text(db.loadPostsForScheduling(account_)), text(bare) + "\n" + text(placed) + "\n");
             // Asks the database itself, since a loader could turn a stored zero or empty text
             // into an absent field and hide the difference. Two NULL columns give "null" twice,
             // joined.
             EXPECT_EQ(
                 value("SELECT typeof(locationLat) || typeof(tryCommentingDuration) FROM SchedulingPosts "
                       "WHERE postingTime = 100"),
                 "nullnull");
         }},
        {"post scheduler with an absent field",
         [&]
         {
             DatabasePostSchedulersEntry entry;
             entry.state = 1;
             // Set to zero while other fields stay absent, so the two must not be confused. The
             // entry is stored under the account id passed beside it.
             entry.behaviorAfterError = 0;
             db.updatePostScheduler(account_, entry);
             EXPECT_EQ(text(db.loadPostScheduler(account_)), text(entry));
         }},
        {"relationship keeps what its load reads",
         [&]
         {
             DatabaseRelationshipEntry entry;
             entry.timestamp = 4102444800;
             entry.username = utf8;
             entry.instagramId = "555";
             entry.relationshipType = DatabaseRelationshipType::BlackList;
             entry.userId = addUser("listed");
             entry.accountId = account_;
             db.updateRelationship(entry);
             DatabaseRelationshipEntry expected = entry;
             // The loader returns neither the name nor the account, which the caller supplied, so
             // the expected copy drops both. The user id and the instagram id do come back.
             expected.username.clear();
             expected.accountId = boost::none;
             EXPECT_EQ(text(db.loadRelationships(account_, DatabaseRelationshipType::BlackList)),
                       text(expected) + "\n");
         }},
        {"additional file",
         [&]
         {
             DatabaseAdditionalFilesEntry entry{"model.bin", "/data/classification/model.bin", 7};
             // The file is looked up by its name, the first field of the entry, given here as a
             // list of one.
             db.updateAdditionalFile(entry);
             EXPECT_EQ(text(db.loadAdditionalFiles({"model.bin"})), text(entry) + "\n");
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // An error thrown by a case becomes text and fails just this check, so the cases after it
        // still run.
        EXPECT_EQ(failureOf(c.run), "no failure");
    }
}

TEST_F(DatabaseRecordsTest, WritesNamingMissingRowsWriteNothing)
{
    Database& db = database();
    // A fresh random id that was never inserted anywhere, so a reference to it cannot be
    // satisfied.
    const boost::uuids::uuid missing = details::genRandomUuid();
    // The search, user and post do exist. They fill the other references of a case, so that the
    // missing one is what makes the write fail.
    const boost::uuids::uuid search = addSearch(account_);
    const boost::uuids::uuid user = addUser("present");
    DatabaseSchedulingPostsEntry post;
    post.accountId = account_;
    const boost::uuids::uuid postId = db.updateSchedulingPost(post);

    struct WriteCase
    {
        // Names both the trace and the table whose rows are counted, so it must be the table's
        // real name.
        const char* table;
        std::function<void()> write;
    };
    const WriteCase cases[] = {
        {"Search",
         [&]
         {
             DatabaseSearchEntry e;
             e.accountId = missing;
             db.updateSearch(e);
         }},
        {"ActionTask",
         [&]
         {
             DatabaseActionTaskEntry e;
             e.accountId = missing;
             db.updateActionTask(e, false);
         }},
        {"Action",
         [&]
         {
             DatabaseActionEntry e;
             e.actionTaskId = missing;
             db.updateAction(e);
         }},
        {"SearchResult",
         [&]
         {
             DatabaseSearchResultEntry e;
             e.searchId = search;
             // The user and the photo of a result are separate references, so each gets its own
             // case with the search valid in both.
             e.userId = missing;
             db.updateSearchResult(e);
         }},
        {"SearchResult",
         [&]
         {
             DatabaseSearchResultEntry e;
             e.searchId = search;
             e.photoId = missing;
             db.updateSearchResult(e);
         }},
        {"Photo",
         [&]
         {
             DatabasePhotoEntry e;
             e.downloadedMediaId = missing;
             db.updatePhoto(e);
         }},
        {"User",
         [&]
         {
             DatabaseUserEntry e;
             e.downloadedThumbnailId = missing;
             db.updateUser(e);
         }},
        {"UserPosts",
         [&]
         {
             DatabaseUserPostsEntry e;
             e.accountId = account_;
             e.userId = missing;
             db.updateUserPosts(e);
         }},
        {"UserPost",
         [&]
         {
             DatabaseUserPostEntry e;
             e.postsId = missing;
             e.photoId = missing;
             db.updateUserPost(e);
         }},
        {"UserPostsForAccount",
         [&]
         {
             DatabaseUserPostsForAccountEntry e;
             e.accountId = account_;
             e.postsId = missing;
             db.updateUserPostsForAccount(e);
         }},
        {"SchedulingPosts",
         [&]
         {
             DatabaseSchedulingPostsEntry e;
             e.accountId = missing;
             db.updateSchedulingPost(e);
         }},
        {"SchedulingPostsPublications",
         [&] {
             db.updateSchedulingPostPublication({missing, "/p.jpg", 1, 0});
         }},
        {"SchedulingPostsComments",
         [&] {
             db.updateSchedulingPostComment({missing, "c", 1});
         }},
        {"SchedulingPostsTagUsers",
         [&] {
             // The post is the real one made above; the last field, the user id, is the missing
             // reference.
             db.updateSchedulingPostTagUser({postId, 1, 1, 0, 0, missing});
         }},
        {"PostSchedulers", [&] { db.updatePostScheduler(missing, DatabasePostSchedulersEntry()); }},
        {"RelationshipAttributes", [&] { db.updateRelationshipAttributes(missing, 1, "{}"); }},
        {"AffectedPhotoForAccount",
         [&] {
             db.updateAffectedPhoto({boost::none, account_, missing});
         }},
        {"RelationshipUsers",
         [&]
         {
             // Here the user exists and the account does not. The writer is expected to log the
             // constraint error and return normally.
             DatabaseRelationshipEntry e;
             e.accountId = missing;
             e.userId = user;
             db.updateRelationship(e);
             // Reached only if the writer returned. Had it thrown, failureOf would report the
             // constraint error instead of this text, so the case can tell the two apart.
             throw std::runtime_error("logged, not thrown");
         }},
    };
    for (const WriteCase& c : cases)
    {
        SCOPED_TRACE(c.table);
        // Some tables already hold rows from the set-up above, so the count is compared with
        // itself and not with zero.
        const long long before = count(c.table);
        // 19 is SQLite's constraint error. It has to reach the caller for all tables here but
        // RelationshipUsers.
        EXPECT_EQ(failureOf(c.write),
                  std::string(c.table) == "RelationshipUsers" ? "logged, not thrown" : "sqlite_error 19");
        EXPECT_EQ(count(c.table), before);
    }
    // The two writers that log their failures did so, without row contents.
    const std::vector<std::string> logged = logLines(3, "Database");
    // The cases that throw are checked above, so a logged failure does not imply a swallowed one.
    // "present" is the name of the user created at the start, and finding it in a line would mean
    // that row data had leaked into the log.
    ASSERT_EQ(logged.size(), 2u);
    for (const std::string& line : logged)
        EXPECT_EQ(line.find("present"), std::string::npos) << line;
}

TEST_F(DatabaseRecordsTest, IdOfAnotherSizeCostsTheLoadOnlyItsRow)
{
    // Counted first, so that the check does not depend on how many accounts the set-up makes.
    const std::size_t before = database().loadAccounts().size();
    // Two bytes instead of the 16 of a uuid. The table accepts them, so the mismatch is first
    // noticed when the row is read.
    exec("INSERT INTO Account (id, user) VALUES (x'0102', 'short')");
    // A valid row added after the bad one, to show that the load carries on past it.
    exec("INSERT INTO Account (id, user) VALUES (randomblob(16), 'whole')");
    std::vector<DatabaseAccountEntry> loaded;
    EXPECT_EQ(failureOf([&] { loaded = database().loadAccounts(); }), "no failure");
    // Two rows were added and one is expected to load. With one account from the set-up that makes
    // 2 out of 3.
    ASSERT_EQ(loaded.size(), before + 1);
    EXPECT_TRUE(
        std::any_of(loaded.begin(), loaded.end(), [](const auto& row) { return row.user == "whole"; }));
    // The skipped row is reported exactly once, with its id in hex, its table and the reason,
    // since the caller gets no error that would tell of it.
    EXPECT_EQ(
        logLines(2, "Database"),
        std::vector<std::string>{"Unreadable row X'0102' of Account skipped: sqlite: invalid object size"});
}

} // namespace
} // namespace instagramcommunity
} // namespace velquor
