/*
 * Tests how Database stores scheduled posts with their photos, comments and tagged users, and the
 * one scheduler row of an account. The update calls are checked for insert-or-update on their key,
 * the save calls for replacing a set of children as a unit that leaves nothing behind when it
 * fails. Posts own their photos, comments and tags, whereas users are independent rows that
 * outlive them. Helpers flatten the loaded rows to short strings, so one comparison covers order,
 * keys and values.
 */
#include <velquor/instagramcommunity/db/Database.h>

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

class DatabaseSchedulingTest : public test::DatabaseTest
{
protected:
    void SetUp() override
    {
        test::DatabaseTest::SetUp();
        open();
        account_ = addAccount();
    }

    // The id is left unset, so the database draws one and returns it. The caption records the
    // first posting time and still identifies the post after that time is changed.
    boost::uuids::uuid addPost(std::int64_t postingTime, const boost::uuids::uuid& account)
    {
        DatabaseSchedulingPostsEntry post;
        post.accountId = account;
        post.postingTime = postingTime;
        post.caption = "at " + std::to_string(postingTime);
        return database().updateSchedulingPost(post);
    }

    // Gives "serial:text" for each comment in load order, such as "1:first".
    std::vector<std::string> comments(const boost::uuids::uuid& post)
    {
        std::vector<std::string> all;
        for (const DatabaseSchedulingPostsCommentsEntry& c : database().loadCommentsForSchedulingPost(post))
            all.push_back(std::to_string(c.serialNumber) + ":" + c.text);
        return all;
    }

    // "publication.serial@x,y=user name" of each tag, in load order.
    std::vector<std::string> tags(const boost::uuids::uuid& post)
    {
        std::vector<std::string> all;
        // A tag row holds just the user's id, so the name is looked up by SQL on the observer
        // connection. A tag whose user is missing would show "<no row>" in place of a name.
        for (const DatabaseSchedulingPostsTagUsersEntry& t : database().loadTagUsersForSchedulingPost(post))
            all.push_back(std::to_string(t.publicationSerialNumber) + "." + std::to_string(t.serialNumber) +
                          "@" + std::to_string(t.xCoordinate) + "," + std::to_string(t.yCoordinate) + "=" +
                          value("SELECT name FROM User WHERE id = x'" + hex(t.userId) + "'"));
        return all;
    }

    // Without an id the user counts as new and is given one on saving; with an id that user row is
    // written under it.
    DatabaseSchedulingPostTag tag(const std::string& name, int x, const OptionalUuid& id = boost::none)
    {
        DatabaseSchedulingPostTag t;
        t.user.id = id;
        t.user.name = name;
        t.xCoordinate = x;
        // The opposite sign makes swapped coordinates visible: x 10 must read back as "10,-10".
        t.yCoordinate = -x;
        return t;
    }

    boost::uuids::uuid account_;
};

TEST_F(DatabaseSchedulingTest, PostSchedulerRowPerAccount)
{
    Database& db = database();
    EXPECT_EQ(text(db.loadPostScheduler(account_)), "-|-|-|");
    db.updatePostScheduler(account_, {1, 2, 0});
    // The second write for the account replaces the first, hence one row with the later values.
    db.updatePostScheduler(account_, {2, 1, 1});
    EXPECT_EQ(count("PostSchedulers"), 1);
    EXPECT_EQ(text(db.loadPostScheduler(account_)), "2|1|1|");
}

TEST_F(DatabaseSchedulingTest, PostsOfAnAccountByPostingTime)
{
    const boost::uuids::uuid other = addAccount("other");
    // Stored before the earlier post, so that insertion order and posting order differ. back()
    // must then be the post at 300.
    const boost::uuids::uuid late = addPost(300, account_);
    addPost(100, account_);
    addPost(200, other);

    DatabaseSchedulingPostsEntry changed = database().loadPostsForScheduling(account_).back();
    ASSERT_EQ(changed.id, boost::optional<boost::uuids::uuid>(late));
    // Moves the post from last to first, as 50 is before 100. The entry carries its id, so this is
    // an update and the same id comes back.
    changed.postingTime = 50;
    EXPECT_EQ(database().updateSchedulingPost(changed), late);

    std::vector<std::string> captions;
    for (const DatabaseSchedulingPostsEntry& post : database().loadPostsForScheduling(account_))
        captions.push_back(post.caption + "/" + std::to_string(post.postingTime));
    EXPECT_EQ(captions, (std::vector<std::string>{"at 300/50", "at 100/100"}));
    // Two posts of this account plus the one of the other account, which the load above left out.
    EXPECT_EQ(count("SchedulingPosts"), 3);
}

// The prepared copy's length (past 32 bits too), digest and dimensions go
// in with the row, change with it and go back to NULL.
TEST_F(DatabaseSchedulingTest, ThePreparedCopyFactsTravelWithThePublicationRow)
{
    Database& db = database();
    const boost::uuids::uuid post = addPost(1, account_);
    DatabaseSchedulingPostsPublicationsEntry entry{post, "/c.jpg", 1, 1};
    entry.preparedSize = 7340032;
    // The four given bytes are followed by 28 zeros. Zero bytes must survive, so the digest has to
    // be stored as a blob: length() counts all 32 bytes of a blob but would stop at the first zero
    // of a text, giving 1.
    entry.preparedSha256 = std::array<unsigned char, 32>{{0xAB, 0x00, 0x01, 0xFF}};
    entry.preparedWidth = 2560;
    entry.preparedHeight = 3200;
    db.updateSchedulingPostPublication(entry);
    EXPECT_EQ(text(db.loadPublicationsForSchedulingPost(post)), text(entry) + "\n");
    EXPECT_EQ(value("SELECT length(preparedSha256) FROM SchedulingPostsPublications"), "32");

    // Above 4294967295; cut to 32 bits it would come back as 705032704.
    entry.preparedSize = 5000000000LL;
    entry.preparedSha256->fill(0x5A);
    entry.status = 3;
    db.updateSchedulingPostPublication(entry);
    EXPECT_EQ(text(db.loadPublicationsForSchedulingPost(post)), text(entry) + "\n");

    // Same post and serial number, so it hits the same row. The optional fields are unset here,
    // and the update must write them as NULL instead of keeping the old values.
    const DatabaseSchedulingPostsPublicationsEntry cleared{post, "/c.jpg", 1, 3};
    db.updateSchedulingPostPublication(cleared);
    EXPECT_EQ(text(db.loadPublicationsForSchedulingPost(post)), text(cleared) + "\n");
    EXPECT_EQ(count("SchedulingPostsPublications"), 1);
}

TEST_F(DatabaseSchedulingTest, PublicationsCommentsAndTagsAreUpserted)
{
    Database& db = database();
    const boost::uuids::uuid post = addPost(1, account_);
    // Serial 2 goes in before serial 1 to show that loading sorts by serial number.
    db.updateSchedulingPostPublication({post, "/b.jpg", 2, 0});
    db.updateSchedulingPostPublication({post, "/a.jpg", 1, 0});
    // Post and serial number form the key, so this overwrites the path and status of "/a.jpg" and
    // adds no row.
    db.updateSchedulingPostPublication({post, "/a2.jpg", 1, 3});
    EXPECT_EQ(text(db.loadPublicationsForSchedulingPost(post)),
              text(DatabaseSchedulingPostsPublicationsEntry{post, "/a2.jpg", 1, 3}) + "\n" +
                  text(DatabaseSchedulingPostsPublicationsEntry{post, "/b.jpg", 2, 0}) + "\n");

    db.updateSchedulingPostComment({post, "first", 1});
    db.updateSchedulingPostComment({post, "second", 2});
    db.updateSchedulingPostComment({post, "changed", 1});
    EXPECT_EQ(comments(post), (std::vector<std::string>{"1:changed", "2:second"}));

    const boost::uuids::uuid ann = addUser("ann"), bob = addUser("bob");
    db.updateSchedulingPostTagUser({post, 2, 1, 5, 5, ann});
    db.updateSchedulingPostTagUser({post, 1, 2, 6, 6, ann});
    db.updateSchedulingPostTagUser({post, 1, 1, 7, 7, ann});
    // Takes over tag 1 of photo 1 from ann: the key is post, photo and tag number, and the user is
    // part of the value.
    db.updateSchedulingPostTagUser({post, 1, 1, 8, 9, bob});
    EXPECT_EQ(tags(post), (std::vector<std::string>{"1.1@8,9=bob", "1.2@6,6=ann", "2.1@5,5=ann"}));

    // Retagging one photo: its old tags go, the users stay, and the new tags
    // can name the same users again.
    db.removeSchedulingPostPublicationTagUsers(post, 1);
    // Only photo 1 was cleared; ann's tag on photo 2 is untouched.
    EXPECT_EQ(tags(post), std::vector<std::string>{"2.1@5,5=ann"});
    EXPECT_EQ(count("User"), 2);
    db.updateSchedulingPostTagUser({post, 1, 1, 1, 1, bob});
    EXPECT_EQ(tags(post), (std::vector<std::string>{"1.1@1,1=bob", "2.1@5,5=ann"}));
    // Collects the users of the whole post, across its photos. They are sorted here so that the
    // check does not depend on load order.
    std::vector<std::string> tagged;
    for (const DatabaseUserEntry& user : db.loadUsersForTagging(post))
        tagged.push_back(user.name);
    std::sort(tagged.begin(), tagged.end());
    EXPECT_EQ(tagged, (std::vector<std::string>{"ann", "bob"}));

    db.removeSchedulingPostComments(post);
    EXPECT_TRUE(comments(post).empty());
    // Takes the photos and also the tags still on them, so both tables end up empty.
    db.removeSchedulingPostPuclitations(post);
    EXPECT_EQ(count("SchedulingPostsPublications") + count("SchedulingPostsTagUsers"), 0);
}

TEST_F(DatabaseSchedulingTest, RemovingAPostTakesItsChildrenAndLeavesUsers)
{
    Database& db = database();
    const boost::uuids::uuid post = addPost(1, account_), other = addPost(2, account_);
    // Both posts get the same children, so a removal that reaches too far shows as well as one
    // that leaves something behind.
    for (const boost::uuids::uuid& id : {post, other})
    {
        db.updateSchedulingPostComment({id, "c", 1});
        db.saveSchedulingPostPublication({id, "/p.jpg", 1, 0}, {tag("ann", 1)});
    }
    db.removeSchedulingPost(post);
    // group_concat joins the post ids of all remaining rows, so it equals the one id only if
    // exactly one row is left and belongs to the other post.
    for (const char* table :
         {"SchedulingPostsComments", "SchedulingPostsPublications", "SchedulingPostsTagUsers"})
        EXPECT_EQ(value(std::string("SELECT group_concat(hex(postId)) FROM ") + table), hex(other)) << table;
    EXPECT_EQ(rows("SELECT hex(id) FROM SchedulingPosts"), std::vector<std::string>{hex(other)});
    // Each save named "ann" without an id and so created a user of its own; both remain after the
    // removal.
    EXPECT_EQ(count("User"), 2);
}

TEST_F(DatabaseSchedulingTest, SavingAPostReplacesItsComments)
{
    Database& db = database();
    DatabaseSchedulingPostsEntry post;
    post.accountId = account_;
    // The id is stored back into the entry, which turns the later saves into updates of this post.
    post.id = db.saveSchedulingPost(post, {"a", "b"});
    EXPECT_EQ(comments(*post.id), (std::vector<std::string>{"1:a", "2:b"}));
    post.caption = "edited";
    EXPECT_EQ(db.saveSchedulingPost(post, {"c"}), *post.id);
    // The new list replaces the old one and numbering restarts at 1, so "2:b" is gone too.
    EXPECT_EQ(comments(*post.id), std::vector<std::string>{"1:c"});
    EXPECT_EQ(value("SELECT caption FROM SchedulingPosts"), "edited");

    // A post whose row is gone: its comments are refused and nothing is kept.
    db.removeSchedulingPost(*post.id);
    // 19 is SQLite's constraint error. The entry still has the removed post's id, so there is no
    // row for the comment to refer to.
    EXPECT_EQ(failureOf([&] { db.saveSchedulingPost(post, {"orphan"}); }), "sqlite_error 19");
    EXPECT_EQ(count("SchedulingPostsComments") + count("SchedulingPosts"), 0);
}

TEST_F(DatabaseSchedulingTest, SavingAPublicationReplacesItsTagsWithUsersFirst)
{
    Database& db = database();
    const boost::uuids::uuid post = addPost(1, account_);
    // The returned ids are in the order of the tags: first[0] is ann, first[1] is bob.
    const std::vector<boost::uuids::uuid> first =
        db.saveSchedulingPostPublication({post, "/p.jpg", 1, 0}, {tag("ann", 10), tag("bob", 20)});
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(tags(post), (std::vector<std::string>{"1.1@10,-10=ann", "1.2@20,-20=bob"}));

    // Saved again: one tag left, ann under her id though her row was removed
    // in between (the cleanup took it), a new user drawn a new id.
    exec("DELETE FROM SchedulingPostsTagUsers; DELETE FROM User WHERE name = 'ann'");
    db.saveSchedulingPostPublication({post, "/p.jpg", 1, 0}, {tag("bob", 20, first[1])});
    const std::vector<boost::uuids::uuid> second = db.saveSchedulingPostPublication(
        {post, "/q.jpg", 1, 2}, {tag("ann again", 30, first[0]), tag("carl", 40)});
    // A known id is kept even when its row has to be created anew; the name is the one given with
    // this save.
    EXPECT_EQ(second[0], first[0]);
    EXPECT_EQ(tags(post), (std::vector<std::string>{"1.1@30,-30=ann again", "1.2@40,-40=carl"}));
    EXPECT_EQ(value("SELECT dataPath || status FROM SchedulingPostsPublications"), "/q.jpg2");

    // A failing user write leaves the photo as it was, tags included.
    const std::string before = dump();
    DatabaseSchedulingPostTag broken = tag("dan", 50);
    // Refers to downloaded media that does not exist, so writing this user fails. Eve comes before
    // it in the list, so her row and the new path must be undone as well, which the full dump
    // below proves.
    broken.user.downloadedThumbnailId = details::genRandomUuid();
    EXPECT_EQ(failureOf(
                  [&] {
                      db.saveSchedulingPostPublication({post, "/r.jpg", 1, 9}, {tag("eve", 1), broken});
                  }),
              "sqlite_error 19");
    EXPECT_EQ(dump(), before);
}

} // namespace
} // namespace instagramcommunity
} // namespace velquor
