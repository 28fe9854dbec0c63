// User and post records over a real engine database.

#include <atomic>
#include <stdexcept>
#include <thread>

#include <future>

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include "records/details/PhotoImpl.h"
#include "records/details/UserImpl.h"
#include <velquor/instagram/SiteAddress.h>
#include <velquor/instagramcommunity/accounts/AccountContext.h>
#include <velquor/instagramcommunity/common/Account.h>
#include <velquor/instagramcommunity/core/Core.h>
#include <velquor/instagramcommunity/records/Hashtag.h>
#include <velquor/instagramcommunity/records/Place.h>
#include <velquor/instagramcommunity/records/UserCache.h>

#include <velquor/sqlite/Uuid.h>

#include "DatabaseTestSupport.h"
#include "StandInTestSupport.h"

using namespace velquor::instagramcommunity;
using velquor::instagram::InstagramElementDescription;
using velquor::instagram::UserDescription;

namespace
{

// Fixture for tests that make user and post records through the UserImpl and PhotoImpl factories
// and check whether a second call hands back the same pointer or a new record. SetUp opens an
// engine, then makes one account and a context for it, so account_ has a user cache of its own.
// The helpers below build descriptions with just a name, code or id, which leaves the other fields
// untold. Tests then write records and look at the rows through count(), value() and exec().
class Records : public test::DatabaseTest
{
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        // Not Instagram's: the addresses records hand out follow the engine's site.
        open(std::string(), test::onTheStandIn());
        account_ = Account::create(boost::none, "owner");
        // Needs both core_ and account_, so it comes last. Holding it here keeps the account's own
        // user cache reachable through context_->userCache() for the whole test.
        context_ = AccountContext::create(core_, account_);
    }

    void TearDown() override
    {
        // The context was made from core_, so it is let go before the base class tears down.
        context_.reset();
        DatabaseTest::TearDown();
    }

    // Fields other than the name and id stay at their defaults. The merge tests rely on this,
    // because an unset field means "not told" and must not overwrite known data.
    UserDescription user(const std::string& name, const std::string& id)
    {
        UserDescription d;
        d.userName = name;
        d.userId = id;
        return d;
    }

    // With the default ownerId the post has no known owner.
    InstagramElementDescription post(const std::string& code, const std::string& ownerId = "")
    {
        InstagramElementDescription d;
        d.shortcode = code;
        d.ownerId = ownerId;
        return d;
    }

    // The rows of posts <prefix>0 … owned by "9", stored by records already gone.
    std::vector<DatabasePhotoEntry> storedRows(const std::string& prefix, int count)
    {
        std::vector<DatabasePhotoEntry> rows;
        for (int i = 0; i < count; ++i)
        {
            // p is the sole reference taken here and ends with each pass. A later create with the
            // same code therefore starts from a record without a database id, which
            // RowFactoryAndStoringWriterShareTheId asserts.
            const PhotoImpl::Ptr p =
                PhotoImpl::create(core_, account_, post(prefix + std::to_string(i), "9"), false);
            // Written before the entry is taken, so that the returned row carries the id the
            // database gave it.
            p->writeToDb();
            rows.push_back(p->toDatabaseEntry());
        }
        return rows;
    }

    boost::shared_ptr<Account> account_;
    boost::shared_ptr<AccountContext> context_;
};

} // namespace

TEST_F(Records, SameUserSameRecordPerAccount)
{
    UserDescription full = user("ann", "1");
    full.biography = "bio";
    const UserImpl::Ptr a = UserImpl::create(core_, account_, full, false);
    // Same name and id but another biography. The last argument is false, so the record found is
    // returned as it was and still says "bio".
    UserDescription other = user("ann", "1");
    other.biography = "changed";
    EXPECT_EQ(a, UserImpl::create(core_, account_, other, false));
    EXPECT_EQ("bio", a->biography());
    // Another scope (no context: the engine's cache) gets its own record.
    EXPECT_NE(a, UserImpl::create(core_, Account::create(boost::none, "x"), full, false));
    // The façades share the record.
    EXPECT_EQ(User::create(a)->internalId(), User::create(a)->internalId());
    // A null record gives a null façade, not a façade around nothing.
    EXPECT_EQ(nullptr, User::create(boost::shared_ptr<User::Impl>()));
}

TEST_F(Records, NameOnlyRecordLearnsItsIdWithoutUpdate)
{
    // The record starts with a name and no id. The second call finds it by "bea" and takes over id
    // 42, although update is false: a missing id is filled in even when other data would be left
    // alone.
    const UserImpl::Ptr a = UserImpl::create(core_, account_, "bea");
    EXPECT_EQ(a, UserImpl::create(core_, account_, user("bea", "42"), false));
    EXPECT_EQ("42", a->userId());
    // The name is empty here, so the match must come from the id. This shows that the cache also
    // indexed the record under 42 once it became known.
    EXPECT_EQ(a, context_->userCache()->get(user("", "42")));
}

TEST_F(Records, MergeNeverEmpties)
{
    UserDescription first = user("cid", "3");
    first.biography = "kept";
    first.followersCount = 10u;
    first.followedByMe = true;
    const UserImpl::Ptr a = UserImpl::create(core_, account_, first, false);
    // The id is empty and the biography and follower count are unset, so "3", "kept" and 10 must
    // survive. The full name and followedByMe are set and must be taken over.
    UserDescription second = user("cid", "");
    second.fullName = "Cid";
    second.followedByMe = false;
    a->update(second);
    EXPECT_EQ("kept", a->biography());
    EXPECT_EQ(10, a->followersCount());
    EXPECT_EQ("3", a->userId());
    EXPECT_EQ("Cid", a->fullName());
    // False is an answer, unlike an unset flag, so it replaces the earlier true.
    EXPECT_EQ(false, a->followedByMe());
    // Descriptions alone leave the record short of fully initialized, even after a merge.
    // UserRowRoundTrip shows that a record restored from a row does count as such.
    EXPECT_FALSE(a->isFullyInitialized());
}

TEST_F(Records, CountersMoveOnlyWhenSet)
{
    const UserImpl::Ptr a = UserImpl::create(core_, account_, "dan");
    // The count is unknown, and stepping down from unknown must stay unknown instead of turning
    // into a number.
    a->decFollowersCount();
    EXPECT_EQ(boost::none, a->followersCount());
    UserDescription d = user("dan", "");
    // Zero is a known count, unlike none. The next decrement therefore works and gives 0 - 1 = -1,
    // with no stop at zero.
    d.followersCount = 0u;
    a->update(d);
    a->decFollowersCount();
    EXPECT_EQ(-1, a->followersCount());
}

TEST_F(Records, UserRowRoundTrip)
{
    UserDescription d = user("eve", "5");
    d.followsMe = false;
    d.biography = "b";
    UserImpl::Ptr a = UserImpl::create(core_, account_, d, false);
    // This flag is set as a named attribute and not through the description. It travels in the
    // row's additional parameters, so row.likedByMe below stays none while the restored record
    // still answers true.
    a->attribute("userLikedByMe", "1");
    a->writeToDb();
    ASSERT_TRUE(a->databaseId());
    const boost::uuids::uuid id = *a->databaseId();
    // Writing gave the record its uuid, and from then on the cache must find it by that as well.
    EXPECT_EQ(a, context_->userCache()->get(id));

    DatabaseUserEntry row = a->toDatabaseEntry();
    // A known false is stored as 0, while untold values stay none. Mixing up the two would turn
    // "unknown" into "no" after a restart.
    EXPECT_EQ(0, row.followsMe);
    EXPECT_EQ(boost::none, row.likedByMe);
    EXPECT_EQ(boost::none, row.followersCount);
    // Drops the test's own reference, so that the next create can build a record from the row
    // instead of handing back this one.
    a.reset();

    const UserImpl::Ptr restored = UserImpl::create(core_, account_, row);
    EXPECT_EQ(false, restored->followsMe());
    EXPECT_EQ(true, restored->likedByMe());
    EXPECT_EQ(boost::none, restored->commentedByMe());
    EXPECT_EQ("b", restored->biography());
    EXPECT_TRUE(restored->isFullyInitialized());
    EXPECT_EQ(restored, UserImpl::create(core_, account_, row));

    // With a new uuid and another name the row stands for a different stored user. Its additional
    // parameters are emptied, so nothing tells likedByMe and the answer is none, not false.
    row.id = velquor::generateUuid();
    row.additionalParams.clear();
    row.name = "other";
    const UserImpl::Ptr plain = UserImpl::create(core_, account_, row);
    EXPECT_EQ(boost::none, plain->likedByMe());
}

TEST_F(Records, FacadeWritesOnlyChangedAttributes)
{
    const boost::shared_ptr<User> u = User::create(core_, account_, "fay", "6");
    // Setting an attribute through the façade stores the record at once: one row exists without
    // any call to writeToDb().
    u->attribute("note", "x");
    EXPECT_EQ(1, count("User"));
    // A mark in the row shows whether the record was written again.
    exec("UPDATE User SET bio = 'mark'");
    u->attribute("note", "x");
    EXPECT_EQ("mark", value("SELECT bio FROM User"));
    // A changed value writes the row again from the record. The record has no biography, so the
    // write replaces 'mark' with an empty text, which is how the test notices it.
    u->attribute("note", "y");
    EXPECT_EQ("", value("SELECT bio FROM User"));
    EXPECT_EQ("y", u->attribute("note"));
}

TEST_F(Records, ClassificationFreshness)
{
    const UserImpl::Ptr a = UserImpl::create(core_, account_, "gus");
    // A record without any classification dates counts as outdated.
    EXPECT_TRUE(a->classificationOutdatedOrEmpty());
    // The dates are kept as text holding seconds since the epoch.
    const std::string now = std::to_string(std::time(nullptr));
    a->attribute("classification.interesting.date", now);
    a->attribute("classification.gender.date", now);
    // Two of the three dates are fresh, but language has none yet, and one missing date is enough
    // to make the whole classification outdated.
    EXPECT_TRUE(a->classificationOutdatedOrEmpty());
    a->attribute("classification.language.date", now);
    EXPECT_FALSE(a->classificationOutdatedOrEmpty());
    // Eight days back, 8 * 24 * 3600 = 691200 seconds, is too old. One stale date outweighs the
    // two fresh ones.
    a->attribute("classification.gender.date", std::to_string(std::time(nullptr) - 8 * 24 * 3600));
    EXPECT_TRUE(a->classificationOutdatedOrEmpty());
}

TEST_F(Records, PostIndexesAcrossAccounts)
{
    const boost::shared_ptr<Account> second = Account::create(boost::none, "second");
    const PhotoImpl::Ptr a = PhotoImpl::create(core_, account_, post("C1"), false);
    EXPECT_EQ(a, PhotoImpl::create(core_, account_, post("C1"), false));
    // The same code under another account gives a separate record, so the code alone does not
    // identify a post within an engine.
    const PhotoImpl::Ptr b = PhotoImpl::create(core_, second, post("C1"), false);
    EXPECT_NE(a, b);
    // Without a short code every call makes a new record.
    EXPECT_NE(PhotoImpl::create(core_, account_, post(""), false),
              PhotoImpl::create(core_, account_, post(""), false));

    // A found record moves to the given account; without update its data stays.
    InstagramElementDescription changed = post("C1");
    changed.caption = "new";
    const PhotoImpl::Ptr again = PhotoImpl::create(core_, account_, changed, false);
    EXPECT_EQ(a, again);
    EXPECT_EQ("", a->title());
    // The same description with update set to true: now the caption reaches the record found and
    // shows up as its title.
    PhotoImpl::create(core_, account_, changed, true);
    EXPECT_EQ("new", a->title());

    // Stored, then found by its uuid.
    a->writeToDb();
    ASSERT_TRUE(a->databaseId());
    DatabasePhotoEntry row = a->toDatabaseEntry();
    EXPECT_EQ(a, PhotoImpl::create(core_, account_, row));
}

// The post records belong to their engine: a second engine makes its own for
// the same code and row, and records made without an engine share nothing.
TEST_F(Records, EachEngineKeepsItsOwnPostRecords)
{
    // Has its own database file but gets the same account in the calls below, so a difference
    // between the records can come from the engine alone.
    const boost::shared_ptr<Core> other = Core::create(core_->log(), path("other.db"));
    const PhotoImpl::Ptr mine = PhotoImpl::create(core_, account_, post("C9"), false);
    const PhotoImpl::Ptr theirs = PhotoImpl::create(other, account_, post("C9"), false);
    EXPECT_NE(mine, theirs);
    EXPECT_EQ(theirs, PhotoImpl::create(other, account_, post("C9"), false));

    mine->writeToDb();
    ASSERT_TRUE(mine->databaseId());
    const DatabasePhotoEntry row = mine->toDatabaseEntry();
    EXPECT_EQ(mine, PhotoImpl::create(core_, account_, row));
    // The row's uuid was given by the first engine's database, and theirs was never written. The
    // second engine must therefore reach its record through the code C9.
    EXPECT_EQ(theirs, PhotoImpl::create(other, account_, row));

    // With a null engine there is no index to search, so two equal calls give two records, and a
    // stored row does not lead back to mine either.
    const boost::shared_ptr<EngineServices> none;
    EXPECT_NE(PhotoImpl::create(none, account_, post("C9"), false),
              PhotoImpl::create(none, account_, post("C9"), false));
    EXPECT_NE(mine, PhotoImpl::create(none, account_, row));
    // This engine was made by the test itself, so the test also disposes it.
    other->dispose();
}

TEST_F(Records, CommentedFlagFollowsTheReply)
{
    const PhotoImpl::Ptr a = PhotoImpl::create(core_, account_, post("C2"), false);
    a->setCommentedByMe(true);
    InstagramElementDescription none = post("C2");
    // A post with no comments cannot have one from this account, so a count of 0 clears the flag
    // set above.
    none.commentsCount = 0;
    a->update(none);
    EXPECT_EQ(false, a->commentedByMe());
    // A reply that does not tell keeps the known flags.
    a->setLikedByMe(true);
    // This description has neither a comment count nor a liked flag, so both flags keep their last
    // values, true and false.
    a->update(post("C2"));
    EXPECT_EQ(true, a->likedByMe());
    EXPECT_EQ(false, a->commentedByMe());
}

TEST_F(Records, VideoWithoutAddress)
{
    InstagramElementDescription d = post("C3");
    d.isVideo = true;
    d.displayUrl = "https://cdn/d.jpg";
    const PhotoImpl::Ptr a = PhotoImpl::create(core_, account_, d, false);
    // A video without a video address falls back to its display picture. The row's mediaUrl stays
    // empty, so the fallback is worked out on reading and never stored as if it were the video.
    EXPECT_EQ("https://cdn/d.jpg", a->mediaUrl());
    EXPECT_EQ("", a->toDatabaseEntry().mediaUrl);
    EXPECT_EQ(1, a->toDatabaseEntry().isVideo);
}

TEST_F(Records, OwnerRowMustMatch)
{
    DatabasePhotoEntry row;
    row.instagramCode = "C4";
    row.userId = "100";
    row.userName = "own";
    DatabaseUserEntry owner;
    // The names agree but the ids differ, 101 against 100. The id decides, and the factory throws
    // instead of attaching the wrong owner.
    owner.name = "own";
    owner.instagramId = "101";
    EXPECT_EQ("Inacceptable post owner.",
              test::failureOf([&] { PhotoImpl::create(core_, account_, row, owner); }));
    owner.instagramId = "100";
    const PhotoImpl::Ptr a = PhotoImpl::create(core_, account_, row, owner);
    EXPECT_EQ("own", a->user()->userName());
    // The owner was built from a user row, so it counts as fully initialized, unlike one known
    // from a description.
    EXPECT_TRUE(a->user()->isFullyInitialized());
}

TEST_F(Records, BareCodeOwnerIsKeptPerPost)
{
    // A post made from its code alone knows no owner. user() still answers with a nameless one and
    // keeps it, so asking twice gives the same internal id. C5 and C6 must not share theirs, or
    // two unknown owners would pass for one user.
    const PhotoImpl::Ptr a = PhotoImpl::create(core_, account_, "C5");
    const PhotoImpl::Ptr b = PhotoImpl::create(core_, account_, "C6");
    EXPECT_EQ(a->user()->internalId(), a->user()->internalId());
    EXPECT_NE(a->user()->internalId(), b->user()->internalId());
    EXPECT_EQ("", a->user()->userName());
}

TEST_F(Records, PostPlaceAndUrl)
{
    InstagramElementDescription d = post("C7");
    EXPECT_EQ(nullptr, PhotoImpl::create(core_, account_, d, false)->place());
    // A new code, because create without update could otherwise hand back the C7 record, which has
    // no place.
    d.shortcode = "C8";
    d.location = velquor::instagram::SimpleLocation{"55", "Cafe", ""};
    const PhotoImpl::Ptr a = PhotoImpl::create(core_, account_, d, false);
    ASSERT_NE(nullptr, a->place());
    EXPECT_EQ("55", a->place()->id());
    EXPECT_EQ("https://www.instagram.test/p/C8/", a->url());
    EXPECT_EQ("https://www.instagram.test/explore/locations/55/", a->place()->url());
}

TEST(Places, IdAndUrl)
{
    velquor::instagram::PlaceDescription d;
    // With no id of its own, the place uses the Facebook id for both id() and its address.
    d.facebookPlaceId = "123";
    const boost::shared_ptr<Place> fb = Place::create(d, velquor::instagram::SiteAddress::defaults());
    EXPECT_EQ("123", fb->id());
    EXPECT_EQ("https://www.instagram.com/explore/locations/123/", fb->url());
    EXPECT_EQ(0, fb->type());
    // Coordinates and the public page flag were not told, so they read as none and not as 0 or
    // false.
    EXPECT_EQ(boost::none, fb->lat());
    EXPECT_EQ(boost::none, fb->lng());
    EXPECT_EQ(boost::none, fb->hasPublicPage());

    // Once both ids are set, the place's own id wins in id(), and the Facebook id can still be
    // read separately.
    d.id = "9";
    const boost::shared_ptr<Place> both = Place::create(d, velquor::instagram::SiteAddress::defaults());
    EXPECT_EQ("9", both->id());
    EXPECT_EQ("123", both->facebookPlaceId());

    const boost::shared_ptr<Hashtag> tag =
        Hashtag::create(boost::make_shared<HashtagImpl>("sun", "77", boost::optional<long long>()));
    EXPECT_EQ("sun", tag->name());
    EXPECT_EQ(boost::none, tag->mediaCount());
}

// Both post indexes and the user cache from four threads: posts made from
// descriptions and rows, updated and written, with owners.
TEST_F(Records, IndexesOnFourThreads)
{
    const std::vector<DatabasePhotoEntry> rows = storedRows("T", 20);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back(
            [&, t]
            {
                for (int i = 0; i < 200; ++i)
                {
                    // The shift by t lets the threads meet on the same 20 posts at different
                    // steps: thread 3 at i = 18 takes (18 + 3) % 20 = 1, the post thread 0 takes
                    // at i = 1.
                    const int n = (i + t) % 20;
                    InstagramElementDescription d = post("T" + std::to_string(n), "9");
                    d.commentsCount = i;
                    // Every fifth step updates the record, 40 of the 200 per thread, so plain
                    // lookups run next to changes.
                    const PhotoImpl::Ptr byCode = PhotoImpl::create(core_, account_, d, (i % 5) == 0);
                    // byCode is still held, so the lookup by row must arrive at the same record. A
                    // different pointer would mean that the two indexes disagree.
                    const PhotoImpl::Ptr byRow = PhotoImpl::create(core_, account_, rows[n]);
                    EXPECT_EQ(byCode, byRow);
                    byCode->user();
                    // Only seven users, w0 to w6, for 800 calls in all, so the threads keep
                    // merging into the same cached records.
                    UserImpl::create(core_, account_,
                                     user("w" + std::to_string(i % 7), std::to_string(i % 7)), true);
                }
            });
    }
    // The threads use rows and the fixture by reference, so they must end before the test returns.
    for (std::thread& thread : threads)
        thread.join();
}

// A post made from a description, not yet stored, is then given its stored
// row's id by the row factory on one thread while another finds it by code
// and stores it: both reach the id through the code index.
TEST_F(Records, RowFactoryAndStoringWriterShareTheId)
{
    const std::vector<DatabasePhotoEntry> rows = storedRows("R", 40);
    for (const DatabasePhotoEntry& row : rows)
    {
        ASSERT_TRUE(row.id);
        // The records behind the rows are gone, so this makes a fresh one that does not know it is
        // already stored. Holding it ensures that both threads work on this record.
        const PhotoImpl::Ptr held = PhotoImpl::create(core_, account_, post(row.instagramCode, "9"), false);
        ASSERT_FALSE(held->hasDatabaseId());
        InstagramElementDescription changed = post(row.instagramCode, "9");
        changed.likesCount = 5;
        std::thread fromRow([&]
                            { EXPECT_EQ(row.id, PhotoImpl::create(core_, account_, row)->databaseId()); });
        std::thread fromCode([&] { EXPECT_EQ(held, PhotoImpl::create(core_, account_, changed, true)); });
        // Joined within the loop: each row gets a race of its own, and the threads refer to row,
        // held and changed, which end with the pass.
        fromRow.join();
        fromCode.join();
        // Whichever thread came first, the record must end up with the id the row already had.
        EXPECT_EQ(row.id, held->databaseId());
    }
    // Every write found the row's id: nothing was inserted twice.
    EXPECT_EQ(static_cast<long long>(rows.size()), count("Photo"));
}

// One stored user written from two threads at once, as the user interface
// and an action may: each write finds the id, and it stays the same.
TEST_F(Records, UserWritersShareTheId)
{
    const UserImpl::Ptr stored = UserImpl::create(core_, account_, user("sam", "5"), false);
    // The first write happens before the threads start, so the row and its id exist and the
    // threads compete on rewriting, not on inserting.
    stored->writeToDb();
    const boost::optional<boost::uuids::uuid> id = stored->databaseId();
    ASSERT_TRUE(id);
    auto write = [&]
    {
        for (int i = 0; i < 50; ++i)
            stored->writeToDb();
    };
    std::thread a(write), b(write);
    a.join();
    b.join();
    EXPECT_EQ(id, stored->databaseId());
    // After 1 + 2 * 50 writes there is still a single row for the name.
    EXPECT_EQ("1", value("SELECT COUNT(*) FROM User WHERE name = 'sam'"));
}

TEST_F(Records, RefreshRefusesNamesThatCannotBeAddressed)
{
    // Names that would not stay one path segment of a profile address: an empty one, a step to the
    // parent, one that opens a query and one with a slash. They are refused with an error instead
    // of being requested.
    struct Case
    {
        const char* name;
        int error;
    } cases[] = {{"", 1}, {"../etc", 1}, {"a?__a=1", 1}, {"a/b", 1}};
    for (const Case& c : cases)
    {
        const boost::shared_ptr<User> u = User::create(UserImpl::createAccount(core_, account_, c.name));
        // Answered from the engine main thread.
        auto done = std::make_shared<std::promise<boost::system::error_code>>();
        u->refreshData([done](const RefreshResult& r) { done->set_value(r.response.error); });
        auto future = done->get_future();
        ASSERT_EQ(std::future_status::ready, future.wait_for(std::chrono::seconds(5))) << c.name;
        const boost::system::error_code got = future.get();
        EXPECT_EQ(c.error, got.value()) << c.name;
        EXPECT_STREQ("velquor.ic.general", got.category().name()) << c.name;
    }
    // A name that cannot be addressed gives an empty url, not an address leading elsewhere.
    EXPECT_EQ("", User::create(UserImpl::createAccount(core_, account_, "a/b"))->url());
    EXPECT_EQ("https://www.instagram.test/ok/",
              User::create(UserImpl::createAccount(core_, account_, "ok"))->url());

    // From here on this local hides the fixture's post() helper. The slash in the code below has
    // the same effect as one in a user name: error value 1.
    auto post = std::make_shared<std::promise<boost::system::error_code>>();
    Photo::create(PhotoImpl::create(core_, account_, "bad/code"))
        ->refreshData([post](const RefreshResult& r) { post->set_value(r.response.error); });
    auto answer = post->get_future();
    ASSERT_EQ(std::future_status::ready, answer.wait_for(std::chrono::seconds(5)));
    EXPECT_EQ(1, answer.get().value());
}
