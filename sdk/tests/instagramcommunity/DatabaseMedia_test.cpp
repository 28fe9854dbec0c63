/*
 * Checks users, photos and the media rows they point to: how they load for a search, a task or a
 * list of posts, and which rows go or block a removal. The fixture provides one account, and the
 * tests hang searches and lists on it. Two themes run through the file: loaders fill extra fields
 * such as the thumbnail path and the result's parameters from joined rows, and a refused removal
 * must leave the database as it was.
 */
#include <velquor/instagramcommunity/db/Database.h>

#include <boost/uuid/uuid_io.hpp>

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

// Parameters are appended after a colon only if present, so "ann:r1" is a user loaded through a
// search result and "bob" one without parameters. The list is sorted, because the tests do not
// rely on the order of users.
std::vector<std::string> names(const std::vector<DatabaseUserEntry>& users)
{
    std::vector<std::string> all;
    for (const DatabaseUserEntry& user : users)
        all.push_back(user.name +
                      (user.resultAdditionalParams.empty() ? "" : ":" + user.resultAdditionalParams));
    std::sort(all.begin(), all.end());
    return all;
}

// Unlike names(), this keeps the order of loading, which the search test checks; a test that does
// not care sorts the result itself.
std::vector<std::string> codes(const std::vector<DatabasePhotoEntry>& photos)
{
    std::vector<std::string> all;
    for (const DatabasePhotoEntry& photo : photos)
        all.push_back(photo.instagramCode +
                      (photo.resultAdditionalParams.empty() ? "" : ":" + photo.resultAdditionalParams));
    return all;
}

class DatabaseMediaTest : public test::DatabaseTest
{
protected:
    void SetUp() override
    {
        test::DatabaseTest::SetUp();
        open();
        account_ = addAccount();
    }

    boost::uuids::uuid account_;
};

TEST_F(DatabaseMediaTest, UserThumbnailPathComesFromItsMediaRow)
{
    const boost::uuids::uuid with = addUser("with", addMedia("/data/users/1F/with.jpg"));
    const boost::uuids::uuid without = addUser("without");
    DatabaseRelationshipEntry entry;
    // One entry is reused with another user each time. It sets no type, and the load below finds
    // both rows as FollowedUsers.
    entry.accountId = account_;
    for (const boost::uuids::uuid& user : {with, without})
    {
        entry.userId = user;
        database().updateRelationship(entry);
    }
    std::vector<std::string> paths;
    // The user without a thumbnail must still be in the list, with an empty path; a join that
    // demands a media row would drop it.
    for (const DatabaseUserEntry& user :
         database().loadRelationshipUsers(account_, DatabaseRelationshipType::FollowedUsers))
        paths.push_back(user.name + "=" + user.downloadedThumbnailPath);
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<std::string>{"with=/data/users/1F/with.jpg", "without="}));
}

TEST_F(DatabaseMediaTest, PhotoNeedsItsMediaRowAndLosesItsIdOnTheWayBack)
{
    Database& db = database();
    const boost::uuids::uuid media = details::genRandomUuid();
    DatabasePhotoEntry photo;
    photo.instagramCode = "C";
    photo.downloadedMediaId = media;
    // The media id names no row, so the foreign key refuses the photo and nothing is stored.
    EXPECT_EQ(failureOf([&] { db.updatePhoto(photo); }), "sqlite_error 19");
    EXPECT_EQ(count("Photo"), 0);

    // The same photo goes through once its media row exists, which shows that the missing row was
    // the only obstacle.
    photo.downloadedMediaId = db.updateDownloadedMedia({boost::none, "/data/photos/00/m.mp4"});
    photo.id = db.updatePhoto(photo);
    db.updateAffectedPhoto({boost::none, account_, *photo.id});
    // A second mark of the same pair adds nothing.
    db.updateAffectedPhoto({boost::none, account_, *photo.id});
    EXPECT_EQ(count("AffectedPhotoForAccount"), 1);

    const std::vector<DatabasePhotoEntry> loaded = db.loadAffectedPhotosForAccount(account_);
    ASSERT_EQ(loaded.size(), 1u);
    // The loader leaves this field empty although the row has a value. Saving the loaded entry as
    // it is therefore writes NULL over the link, so code that loads, changes and saves a photo has
    // to set the media id again.
    EXPECT_FALSE(loaded[0].downloadedMediaId);
    db.updatePhoto(loaded[0]);
    EXPECT_EQ(value("SELECT typeof(downloadedMediaId) FROM Photo"), "null");
}

TEST_F(DatabaseMediaTest, LoadsBySearchTaskAndList)
{
    Database& db = database();
    const boost::uuids::uuid search = addSearch(account_);
    const boost::uuids::uuid ann = addUser("ann"), bob = addUser("bob");
    const boost::uuids::uuid p1 = addPhoto("P1"), p2 = addPhoto("P2"), p3 = addPhoto("P3");
    // Stored out of code order: the search's posts keep the order of storing.
    db.updateSearchResult({boost::none, search, p3, boost::none, "third"});
    db.updateSearchResult({boost::none, search, p1, boost::none, "first"});
    // One user appears in two results of the same search and is returned twice, once with each
    // result's parameters.
    db.updateSearchResult({boost::none, search, boost::none, ann, "r1"});
    db.updateSearchResult({boost::none, search, boost::none, ann, "r2"});
    // Belongs to another search and must not show up in either list below.
    db.updateSearchResult({boost::none, addSearch(account_), p2, bob, "elsewhere"});

    EXPECT_EQ(names(db.loadUsersForSearch(search)), (std::vector<std::string>{"ann:r1", "ann:r2"}));
    EXPECT_EQ(codes(db.loadPhotosForSearch(search)), (std::vector<std::string>{"P3:third", "P1:first"}));

    const boost::uuids::uuid task = addTask(account_);
    DatabaseActionEntry action;
    action.actionTaskId = task;
    action.userId = bob;
    action.photoId = p2;
    db.updateAction(action);
    // The same user and photo act twice, yet each is loaded once: the task loaders drop
    // duplicates, while the search loaders return one entry per result.
    db.updateAction(action);
    EXPECT_EQ(names(db.loadUsersForActoionTask(task)), std::vector<std::string>{"bob"});
    EXPECT_EQ(codes(db.loadPhotosForActoionTask(task)), std::vector<std::string>{"P2"});

    const boost::uuids::uuid list = db.updateUserPosts({boost::none, account_, bob});
    db.updateUserPost({boost::none, list, p1});
    db.updateUserPost({boost::none, list, p2});
    // Sorted here, since the order within a list of posts is not part of what is checked.
    std::vector<std::string> listed = codes(db.loadPhotosForUserPosts(list));
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"P1", "P2"}));
}

TEST_F(DatabaseMediaTest, JointSearchLoadOrdersUserOnlyPostOnlyThenBoth)
{
    Database& db = database();
    const boost::uuids::uuid search = addSearch(account_);
    EXPECT_TRUE(db.loadUsersAndPostsForSearch(search).empty());

    const boost::uuids::uuid user = addUser("ann", addMedia("/u/ann.jpg"));
    const boost::uuids::uuid photo = addPhoto("P", addMedia("/p/p.jpg"));
    // Stored in the reverse of the expected order, both, post, user, so that the order of storing
    // cannot produce the right answer by chance.
    db.updateSearchResult({boost::none, search, photo, user, "both"});
    db.updateSearchResult({boost::none, search, photo, boost::none, "post"});
    db.updateSearchResult({boost::none, search, boost::none, user, "user"});
    // A result whose user row is gone (written while references were off).
    exec("INSERT INTO SearchResult (searchId, userId, photoId, additionalParams) VALUES (x'" + hex(search) +
         "', x'" + hex(details::genRandomUuid()) + "', x'" + hex(photo) + "', 'lost')");

    // Results with only a user come first, then those with only a post, then those with both. The
    // lost one counts as both, because its row still carries two ids even though one of them leads
    // nowhere.
    const std::vector<UserAndPost> results = db.loadUsersAndPostsForSearch(search);
    ASSERT_EQ(results.size(), 4u);
    EXPECT_TRUE(results[0].user && !results[0].post);
    EXPECT_EQ(results[0].user->resultAdditionalParams, "user");
    EXPECT_EQ(results[0].user->downloadedThumbnailPath, "/u/ann.jpg");
    EXPECT_TRUE(!results[1].user && results[1].post);
    EXPECT_EQ(results[1].post->resultAdditionalParams, "post");
    EXPECT_EQ(results[1].post->downloadedThumbnailPath, "/p/p.jpg");
    for (std::size_t i : {2u, 3u})
        ASSERT_TRUE(results[i].user && results[i].post) << i;
    EXPECT_EQ(results[2].user->name + results[2].user->resultAdditionalParams, "annboth");
    EXPECT_EQ(results[2].post->instagramCode + results[2].post->downloadedThumbnailPath, "P/p/p.jpg");
    EXPECT_EQ(results[2].post->id, boost::optional<boost::uuids::uuid>(photo));
    // The missing side reads as an empty record.
    EXPECT_FALSE(results[3].user->id);
    EXPECT_EQ(results[3].user->name, "");
    EXPECT_EQ(results[3].post->resultAdditionalParams, "lost");
}

TEST_F(DatabaseMediaTest, UserPostsListsAndTheirLinks)
{
    Database& db = database();
    // Without a link the account has no list, and the search returns an empty optional instead of
    // failing.
    EXPECT_FALSE(db.searchUserPostsForAccount(account_));

    const boost::uuids::uuid user = addUser("u");
    const boost::uuids::uuid photo = addPhoto("P"), other = addPhoto("Q");
    const boost::uuids::uuid list = db.updateUserPosts({boost::none, account_, user});
    // The list already carries the account's id, but it is this separate link row that the check
    // below depends on.
    const long long link = db.updateUserPostsForAccount({boost::none, account_, list});
    EXPECT_GT(link, 0);
    EXPECT_EQ(db.searchUserPostsForAccount(account_), boost::optional<boost::uuids::uuid>(list));
    const long long post = db.updateUserPost({boost::none, list, photo});
    db.updateUserPost({boost::none, list, other});
    // Given the id of an existing row, the call updates it and returns the same id instead of
    // adding a row.
    EXPECT_EQ(db.updateUserPost({post, list, photo}), post);

    // Takes the entry out of the list, not the photo: the list drops from two posts to one and
    // Photo still has two rows.
    db.removeUserPostForPhoto(list, other);
    EXPECT_EQ(count("UserPost"), 1);
    EXPECT_EQ(count("Photo"), 2);
    db.removeUserPost(post);
    EXPECT_EQ(count("UserPost"), 0);

    db.updateUserPost({boost::none, list, photo});
    // The list goes together with its posts and the account's link to it, so the caller need not
    // remove those first.
    db.removeUserPosts(list);
    for (const char* table : {"UserPost", "UserPostsForAccount", "UserPosts"})
        EXPECT_EQ(count(table), 0) << table;
}

TEST_F(DatabaseMediaTest, PostLinkIsOnePerListAndRemovedFromOneListOnly)
{
    // Two accounts list the same post; one of them sees it twice (a fetch
    // that failed and came back).
    Database& db = database();
    const boost::uuids::uuid second = addAccount("second");
    const boost::uuids::uuid photo = addPhoto("P"), other = addPhoto("Q");
    const boost::uuids::uuid mine = db.createUserPostsForAccount(account_);
    const boost::uuids::uuid theirs = db.createUserPostsForAccount(second);
    const long long link = db.updateUserPost({boost::none, mine, photo});
    // The pair of list and photo is already there, so the call returns the id of the first link
    // instead of adding a second.
    EXPECT_EQ(db.updateUserPost({boost::none, mine, photo}), link);
    db.updateUserPost({boost::none, mine, other});
    db.updateUserPost({boost::none, theirs, photo});
    // Three rows from four calls: P and Q in one list, P in the other.
    EXPECT_EQ(count("UserPost"), 3);

    // Both arguments matter: removal by photo alone would take the post out of the other account's
    // list as well.
    db.removeUserPostForPhoto(mine, photo);
    EXPECT_EQ(count("UserPost"), 2);
    EXPECT_EQ(codes(db.loadPhotosForUserPosts(theirs)), std::vector<std::string>{"P"});
    EXPECT_EQ(codes(db.loadPhotosForUserPosts(mine)), std::vector<std::string>{"Q"});
}

TEST_F(DatabaseMediaTest, RemovingMediaClearsPhotosButNotUsers)
{
    Database& db = database();
    const boost::uuids::uuid media = addMedia("/m.jpg");
    // The media is named once as a thumbnail and once as the full medium, because the two columns
    // have to be cleared separately.
    addPhoto("THUMB", media);
    addPhoto("MEDIA", boost::none, media);
    const boost::uuids::uuid user = addUser("u", media);

    // A user still names it: nothing changes.
    const std::string before = dump();
    EXPECT_EQ(failureOf([&] { db.removeDownloadedMedia(media); }), "sqlite_error 19");
    // The equal dumps show that both photos keep their references too: whatever was cleared before
    // the refusal has been rolled back.
    EXPECT_EQ(dump(), before);

    // The user has to go first. Photos lose their reference when the media goes, but a user's
    // reference blocks it.
    db.removeUser(user);
    db.removeDownloadedMedia(media);
    EXPECT_EQ(rows("SELECT typeof(downloadedThumbnailId) || typeof(downloadedMediaId) FROM Photo"),
              (std::vector<std::string>{"nullnull", "nullnull"}));
    EXPECT_EQ(count("DownloadedMedia"), 0);
}

TEST_F(DatabaseMediaTest, RemovingAPhotoTakesItsRowsThenItsOwnMedia)
{
    Database& db = database();
    const boost::uuids::uuid thumb = addMedia("/t.jpg"), shared = addMedia("/shared.jpg");
    // The thumbnail belongs to this photo alone, while the second medium is also the thumbnail of
    // Q. Removing P must delete the first and keep the second.
    const boost::uuids::uuid photo = addPhoto("P", thumb, shared);
    addPhoto("Q", shared);
    const boost::uuids::uuid list = db.updateUserPosts({boost::none, account_, boost::none});
    db.updateUserPost({boost::none, list, photo});
    db.updateAffectedPhoto({boost::none, account_, photo});

    db.removePhoto(photo);
    EXPECT_EQ(rows("SELECT instagramCode FROM Photo"), std::vector<std::string>{"Q"});
    EXPECT_EQ(rows("SELECT path FROM DownloadedMedia"), std::vector<std::string>{"/shared.jpg"});
    // The entry in the list and the affected mark went with the photo, so these rows do not block
    // the removal as a search result does.
    EXPECT_EQ(count("UserPost") + count("AffectedPhotoForAccount"), 0);

    // A photo that a search result names cannot go; nothing of it goes.
    const boost::uuids::uuid named = addPhoto("R", addMedia("/r.jpg"));
    db.updateSearchResult({boost::none, addSearch(account_), named, boost::none, ""});
    const std::string before = dump();
    // The dump is compared because the photo's media could be touched as well; a refusal has to
    // keep both rows.
    EXPECT_EQ(failureOf([&] { db.removePhoto(named); }), "sqlite_error 19");
    EXPECT_EQ(dump(), before);
}

TEST_F(DatabaseMediaTest, RemovingAUserStillNamedFails)
{
    Database& db = database();
    const boost::uuids::uuid user = addUser("u");
    db.updateSearchResult({boost::none, addSearch(account_), boost::none, user, ""});
    // The search result keeps the user in place: the call fails with a constraint error instead of
    // taking the result along or emptying its user id.
    EXPECT_EQ(failureOf([&] { db.removeUser(user); }), "sqlite_error 19");
    EXPECT_EQ(count("User"), 1);
}

} // namespace
} // namespace instagramcommunity
} // namespace velquor
