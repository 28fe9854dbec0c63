/*
 * Drives scheduled posts through SQLite and back: each test stores posts through PostImpl's own
 * setters, then checks the rows by SQL, the posts that GetPosts() rebuilds, or both. The setters'
 * last argument decides whether a change stays in memory or is written through, and the tests lean
 * on that difference. The fixture owns one account with a real row. restart() swaps the engine
 * over the same file, so what is read afterwards comes from storage and not from objects still in
 * memory. Log lines are checked too, since failed reads and writes are reported there and do not
 * throw.
 */
#include <velquor/instagramcommunity/scheduling/ScheduledPostsDatabaseWorker.h>

#include "accounts/details/AccountImpl.h"
#include "records/details/UserImpl.h"
#include "scheduling/details/PostImpl.h"
#include <velquor/instagram/Descriptions.h>
#include <velquor/instagramcommunity/common/Account.h>
#include <velquor/instagramcommunity/common/ErrorCategories.h>
#include <velquor/instagramcommunity/records/Place.h>
#include <velquor/instagramcommunity/records/User.h>
#include <velquor/sqlite/Uuid.h>

#include "DatabaseTestSupport.h"
#include "PostTestSupport.h"

namespace velquor
{
namespace instagramcommunity
{
namespace
{

using std::chrono::milliseconds;
using std::chrono::seconds;
using test::at;
using test::hex;

// The category that logLines() filters by. It has to match the one the worker logs under: with a
// wrong name the checks that the log is empty would pass without proving anything.
const char* const kScheduledPostsStorage_testCategory = "ScheduledPostsDatabaseWorker";

// Gives each test an open database with one account row and the Account built from it. The helpers
// create posts through the public setters and read storage by plain SQL, so a mistake shared by
// the worker's writing and reading still shows.
class ScheduledPostsStorageTest : public test::DatabaseTest
{
protected:
    void SetUp() override
    {
        // The order matters: the base prepares the database, open() starts the engine, the row is
        // added, and only then can the account be restored from that row.
        test::DatabaseTest::SetUp();
        open();
        accountId_ = addAccount("owner");
        account_ = restoreAccount();
    }

    // The account as the engine builds it from its row.
    boost::shared_ptr<Account> restoreAccount()
    {
        // Looks the account up by the id kept in accountId_, so it works equally after the first
        // open() and after a restart.
        for (const DatabaseAccountEntry& row : database().loadAccounts())
        {
            if (row.id == accountId_)
                return AccountImpl::create(core_, row);
        }
        // ADD_FAILURE marks the test failed but lets it run on, which a function returning a value
        // needs: the ASSERT macros return without one. The caller then gets null.
        ADD_FAILURE() << "no account row";
        return nullptr;
    }

    // A new engine over the same file, as after a restart.
    void restart()
    {
        // The old account is let go before the engine is replaced, and a new one is read
        // afterwards, so load() never pairs the new engine with an account from the old one.
        account_.reset();
        open();
        account_ = restoreAccount();
    }

    // Reads every stored post of the fixture's account. After restart() these are new objects, so
    // tests compare them with the earlier ones by database id.
    std::vector<boost::shared_ptr<PostImpl>> load()
    {
        return ScheduledPostsDatabaseWorker::GetPosts(core_, account_);
    }

    // The second name is derived from the first: user("alice") has the user name "alice" and the
    // identifier "ig-alice".
    boost::shared_ptr<User> user(const std::string& name)
    {
        return User::create(core_, account_, name, "ig-" + name);
    }

    // Accepted the way the scheduler accepts a post: numbers and paths set
    // in memory, then the status written through, which stores everything.
    boost::shared_ptr<PostImpl> schedule(const PostParameters& parameters)
    {
        // The post has no database id yet; it gets one from the first successful write at the end
        // of this helper.
        const boost::shared_ptr<PostImpl> post = PostImpl::Create(core_, account_, parameters);
        // Numbers start at 1 and also name the file, so the second photo has serial number 2 and
        // the path /data/photos/2.jpeg. Tests rely on both.
        int number = 0;
        for (const boost::shared_ptr<PublicationImpl>& publication : post->GetPublicationsImpls())
        {
            ++number;
            publication->SetSerialNumber(number, false);
            publication->SetPath("/data/photos/" + std::to_string(number) + ".jpeg", false);
            publication->SetStatus(PublicationStatus::Scheduled, false);
        }
        // The only call here that writes. It comes last because this first write also stores the
        // photos, which must already carry their numbers, paths and status.
        post->SetStatus(PostStatus::Scheduled, true);
        return post;
    }

    // A story without tags, comments, place or deadline. One photo makes a Story, two or more a
    // MultiPartStory; no deadline is given, so the tests can see the one the post works out
    // itself.
    PostParameters story(int photos, PostTime when)
    {
        PostParameters parameters;
        parameters.type = photos > 1 ? PostType::MultiPartStory : PostType::Story;
        parameters.postingTime = when;
        parameters.publications.resize(static_cast<std::size_t>(photos));
        return parameters;
    }

    // The text in column goes into the SELECT unchanged, so it may be an expression such as
    // "tryPostingTill - postingTime". The post must have been stored, since its id is
    // dereferenced.
    std::string postColumn(const boost::shared_ptr<PostImpl>& post, const std::string& column)
    {
        return value("SELECT " + column + " FROM SchedulingPosts WHERE id = x'" + hex(*post->databaseId()) +
                     "'");
    }

    // "publication:serial@x,y=name" of every stored tag of the post.
    std::vector<std::string> storedTags(const boost::shared_ptr<PostImpl>& post)
    {
        // The inner join leaves out a tag whose user has no row, so a lost user shows as a missing
        // entry. ORDER BY 1 sorts the built text, which follows photo and tag number only while
        // both have one digit.
        return rows(
            "SELECT t.publicationSerialNumber || ':' || t.serialNumber || '@' || t.xCoordinate || ',' || "
            "t.yCoordinate || '=' || User.name FROM SchedulingPostsTagUsers t JOIN User ON User.id = "
            "t.userId WHERE t.postId = x'" +
            hex(*post->databaseId()) + "' ORDER BY 1");
    }

    // Loaded tags as "name@x,y", in the order of the vector and not sorted, so that a wrong
    // loading order fails the comparison.
    static std::vector<std::string> names(const std::vector<TagUser>& tags)
    {
        std::vector<std::string> all;
        for (const TagUser& tag : tags)
            all.push_back(tag.user->userName() + "@" + std::to_string(tag.xCoordinate) + "," +
                          std::to_string(tag.yCoordinate));
        return all;
    }

    // Outlives restarts, while account_ is rebuilt from the row with this id each time.
    boost::uuids::uuid accountId_;
    boost::shared_ptr<Account> account_;
};

// Fills nearly every field of a post, stores it, restarts and compares. It also pins what is lost
// on purpose: fractions of a second, photo data, Instagram's error and the attempt counter.
TEST_F(ScheduledPostsStorageTest, FeedPostRoundTripsThroughARestart)
{
    instagram::PlaceDescription where;
    where.name = "Brandenburger Tor";
    where.facebookPlaceId = "110";
    where.lat = 52.516275;
    where.lng = 13.377704;

    PostParameters parameters;
    parameters.type = PostType::FeedPhoto;
    // The 900 ms are there to be dropped: the column holds whole seconds, so 12:00:00.9 is stored
    // and loaded as 12:00:00. Likewise the 90500 ms below come back as 90 s.
    parameters.postingTime = at(12, 0) + milliseconds(900);
    parameters.tryPostingTill = at(12, 30);
    parameters.tryCommentingDuration = milliseconds(90500);
    parameters.place = Place::create(where, velquor::instagram::SiteAddress::defaults());
    parameters.caption = "Gate at noon #berlin";
    parameters.comments = {"first", "second"};
    parameters.publications.resize(1);
    parameters.publications[0].data = test::grayJpeg(64, 64);
    parameters.publications[0].tagUsers = {TagUser{10, 20, user("alice")}, TagUser{30, 40, user("bob")}};

    const boost::shared_ptr<PostImpl> post = schedule(parameters);
    ASSERT_TRUE(post->hasDatabaseId());
    const boost::uuids::uuid id = *post->databaseId();
    // The first write also hands the new post id to its photos, which they need to save themselves
    // later.
    EXPECT_EQ(post->GetPublicationsImpls()[0]->GetOwnerDatabaseId(), id);
    // An error is stored as a category name and a value, so loading has to find the category again
    // for the two codes to compare equal.
    post->SetInternalErrorCode(boost::system::error_code(4, getMakePostErrorCategory()), true);
    post->SetInstagramLink("https://www.instagram.test/p/Bx1/", true);
    post->SetInstagramErrorCode(boost::system::error_code(3, getInstagramErrorCategory()));
    post->GetPublicationsImpls()[0]->IncrementPostingAttemptsCount();
    EXPECT_EQ(postColumn(post, "postingTime"), std::to_string(1772323200 + 12 * 3600));
    EXPECT_EQ(postColumn(post, "tryCommentingDuration"), "90");

    restart();
    // A full dump before and after loading shows that GetPosts() only reads; restoring a post
    // through setters that write would change it.
    const std::string before = dump();
    const std::vector<boost::shared_ptr<PostImpl>> posts = load();
    EXPECT_EQ(dump(), before) << "loading wrote to the database";
    ASSERT_EQ(posts.size(), 1u);
    const boost::shared_ptr<PostImpl>& loaded = posts[0];
    EXPECT_EQ(loaded->databaseId(), id);
    EXPECT_EQ(loaded->GetType(), PostType::FeedPhoto);
    EXPECT_EQ(loaded->GetStatus(), PostStatus::Scheduled);
    EXPECT_EQ(loaded->GetPostingTime(), at(12, 0));
    EXPECT_EQ(loaded->GetTryPostingTill(), at(12, 30));
    ASSERT_TRUE(loaded->GetTryCommentingDuration());
    EXPECT_EQ(*loaded->GetTryCommentingDuration(), seconds(90));
    EXPECT_EQ(loaded->GetCaption(), "Gate at noon #berlin");
    EXPECT_EQ(loaded->GetComments(), (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(loaded->GetErrorCode(), boost::system::error_code(4, getMakePostErrorCategory()));
    EXPECT_EQ(loaded->GetInstagramLink(), "https://www.instagram.test/p/Bx1/");
    // What is never stored.
    EXPECT_FALSE(loaded->GetInstagramErrorCode());
    EXPECT_EQ(loaded->GetLastPostingActionTime(), PostTime());

    const boost::shared_ptr<Place> place = loaded->GetPlace();
    ASSERT_TRUE(place);
    EXPECT_EQ(place->name(), "Brandenburger Tor");
    EXPECT_EQ(place->facebookPlaceId(), "110");
    // Exact comparison is right here: SQLite keeps a REAL as an 8-byte float, so a double comes
    // back bit for bit.
    EXPECT_EQ(place->lat(), 52.516275);
    EXPECT_EQ(place->lng(), 13.377704);

    ASSERT_EQ(loaded->GetPublicationsCount(), 1);
    const boost::shared_ptr<PublicationImpl> publication = loaded->GetPublicationsImpls()[0];
    EXPECT_EQ(publication->GetPath(), "/data/photos/1.jpeg");
    EXPECT_EQ(publication->GetStatus(), PublicationStatus::Scheduled);
    EXPECT_EQ(publication->GetSerialNumber(), 1);
    EXPECT_EQ(publication->GetOwnerDatabaseId(), id);
    // Only the path is stored for a photo, so the JPEG bytes given above are absent after loading.
    EXPECT_FALSE(publication->GetData());
    EXPECT_FALSE(publication->GetTransform());
    EXPECT_EQ(publication->GetPostingAttemptsCount(), 0);
    EXPECT_EQ(names(publication->GetTagUsers()), (std::vector<std::string>{"alice@10,20", "bob@30,40"}));
    EXPECT_TRUE(logLines(2, kScheduledPostsStorage_testCategory).empty());
}

// Checks the columns of a post with no place and no error, the deadline worked out for three
// photos, and that the status of one photo can be saved without touching its neighbours.
TEST_F(ScheduledPostsStorageTest, StoryOfThreePhotosKeepsItsOrderAndHasNoPlace)
{
    const boost::shared_ptr<PostImpl> post = schedule(story(3, at(9, 0)));
    // In SQLite, joining text with NULL gives NULL for the whole expression, so the columns that
    // may be NULL go through quote(), which turns it into the word NULL. The text "without
    // location" marks a post without a place, as opposed to a place whose id is empty.
    EXPECT_EQ(postColumn(post,
                         "facebookPlaceId || '|' || locationName || '|' || quote(locationLat) || '|' || "
                         "quote(locationLng) || '|' || errorCategoryName || '|' || quote(postingErrorVal)"),
              "without location||NULL|NULL||NULL");
    // With no deadline given, a post gets 60 seconds for each photo: three photos make 180 s, so
    // 9:00 runs until 9:03.
    EXPECT_EQ(postColumn(post, "tryPostingTill - postingTime"), "180");
    post->GetPublicationsImpls()[1]->SetStatus(PublicationStatus::Posted, true);

    restart();
    const std::vector<boost::shared_ptr<PostImpl>> posts = load();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0]->GetType(), PostType::MultiPartStory);
    EXPECT_FALSE(posts[0]->GetPlace());
    EXPECT_FALSE(posts[0]->GetErrorCode());
    EXPECT_FALSE(posts[0]->GetTryCommentingDuration());
    EXPECT_EQ(posts[0]->GetTryPostingTill(), at(9, 3));
    std::vector<std::string> publications;
    for (const auto& publication : posts[0]->GetPublicationsImpls())
        publications.push_back(std::to_string(*publication->GetSerialNumber()) + " " +
                               publication->GetPath() + " " +
                               publicationStatusText(publication->GetStatus()));
    EXPECT_EQ(publications,
              (std::vector<std::string>{"1 /data/photos/1.jpeg Scheduled", "2 /data/photos/2.jpeg Posted",
                                        "3 /data/photos/3.jpeg Scheduled"}));
}

TEST_F(ScheduledPostsStorageTest, PostsLoadInPostingTimeOrderAcrossTheYear2038)
{
    // 2040-01-01T00:00:00Z does not fit 32-bit seconds.
    const PostTime later(seconds(2208988800LL));
    // The later post is stored first, so the order of insertion would give the wrong answer and
    // only sorting by time passes. 2208988800 is above 2147483647, the largest signed 32-bit
    // number; cut to 32 bits it would turn negative and sort first.
    const boost::shared_ptr<PostImpl> far = schedule(story(1, later));
    const boost::shared_ptr<PostImpl> near = schedule(story(1, at(8, 0)));
    EXPECT_EQ(postColumn(far, "postingTime"), "2208988800");

    restart();
    const std::vector<boost::shared_ptr<PostImpl>> posts = load();
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[0]->databaseId(), near->databaseId());
    EXPECT_EQ(posts[1]->GetPostingTime(), later);
    EXPECT_EQ(posts[1]->GetTryPostingTill(), later + seconds(60));
}

// Writing comments or tags again must leave exactly the new list, numbered from 1, with no rows
// left over from a longer or older one.
TEST_F(ScheduledPostsStorageTest, CommentsAndTagsAreReplacedNotAdded)
{
    PostParameters parameters;
    parameters.postingTime = at(10, 0);
    parameters.comments = {"a", "b"};
    parameters.publications.resize(1);
    parameters.publications[0].tagUsers = {TagUser{1, 1, user("alice")}, TagUser{2, 2, user("bob")}};
    const boost::shared_ptr<PostImpl> post = schedule(parameters);
    const boost::shared_ptr<PublicationImpl> publication = post->GetPublicationsImpls()[0];
    EXPECT_EQ(storedTags(post), (std::vector<std::string>{"1:1@1,1=alice", "1:2@2,2=bob"}));

    // Two comments shrink to one, so a write that merely overwrote matching numbers would leave
    // "2:b" behind.
    post->SetComments({"c"}, true);
    EXPECT_EQ(rows("SELECT serialNumber || ':' || text FROM SchedulingPostsComments"),
              (std::vector<std::string>{"1:c"}));

    // Re-tagging while the old tags still name their users.
    publication->SetTagUsers({TagUser{5, 6, user("carol")}, TagUser{7, 8, user("alice")}}, true);
    EXPECT_EQ(storedTags(post), (std::vector<std::string>{"1:1@5,6=carol", "1:2@7,8=alice"}));

    // A tagged user whose row went away comes back under the same id.
    const boost::shared_ptr<User> carol = publication->GetTagUsers()[0].user;
    // The id is noted before the row is deleted, to prove that the user returns under the same id
    // and not as a new one.
    const boost::uuids::uuid carolId = *carol->getImpl()->databaseId();
    exec("DELETE FROM User WHERE id = x'" + hex(carolId) + "'");
    // Only the status changes, yet saving the photo also stores its tags and their users again
    // from memory, which is what brings carol's row back.
    publication->SetStatus(PublicationStatus::InProgress, true);
    EXPECT_EQ(storedTags(post), (std::vector<std::string>{"1:1@5,6=carol", "1:2@7,8=alice"}));
    EXPECT_EQ(count("User WHERE id = x'" + hex(carolId) + "'"), 1);
    EXPECT_TRUE(logLines(2, kScheduledPostsStorage_testCategory).empty());

    restart();
    const std::vector<boost::shared_ptr<PostImpl>> posts = load();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0]->GetComments(), (std::vector<std::string>{"c"}));
    EXPECT_EQ(names(posts[0]->GetPublicationsImpls()[0]->GetTagUsers()),
              (std::vector<std::string>{"carol@5,6", "alice@7,8"}));
}

// Checks that each tag lands on its own photo and that the stored serial number, not the order of
// insertion, decides the order within a photo.
TEST_F(ScheduledPostsStorageTest, TagsLoadByPhotoInTheirStoredOrder)
{
    PostParameters parameters = story(2, at(10, 0));
    parameters.publications[0].tagUsers = {TagUser{1, 1, user("alice")}};
    parameters.publications[1].tagUsers = {TagUser{2, 2, user("bob")}, TagUser{3, 3, user("carol")}};
    const boost::shared_ptr<PostImpl> post = schedule(parameters);
    // The second photo's tags swap places in storage.
    const std::string second = "postId = x'" + hex(*post->databaseId()) + "' AND publicationSerialNumber = 2";
    // 3 - serialNumber turns 1 into 2 and 2 into 1, so bob and carol trade places. The condition
    // on the photo's number keeps alice's tag, also number 1, out of it.
    exec("UPDATE SchedulingPostsTagUsers SET serialNumber = 3 - serialNumber WHERE " + second);

    restart();
    const std::vector<boost::shared_ptr<PostImpl>> posts = load();
    ASSERT_EQ(posts.size(), 1u);
    const std::vector<boost::shared_ptr<PublicationImpl>> publications = posts[0]->GetPublicationsImpls();
    ASSERT_EQ(publications.size(), 2u);
    EXPECT_EQ(names(publications[0]->GetTagUsers()), (std::vector<std::string>{"alice@1,1"}));
    EXPECT_EQ(names(publications[1]->GetTagUsers()), (std::vector<std::string>{"carol@3,3", "bob@2,2"}));
}

// The post's first write stores its photos as well; later writes of the post leave their rows
// alone, and a photo's changes reach storage only when the photo itself is written.
TEST_F(ScheduledPostsStorageTest, PublicationsAreWrittenWithThePostOnlyTheFirstTime)
{
    const boost::shared_ptr<PostImpl> post = schedule(story(2, at(10, 0)));
    const boost::shared_ptr<PublicationImpl> second = post->GetPublicationsImpls()[1];
    second->SetPath("/elsewhere.jpeg", false);
    second->SetSerialNumber(7, true); // already numbered: nothing happens
    // Writes the post but not its photos, so the path changed in memory above must not appear in
    // the rows.
    post->SetCaption("", true);
    EXPECT_EQ(rows("SELECT serialNumber || ' ' || dataPath FROM SchedulingPostsPublications ORDER BY 1"),
              (std::vector<std::string>{"1 /data/photos/1.jpeg", "2 /data/photos/2.jpeg"}));
    // The status is already Scheduled, but the call still writes, and it carries the new path
    // along.
    second->SetStatus(PublicationStatus::Scheduled, true);
    EXPECT_EQ(value("SELECT dataPath FROM SchedulingPostsPublications WHERE serialNumber = 2"),
              "/elsewhere.jpeg");
}

// Covers values that must load as absent: missing coordinates, an error code of zero and an error
// of an unknown category. A place with an empty id, by contrast, must still load as a place.
TEST_F(ScheduledPostsStorageTest, StoredValuesThatLoadAsNothing)
{
    instagram::PlaceDescription where;
    where.name = "Somewhere";
    where.facebookPlaceId = "";
    PostParameters parameters;
    parameters.postingTime = at(10, 0);
    parameters.place = Place::create(where, velquor::instagram::SiteAddress::defaults());
    parameters.publications.resize(1);
    const boost::shared_ptr<PostImpl> post = schedule(parameters);
    // A place without coordinates stores NULL, not a made-up 0.
    EXPECT_EQ(postColumn(post, "quote(locationLat) || '|' || quote(locationLng)"), "NULL|NULL");
    // A code with value 0 means no error, so it is stored like none at all: an empty category name
    // and NULL for the value.
    post->SetInternalErrorCode(boost::system::error_code(0, getMakePostErrorCategory()), true);
    EXPECT_EQ(postColumn(post, "errorCategoryName || '|' || quote(postingErrorVal)"), "|NULL");

    const boost::shared_ptr<PostImpl> unknown = schedule(story(1, at(11, 0)));
    // Set by SQL because no category of this name exists to build such a code from. The post must
    // still load, only without its error.
    exec("UPDATE SchedulingPosts SET errorCategoryName = 'velquor.ic.gone', postingErrorVal = 4 WHERE id = "
         "x'" +
         hex(*unknown->databaseId()) + "'");

    restart();
    const std::vector<boost::shared_ptr<PostImpl>> posts = load();
    ASSERT_EQ(posts.size(), 2u);
    ASSERT_TRUE(posts[0]->GetPlace());
    EXPECT_EQ(posts[0]->GetPlace()->facebookPlaceId(), "");
    EXPECT_EQ(posts[0]->GetPlace()->name(), "Somewhere");
    EXPECT_FALSE(posts[0]->GetPlace()->lat());
    EXPECT_FALSE(posts[0]->GetPlace()->lng());
    EXPECT_FALSE(posts[0]->GetErrorCode());
    EXPECT_FALSE(posts[1]->GetErrorCode());
}

// One post that cannot be read must cost only itself: the others still load and exactly one line
// is logged for it.
TEST_F(ScheduledPostsStorageTest, UnreadablePostIsSkippedAndLogged)
{
    struct Case
    {
        const char* name;
        const char* corruption; // %1 stands for the post's id
    };
    // Each case breaks a different step of reading: finding the tagged user, turning a blob into a
    // 16-byte id when it has one byte, and converting the time. The last value is the largest
    // signed 64-bit number of seconds, which overflows once scaled to the clock's milliseconds or
    // finer.
    const Case cases[] = {
        {"tag naming a missing user",
         "DELETE FROM User WHERE id IN (SELECT userId FROM SchedulingPostsTagUsers "
         "WHERE postId = x'%1')"},
        {"tag with a broken user id",
         "UPDATE SchedulingPostsTagUsers SET userId = x'01' WHERE postId = x'%1'"},
        {"time beyond the clock",
         "UPDATE SchedulingPosts SET postingTime = 9223372036854775807 WHERE id = x'%1'"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The tables that refer to a post are emptied before the posts themselves, so each case
        // starts with no rows left by the one before.
        for (const char* table : {"SchedulingPostsTagUsers", "SchedulingPostsPublications",
                                  "SchedulingPostsComments", "SchedulingPosts"})
            exec(std::string("DELETE FROM ") + table);
        const boost::shared_ptr<PostImpl> good = schedule(story(1, at(8, 0)));
        PostParameters parameters;
        parameters.postingTime = at(9, 0);
        parameters.publications.resize(1);
        parameters.publications[0].tagUsers = {TagUser{1, 1, user("dave")}};
        const boost::shared_ptr<PostImpl> bad = schedule(parameters);
        // Good posts are scheduled before and after the bad one, so a loader that gave up at the
        // first failure would lose this one. In the time case the broken post sorts last instead.
        const boost::shared_ptr<PostImpl> alsoGood = schedule(story(2, at(10, 0)));
        std::string sql = c.corruption;
        // Replaces a single %1, so each corruption must hold exactly one; without any, find()
        // gives npos and replace() throws.
        sql.replace(sql.find("%1"), 2, hex(*bad->databaseId()));
        exec(sql);

        // Log lines pile up over the cases, so the count before loading is the baseline for the
        // one new line expected.
        const std::size_t logged = logLines(2, kScheduledPostsStorage_testCategory).size();
        const std::vector<boost::shared_ptr<PostImpl>> posts = load();
        ASSERT_EQ(posts.size(), 2u);
        EXPECT_EQ(posts[0]->databaseId(), good->databaseId());
        EXPECT_EQ(posts[1]->databaseId(), alsoGood->databaseId());
        const std::vector<std::string> lines = logLines(2, kScheduledPostsStorage_testCategory);
        ASSERT_EQ(lines.size(), logged + 1);
        EXPECT_NE(lines.back().find("GetPosts: post " + uuidToStringEx(bad->databaseId()) + " skipped"),
                  std::string::npos)
            << lines.back();
    }
}

// Failed writes do not throw: they are logged, leave no partial rows and, on a first write, give
// the post no id. The log is never cleared here, so the expected counts grow from 1 to 2.
TEST_F(ScheduledPostsStorageTest, FailedWritesAreLoggedAndKeepTheRows)
{
    // An account whose row is gone: the first write is refused by the
    // foreign key, the post gets no id and its photos no owner.
    const boost::shared_ptr<Account> stranger = Account::create(boost::uuids::uuid{{7}}, "stranger");
    PostParameters parameters = story(2, at(10, 0));
    const boost::shared_ptr<PostImpl> orphan = PostImpl::Create(core_, stranger, parameters);
    orphan->GetPublicationsImpls()[0]->SetSerialNumber(1, false);
    orphan->SetStatus(PostStatus::Scheduled, true);
    EXPECT_FALSE(orphan->hasDatabaseId());
    EXPECT_FALSE(orphan->GetPublicationsImpls()[0]->GetOwnerDatabaseId());
    // The count must hold before the line is indexed below, hence ASSERT. There, rfind() with
    // position 0 tests for a prefix: it returns 0 only if the line starts with the text.
    ASSERT_EQ(logLines(2, kScheduledPostsStorage_testCategory).size(), 1u);
    EXPECT_EQ(logLines(2, kScheduledPostsStorage_testCategory)[0].rfind("UpdatePost: unexpected error: ", 0),
              0u);

    // A post whose row was removed: its comments would hang on nothing, so
    // nothing of the write stays.
    parameters.comments = {"kept"};
    const boost::shared_ptr<PostImpl> removed = schedule(parameters);
    // The post in memory keeps its id after its row is removed, so the SetComments() below goes
    // ahead as an ordinary write and fails in the database.
    ScheduledPostsDatabaseWorker::RemovePost(core_, *removed->databaseId());
    // Removing a post takes its photos with it. The whole table can be counted because the orphan
    // above stored nothing.
    EXPECT_EQ(count("SchedulingPostsPublications"), 0);
    removed->SetComments({"again"}, true);
    EXPECT_EQ(count("SchedulingPosts"), 0);
    EXPECT_EQ(count("SchedulingPostsComments"), 0);
    EXPECT_EQ(logLines(2, kScheduledPostsStorage_testCategory).size(), 2u);

    // Accounts that cannot own a row write nothing.
    const boost::shared_ptr<Account> unsaved = Account::create(boost::none, "unsaved");
    // This account exists but has no database id, so the write stops before reaching the database.
    PostImpl::Create(core_, unsaved, parameters)->SetStatus(PostStatus::Scheduled, true);
    boost::shared_ptr<Account> passing = Account::create(accountId_, "passing");
    const boost::shared_ptr<PostImpl> abandoned = PostImpl::Create(core_, passing, parameters);
    // Drops the test's only reference. The post does not keep its account alive, so the write
    // below finds none and reports an invalid account.
    passing.reset();
    abandoned->SetStatus(PostStatus::Scheduled, true);
    EXPECT_EQ(count("SchedulingPosts"), 0);
    // These two refusals come from PostImpl itself, so they are logged under its category and not
    // the worker's, in the order the two posts were written.
    const std::vector<std::string> warnings = logLines(3, "PostImpl");
    EXPECT_EQ(warnings,
              (std::vector<std::string>{"writeToDb (post->databaseId() = null): account without identifier",
                                        "writeToDb (post->databaseId() = null): invalid account"}));
}

} // namespace
} // namespace instagramcommunity
} // namespace velquor
