// An account's black and unfollow lists as the engine asks them: the two
// list predicates by user, by a post's owner and by id, a user record's
// unfollowed flag, and every reader and action that drops or skips a listed
// user, over the site stand-in with a logged-in account on a real Core.

#include <velquor/instagramcommunity/accounts/ListPredicates.h>

#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "records/details/PhotoImpl.h"
#include "records/details/UserImpl.h"
#include <velquor/instagram/Descriptions.h>
#include <velquor/instagramcommunity/accounts/AccountContext.h>
#include <velquor/instagramcommunity/accounts/SearchResult.h>
#include <velquor/instagramcommunity/accounts/UsersListInternal.h>
#include <velquor/instagramcommunity/actions/ActionFollow.h>
#include <velquor/instagramcommunity/common/Account.h>
#include <velquor/instagramcommunity/common/ErrorCategories.h>
#include <velquor/instagramcommunity/records/Comment.h>
#include <velquor/instagramcommunity/records/Photo.h>
#include <velquor/instagramcommunity/records/User.h>
#include <velquor/instagramcommunity/services/ParseCommentsAsync.h>
#include <velquor/instagramcommunity/services/search/SearchPhotosAsync.h>
#include <velquor/instagramcommunity/services/search/SearchPostsTraversalAsync.h>
#include <velquor/instagramcommunity/services/search/SearchUsersAsync.h>
#include <velquor/testkit/InstagramStandInComments.h>
#include <velquor/testkit/InstagramStandInPostPages.h>

#include "StageTestSupport.h"
#include "StandInTestSupport.h"

namespace velquor
{
namespace instagramcommunity
{
namespace test
{
namespace
{

using UsersPtr = boost::shared_ptr<User>;
using Names = std::set<std::string>;

// One user per list state: ann black-listed, ben on the unfollow list, cid
// on both, dot on neither.
struct Listed
{
    const char* name;
    const char* id;
    bool black;
    bool unfollow;
};

// The rows cover the four combinations of the two flags. Their order counts too: the test of the
// unfollowed flag takes dot as kListed[3], and the callers' test names ben and dot as the users
// not black-listed, so a new or moved row has to be matched there.
const Listed kListed[] = {
    {"ann", "7001", true, false},
    {"ben", "7002", false, true},
    {"cid", "7003", true, true},
    {"dot", "7004", false, false},
};

// Fills the account's two lists from kListed before each test. The tests then mostly ask with
// newly made User and Photo records, so an answer has to come from the lists and not from a record
// that was put on them.
class ListPredicates : public StandInLoggedInTest
{
protected:
    void SetUp() override
    {
        StandInLoggedInTest::SetUp();
        context_ = core_->accountContext(account_).lock();
        // A fatal failure here leaves SetUp before the loop dereferences the context, and gtest
        // then skips the test body.
        ASSERT_TRUE(context_);
        for (const Listed& user : kListed)
        {
            // Two separate checks rather than an either-or, because cid has both flags set and
            // must go on both lists.
            if (user.black)
            {
                ASSERT_TRUE(addToList(*context_->blackList(), listedUser(user)));
            }
            if (user.unfollow)
            {
                ASSERT_TRUE(addToList(*context_->unfollowList(), listedUser(user)));
            }
        }
    }

    void TearDown() override
    {
        // The fixture's strong reference goes first, so that it does not keep the context alive
        // while the base class takes the engine down. A test may have reset it already, and a
        // second reset does nothing.
        context_.reset();
        StandInLoggedInTest::TearDown();
    }

    // A user the lists take without a refresh: name, id and picture known.
    UsersPtr listedUser(const Listed& user)
    {
        const UsersPtr made = User::create(core_, account_, user.name, user.id);
        made->getImpl()->setThumbnailPath(path(std::string(user.name) + ".jpg"));
        return made;
    }

    // A post of this account whose description names the owner id, with the
    // owner record given as the user whose post list holds it.
    boost::shared_ptr<Photo> postOwnedBy(const std::string& code, const std::string& ownerId,
                                         const UsersPtr& owner = nullptr)
    {
        // The owner id and the owner record are two separate ways to the owner. Without an owner
        // argument only the id in the description can answer; with an empty ownerId and an owner
        // only the record can.
        instagram::InstagramElementDescription description;
        description.shortcode = code;
        description.ownerId = ownerId;
        const PhotoImpl::Ptr record = PhotoImpl::create(core_, account_, description, false);
        if (owner)
            record->setListedBy(owner->getImpl());
        return Photo::create(record);
    }

    // A strong reference to the context of account_. A test that wants to see the engine expire
    // has to drop it first.
    boost::shared_ptr<AccountContext> context_;
};

// --- the predicates ---------------------------------------------------------------------

TEST_F(ListPredicates, AskTheUserThePostsOwnerIdAndItsOwnerRecord)
{
    // The predicates come in two forms: one takes the engine as a shared pointer with a user and a
    // post, the other takes it by reference with a bare id. This pointer serves the first form,
    // *core_ the second.
    const boost::shared_ptr<EngineServices> services = core_;
    for (const Listed& listed : kListed)
    {
        SCOPED_TRACE(listed.name);
        // The name differs from the listed one and the id does not, so "ann-again" with 7001 must
        // still be found on the black list: membership goes by id.
        const UsersPtr user = User::create(core_, account_, std::string(listed.name) + "-again", listed.id);
        const boost::shared_ptr<Photo> byOwnerId = postOwnedBy(std::string("P") + listed.id, listed.id);
        // The description knows no owner; the record set on it does.
        const boost::shared_ptr<Photo> byOwnerRecord = postOwnedBy(std::string("R") + listed.id, "", user);
        // The id 9999 is on neither list, so in the row that pairs this user with a listed post
        // the yes can come only from the post. A user who is not listed must not end the question
        // early.
        const UsersPtr stranger = User::create(core_, account_, "stranger", "9999");

        // Each of the first three rows leaves one way to the listed id open, so a failure names
        // the way that broke. For dot the four rows must answer no.
        const struct
        {
            const char* form;
            UsersPtr user;
            boost::shared_ptr<Photo> post;
        } forms[] = {
            {"user", user, nullptr},
            {"post by owner id", nullptr, byOwnerId},
            {"post by owner record", nullptr, byOwnerRecord},
            {"unlisted user, listed post", stranger, byOwnerId},
        };
        for (const auto& form : forms)
        {
            // Both lists are asked for each form, which shows they are not mixed up: ben gives
            // false here and true on the next check, ann the reverse.
            EXPECT_EQ(listed.black, isBlacklisted(services, account_, form.user, form.post)) << form.form;
            EXPECT_EQ(listed.unfollow, isUnfollowlisted(services, account_, form.user, form.post))
                << form.form;
        }
        EXPECT_EQ(listed.black, isBlacklisted(*core_, account_, listed.id));
        EXPECT_EQ(listed.unfollow, isUnfollowlisted(*core_, account_, listed.id));
    }
}

TEST_F(ListPredicates, AnswerFalseWithoutSomethingToAskOrSomewhereToLook)
{
    const boost::shared_ptr<EngineServices> services = core_;
    // cid and the post carry 7003, which is on both lists of account_. In the rows that use them,
    // a false answer therefore comes from the missing or different engine or account, not from an
    // unlisted id.
    const UsersPtr cid = User::create(core_, account_, "cid", "7003");
    const boost::shared_ptr<Photo> post = postOwnedBy("PC", "7003");
    // Another account of the engine, with lists of its own and nothing on them.
    const boost::shared_ptr<AccountImpl> other = AccountImpl::create(core_, "other");
    // Has to succeed, or the row for another account's lists would only repeat the one for an
    // account without a context.
    ASSERT_TRUE(core_->addAccount(other));
    // A stored account the engine never registered: no context.
    const boost::shared_ptr<Account> unknown = Account::create(addAccount("unknown"), "Unknown");

    const struct
    {
        const char* what;
        boost::shared_ptr<EngineServices> core;
        boost::shared_ptr<Account> account;
        UsersPtr user;
        boost::shared_ptr<Photo> post;
    } cases[] = {
        {"no user, no post", services, account_, nullptr, nullptr},
        {"no engine", nullptr, account_, cid, post},
        {"no account", services, nullptr, cid, post},
        {"an account without a context", services, unknown, cid, post},
        {"another account's lists", services, other, cid, post},
        {"a user without an id", services, account_, User::create(core_, account_, "nobody", ""), nullptr},
        {"a post without an owner id", services, account_, nullptr, postOwnedBy("P0", "")},
    };
    for (const auto& c : cases)
    {
        // The shared-pointer form must take a null engine, account, user or post and answer false
        // instead of failing.
        EXPECT_FALSE(isBlacklisted(c.core, c.account, c.user, c.post)) << c.what;
        EXPECT_FALSE(isUnfollowlisted(c.core, c.account, c.user, c.post)) << c.what;
    }
    // The same limits for the form that takes an id: an empty id, an account without a context,
    // and an account whose own lists are empty.
    EXPECT_FALSE(isBlacklisted(*core_, account_, ""));
    EXPECT_FALSE(isBlacklisted(*core_, unknown, "7003"));
    EXPECT_FALSE(isUnfollowlisted(*core_, other, "7003"));
    // The test added this account to the engine itself, so it also disposes of it, after the last
    // question to its lists.
    other->dispose();
}

// --- a user record's unfollowed flag ---------------------------------------------------------

TEST_F(ListPredicates, AUserIsUnfollowedWhileOnItsAccountsUnfollowList)
{
    // ben and dot are made once and asked again after the list changes. Their answers must change
    // with the list, so the flag is looked up at each call and not stored when the record is made.
    const UsersPtr ben = User::create(core_, account_, "ben", "7002");
    const UsersPtr dot = User::create(core_, account_, "dot", "7004");
    EXPECT_TRUE(ben->isUnfollowed());
    EXPECT_TRUE(User::create(core_, account_, "cid", "7003")->isUnfollowed());
    EXPECT_FALSE(dot->isUnfollowed());
    EXPECT_FALSE(User::create(core_, account_, "ann", "7001")->isUnfollowed()) << "black list only";
    EXPECT_FALSE(User::create(UserImpl::create(core_, nullptr, "ben", "7002"))->isUnfollowed())
        << "no account";

    // This is not the record SetUp put on the list but another with the same name and id, so
    // remove() has to find the entry by its data and not by the pointer.
    context_->unfollowList()->remove(ben);
    EXPECT_FALSE(ben->isUnfollowed());
    // kListed[3] is dot, whose record above was made while the user was on neither list.
    ASSERT_TRUE(addToList(*context_->unfollowList(), listedUser(kListed[3])));
    EXPECT_TRUE(dot->isUnfollowed());

    // The engine gone: the records stay, the answer is no.
    const boost::weak_ptr<Core> engine = core_;
    // The context reference goes before the account and the engine are disposed of and the
    // fixture's core is closed. Any strong reference left over would keep the engine alive and
    // fail the check on the weak pointer.
    context_.reset();
    account_->dispose();
    core_->dispose();
    closeCore();
    ASSERT_TRUE(engine.expired());
    // dot was unfollowed a moment ago, so a no here comes from the lost engine and not from the
    // list.
    EXPECT_FALSE(dot->isUnfollowed());
    EXPECT_FALSE(User::create(UserImpl::create(nullptr, nullptr, "dot", "7004"))->isUnfollowed());
}

// --- the callers ---------------------------------------------------------------------------

// The readers drop black-listed users only; the follow action also skips
// users on the unfollow list.
class ListPredicatesCallers : public ListPredicates
{
protected:
    // Builds three scenes on the site, one for each kind of reader: comments on olga's post, posts
    // by several owners in pia's list, and likers of tina's post. Each scene holds the four listed
    // users once, so whoever is missing from a result was dropped by the reader.
    void SetUp() override
    {
        ListPredicates::SetUp();
        // Without this the follow action would let ben through, as the end of the test shows by
        // turning it off again.
        core_->unfollowListEnabled(true);

        // Comments on a post of olga's, one by each listed user.
        testkit::StandInPostPage talk;
        talk.shortCode = kTalk;
        talk.owner.user = testkit::StandInUser("olga");
        profiles_.addPostPage(talk);
        std::vector<testkit::StandInComment> comments;
        for (const Listed& user : kListed)
        {
            testkit::StandInComment comment;
            // The comment's id is the user's name, so commentAuthors() can compare comment ids
            // with names directly. The listed id goes into authorId.
            comment.id = user.name;
            comment.text = "hi";
            comment.createdAt = 1700000000;
            comment.authorId = user.id;
            comment.authorName = user.name;
            comments.push_back(comment);
        }
        comments_.setComments(kTalk, comments);

        // pia's list shows one post by each listed user.
        site_.addUser(testkit::StandInUser("pia"));
        std::vector<testkit::StandInListedPost> shown;
        for (const Listed& user : kListed)
        {
            testkit::StandInListedPost post;
            // The same device as with the comments: the post is called after its owner, so the
            // photo id that postOwners() reads is a name from kListed.
            post.id = user.name;
            post.takenAt = 1700000000;
            post.ownerId = user.id;
            shown.push_back(post);
        }
        posts_.setPages(testkit::GraphList::UserPosts, site_.user("pia")->id, {page(shown)});

        // tina's one post is liked by each listed user.
        site_.addUser(testkit::StandInUser("tina"));
        testkit::StandInListedPost own;
        own.id = "t0";
        own.takenAt = 1700000000;
        own.ownerId = site_.user("tina")->id;
        posts_.setPages(testkit::GraphList::UserPosts, own.ownerId, {page({own})});
        testkit::StandInPostPage liked;
        // With the id t0 the code is "St0". The post page and the likers are stored under this one
        // code, so both must take it from the same post.
        liked.shortCode = "S" + own.id;
        liked.owner.user = testkit::StandInUser("tina");
        profiles_.addPostPage(liked);
        std::vector<testkit::StandInLiker> likers;
        for (const Listed& user : kListed)
            likers.push_back({user.id, user.name});
        posts_.setLikers(liked.shortCode, likers);
    }

    static testkit::StandInListPage page(std::vector<testkit::StandInListedPost> posts)
    {
        testkit::StandInListPage one;
        one.posts = std::move(posts);
        // Ends the list after this page, so a reader does not ask for another.
        one.hasNextPage = false;
        return one;
    }

    // For the two stages that deliver users. SetUp adds only pia and tina to the site as users;
    // the listed four appear there merely as authors, owners and likers, so a refresh of their
    // records is turned off.
    static KeyValueMap noRefresh()
    {
        KeyValueMap settings;
        settings.set(SearchUsersAsync::kDisableUserUpdate, "1");
        return settings;
    }

    // The names a stage delivered: `name` reads one from a result.
    Names delivered(SearchAsyncBase& stage, std::function<std::string(const SearchResult&)> name)
    {
        // A set, so the order of delivery does not matter; a name delivered twice would not show
        // either.
        Names names;
        // A report without a result, such as one that only ends the stage, becomes an empty string
        // and is left out below. Errors are not looked at here: a stage that fails shows up as
        // names missing from the set.
        const auto reports = driveStage<std::string>(
            *core_, stage,
            [&name](const boost::shared_ptr<SearchResult>& result, const boost::system::error_code&, bool)
            { return result ? name(*result) : std::string(); });
        for (const std::string& found : reports)
            if (!found.empty())
                names.insert(found);
        return names;
    }

    Names commentAuthors()
    {
        return delivered(*ParseCommentsAsync::create(core_, account_, kTalk, {}),
                         [](const SearchResult& result)
                         { return result.comment() ? result.comment()->id() : std::string(); });
    }

    Names commenters()
    {
        const auto source = SearchUsersAsync::create(core_, account_,
                                                     std::string("commentersofpost:") + kTalk, false, {}, {});
        source->applySettings(noRefresh());
        return delivered(*source, [](const SearchResult& result)
                         { return result.user() ? result.user()->userName() : std::string(); });
    }

    Names postOwners()
    {
        const auto source =
            SearchPhotosAsync::create(core_, account_, "pia", std::chrono::system_clock::time_point(), {});
        return delivered(*source, [](const SearchResult& result)
                         { return result.photo() ? result.photo()->id() : std::string(); });
    }

    Names likers()
    {
        const auto source = SearchPostsTraversalAsync::create(core_, account_, "tina",
                                                              SearchPostsTraversalAsync::Likers, false, {});
        source->applySettings(noRefresh());
        return delivered(*source, [](const SearchResult& result)
                         { return result.user() ? result.user()->userName() : std::string(); });
    }

    // Only check() is asked, so no follow is carried out. A refusal must be action_skipped; any
    // other error fails the test with the user's name instead of passing as a skip.
    Names followable()
    {
        Names names;
        for (const Listed& user : kListed)
        {
            const auto follow = ActionFollow::create(
                core_, account_, User::create(core_, account_, user.name, user.id), RelationshipActionFollow);
            const boost::system::error_code checked = follow->check();
            if (!checked)
                names.insert(user.name);
            else
                EXPECT_EQ(make_error_code(error::general::action_skipped), checked) << user.name;
        }
        return names;
    }

    static constexpr const char* kTalk = "TALK1";
    // Stands before posts_ on purpose. Members are built in the order of declaration, so the
    // routes of posts_ come later and win, and its handler can reach comments_.
    testkit::InstagramStandInComments comments_{site_};
    // The later route of a path wins: the post lists hand the comment
    // queries on.
    testkit::InstagramStandInPostPages posts_{site_, [this](testkit::StandInExchange& exchange)
                                              {
                                                  // A query that is not about comments gets no page
                                                  // here and goes on to the site's general answer.
                                                  if (auto page = comments_.answer(exchange))
                                                      return std::move(*page);
                                                  return exchange.site().generatedGraphql(exchange);
                                              }};
};

TEST_F(ListPredicatesCallers, EachDropsOrSkipsWhatTheListsHold)
{
    // ben counts as unlisted for the readers, which look at the black list only. The follow action
    // alone expects just dot.
    const Names unlisted = {"ben", "dot"};
    const struct
    {
        const char* caller;
        std::function<Names()> kept;
        Names expected;
    } callers[] = {
        {"comment parser", [this] { return commentAuthors(); }, unlisted},
        {"user search", [this] { return commenters(); }, unlisted},
        {"post search", [this] { return postOwners(); }, unlisted},
        {"traversal", [this] { return likers(); }, unlisted},
        {"follow action", [this] { return followable(); }, {"dot"}},
    };
    for (const auto& c : callers)
        EXPECT_EQ(c.expected, c.kept()) << c.caller;

    // With the unfollow list out of use only the black list stops a follow.
    core_->unfollowListEnabled(false);
    // ben is followable again, while ann and cid stay out through the black list.
    EXPECT_EQ(unlisted, followable());
}

} // namespace
} // namespace test
} // namespace instagramcommunity
} // namespace velquor
