#include <gtest/gtest.h>

#include <velquor/http/HttpErrors.h>
#include <velquor/instagramcommunity/accounts/AccountContext.h>
#include <velquor/instagramcommunity/accounts/UsersListInternal.h>
#include <velquor/instagramcommunity/actions/ActionFollow.h>
#include <velquor/instagramcommunity/common/ErrorCategories.h>
#include <velquor/instagramcommunity/events/LabeledTimingEvents.h>
#include <velquor/instagramcommunity/records/User.h>
#include <velquor/testkit/InstagramStandInFriendships.h>

#include "ActionTestSupport.h"
#include "StandInTestSupport.h"
#include "records/details/UserImpl.h"

namespace velquor
{
namespace instagramcommunity
{
namespace test
{
namespace
{

using boost::system::error_code;
using testkit::FriendshipFault;

class FollowRun : public StandInTest
{
protected:
    // The core made by the base is disposed and replaced by one whose action pause is 1 ms with no
    // spread, so runs do not wait long. Whatever belongs to the core must be set after open():
    // reachTheStandIn() and the activity feed switch act on the new one.
    void SetUp() override
    {
        StandInTest::SetUp();
        CoreOptions options;
        options.actionPause = std::chrono::milliseconds(1);
        options.actionPauseSpread = std::chrono::nanoseconds(0);
        core_->dispose();
        open(path("data"), options);
        reachTheStandIn();
        core_->setDisableActivityFeed(true);
        testkit::StandInProfile own;
        own.user = testkit::StandInUser("anna", "100");
        own.user.following = ownFollows_;
        // Registered before any login, so that the own profile page can be served from the first
        // run on. It shows 10 follows, the number the count checks start from.
        profiles_.addProfile(own);
    }

    void TearDown() override
    {
        // The account is null when a test ended before its login succeeded. It is disposed while
        // the core still exists, hence before the base's TearDown.
        if (account_)
            account_->dispose();
        StandInTest::TearDown();
    }

    void login()
    {
        account_ = loggedInAccount(login_, "anna", kPassword);
        ASSERT_TRUE(account_);
        // Adding the account to the core is what the tests with context() and stored rows rely on.
        // AccountWithoutIdentifierGetsFlagsButNoRows leaves this step out on purpose.
        ASSERT_TRUE(core_->addAccount(account_));
    }

    // Registers the profile with the site and returns a record that knows only the name. The id is
    // left empty, so an id in a POST path, such as 4242 for bob, must have been read from the site
    // during the run.
    boost::shared_ptr<User> target(const std::string& name, const std::string& id, bool isPrivate = false,
                                   bool followed = false)
    {
        testkit::StandInProfile profile;
        profile.user = testkit::StandInUser(name, id);
        profile.user.isPrivate = isPrivate;
        profile.followedByViewer = followed;
        profile.pictureUrl = "-";
        friendships_.addTarget(profile);
        return User::create(core_, account_, name, "");
    }

    std::vector<testkit::RecordedRequest> friendshipPosts()
    {
        std::vector<testkit::RecordedRequest> posts;
        // rfind with position 0 can match only at the start of the path, so this is a prefix test.
        // The matching requests are copied out in the order the server lists them.
        for (const testkit::RecordedRequest& request : site_.server().requests())
            if (request.method == "POST" && request.path().rfind("/web/friendships/", 0) == 0)
                posts.push_back(request);
        return posts;
    }

    // lock() turns the core's weak reference into an owning one, and gives null if the context is
    // gone. The tests dereference it directly, so they call login() first.
    boost::shared_ptr<AccountContext> context() { return core_->accountContext(account_).lock(); }

    int ownFollows_ = 10;
    // Members are built in this order, after those of the base, so site_ and profiles_ already
    // exist when they are passed on here.
    testkit::InstagramStandInLogin login_{site_};
    testkit::InstagramStandInFriendships friendships_{site_, profiles_};
    boost::shared_ptr<AccountImpl> account_;
};

TEST_F(FollowRun, FollowOfAPublicUserSendsOnePostAndRecordsIt)
{
    login();
    const auto bob = target("bob", "4242");
    const auto action = ActionFollow::create(core_, account_, bob, RelationshipActionFollow);
    // Puts bob on the unfollow list through a second record, so that the check after the run has
    // an entry to see removed. Switching the list off afterwards shows that the removal does not
    // depend on that switch.
    ASSERT_TRUE(addToList(*context()->unfollowList(), User::create(core_, account_, "bob", "4242")));
    core_->unfollowListEnabled(false);
    const ActionResult result = runOnce(action);
    EXPECT_EQ(result.status, ActionResultDone);
    EXPECT_FALSE(result.error);
    EXPECT_EQ(action->status(), InstagramActionCompleted);
    ASSERT_TRUE(result.description);

    const auto posts = friendshipPosts();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].path(), "/web/friendships/4242/follow/");
    // The whole request is in the path and headers. The token travels twice, as a header and as a
    // cookie, and both must be equal.
    EXPECT_TRUE(posts[0].body.empty());
    EXPECT_FALSE(posts[0].header("x-csrftoken").empty());
    EXPECT_EQ(posts[0].header("x-csrftoken"), posts[0].cookie("csrftoken"));
    EXPECT_EQ(posts[0].header("referer"), bob->url());

    // The action writes to the very record it was given, so bob can be asked directly without
    // another reload.
    EXPECT_EQ(bob->followedByMe(), boost::optional<bool>(true));
    EXPECT_EQ(bob->followedThroughTandrel(), boost::optional<bool>(true));
    EXPECT_TRUE(bob->followingTime());
    EXPECT_FALSE(context()->unfollowList()->check(bob)) << "a follow takes the user off the unfollow list";
    // The own count moves with the follow: the page gave 10, so 11 is expected here.
    EXPECT_EQ(account_->user()->followsCount(), boost::optional<int>(ownFollows_ + 1));
    // identifier() has a value here because login() added the account; rows are stored under it.
    const auto rows =
        database().loadRelationships(*account_->identifier(), DatabaseRelationshipType::FollowedUsers);
    ASSERT_EQ(rows.size(), 1u);
}

// Every profile page hands out a new token and the site refuses a POST with
// an older one: the follow, after reloading the profiles, sends the newest.
TEST_F(FollowRun, TheTokenSentIsTheNewestAProfilePageGave)
{
    login();
    const auto bob = target("bob", "4242");
    // Drops the login's requests, which may include pages of their own, so that the tokens
    // gathered below come from this run only.
    site_.server().clearRequests();
    const ActionResult result = runOnce(ActionFollow::create(core_, account_, bob, RelationshipActionFollow));
    EXPECT_EQ(result.status, ActionResultDone);
    EXPECT_FALSE(result.error);

    std::vector<std::string> pageTokens; // the token each profile page was asked with
    for (const testkit::RecordedRequest& request : site_.server().requests())
        if (request.method == "GET" && (request.path() == "/anna/" || request.path() == "/bob/"))
            pageTokens.push_back(request.cookie("csrftoken"));
    // Without this check the final loop would pass over an empty list and prove nothing.
    ASSERT_FALSE(pageTokens.empty());
    const auto posts = friendshipPosts();
    ASSERT_EQ(posts.size(), 1u);
    const std::string sent = posts[0].header("x-csrftoken");
    const auto session = site_.sessionOf(posts[0]);
    ASSERT_TRUE(session);
    // The site's session holds the token it accepts at present. If the pages were asked with t0
    // and t1 and the last one answered with t2, the POST must carry t2; sending t1 would fail both
    // this line and the loop below.
    EXPECT_EQ(sent, session->csrfToken);
    for (const std::string& older : pageTokens)
        EXPECT_NE(sent, older);
}

TEST_F(FollowRun, PrivateUserGivesARequest)
{
    login();
    // The third argument makes the profile private, which turns the follow into a request.
    const auto carol = target("carol", "4343", true);
    const ActionResult result =
        runOnce(ActionFollow::create(core_, account_, carol, RelationshipActionFollow));
    // Done and an error code come together here: the POST was accepted, and the code tells the
    // caller that it only led to a request.
    EXPECT_EQ(result.status, ActionResultDone);
    EXPECT_EQ(result.error, make_error_code(error::instagram::follow_requested_for_private_user));
    EXPECT_EQ(carol->requestedByMe(), boost::optional<bool>(true));
    // Comparing for "not true" accepts both false and a flag that was never set.
    EXPECT_NE(carol->followedByMe(), boost::optional<bool>(true));
    // A pending request is no follow yet, so the own count stays at 10 and no row is stored.
    EXPECT_EQ(account_->user()->followsCount(), boost::optional<int>(ownFollows_));
    EXPECT_TRUE(database()
                    .loadRelationships(*account_->identifier(), DatabaseRelationshipType::FollowedUsers)
                    .empty());
    // The profile now shows the request: a second follow is not sent.
    const ActionResult again =
        runOnce(ActionFollow::create(core_, account_, carol, RelationshipActionFollow));
    EXPECT_EQ(again.status, ActionResultNotDone);
    // The log was not cleared between the two runs, so one POST in total means the second run sent
    // none.
    EXPECT_EQ(friendshipPosts().size(), 1u);
}

// One row per bad reply, with the error it must be turned into. The same MaxLimit reply has two
// rows because its meaning depends on the action: for a follow it is the follow limit, for a block
// it stays the plain HTTP 400.
TEST_F(FollowRun, FailureTable)
{
    login();
    struct Case
    {
        const char* name;
        RelationshipActionType code;
        FriendshipFault fault;
        ActionResultStatus status;
        error_code error;
        // How many POSTs the run may send; 1 means that a failed reply is not answered by sending
        // again.
        std::size_t posts;
    };
    const error_code general2 = make_error_code(error::general::unexpected);
    const Case cases[] = {
        {"max limit on a follow", RelationshipActionFollow, FriendshipFault::MaxLimit, ActionResultError,
         make_error_code(error::instagram::max_follows_count_reached), 1},
        {"max limit on a block: the reply's own error", RelationshipActionBlock, FriendshipFault::MaxLimit,
         ActionResultError, error_code(400, http::get_http_error_category()), 1},
        {"429 as HTML", RelationshipActionFollow, FriendshipFault::TooManyAsHtml, ActionResultError,
         error_code(429, http::get_http_error_category()), 1},
        {"status fail", RelationshipActionFollow, FriendshipFault::Fail, ActionResultError, general2, 1},
        {"no status", RelationshipActionFollow, FriendshipFault::NoStatus, ActionResultError, general2, 1},
        {"spam", RelationshipActionFollow, FriendshipFault::Spam, ActionResultError,
         error_code(400, http::get_http_error_category()), 1},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        site_.server().clearRequests();
        // A fresh target for each row keeps flags left by one failure out of the next. n is raised
        // first, so the first row uses id 5001 and the name user5001.
        const std::string id = std::to_string(5000 + ++n);
        const auto user = target("user" + id, id);
        friendships_.setFault(c.fault);
        const auto action = ActionFollow::create(core_, account_, user, c.code);
        const ActionResult result = runOnce(action);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.error, c.error) << result.error.message();
        EXPECT_EQ(friendshipPosts().size(), c.posts);
        // A failed run leaves the action pending, whereas the successful follow above ends as
        // completed.
        EXPECT_EQ(action->status(), InstagramActionPending);
    }
}

TEST_F(FollowRun, ResetConnectionKeepsTheActionPending)
{
    login();
    const auto user = target("reset", "4747");
    site_.setFault("POST", "/web/friendships/*", testkit::RouteFault::Reset, 1);
    const auto action = ActionFollow::create(core_, account_, user, RelationshipActionFollow);
    const ActionResult result = runOnce(action);
    EXPECT_EQ(result.status, ActionResultError);
    // Only the presence of an error is asked for, not its code, because no HTTP reply exists to
    // take one from.
    EXPECT_TRUE(result.error);
    EXPECT_EQ(action->status(), InstagramActionPending);
    EXPECT_NE(user->followedByMe(), boost::optional<bool>(true));
}

TEST_F(FollowRun, AccountWithoutIdentifierGetsFlagsButNoRows)
{
    // Logs in without login(), so the account is never added to the core and has no identifier.
    // The assertion on that guards the premise of the test.
    account_ = loggedInAccount(login_, "anna", kPassword);
    ASSERT_TRUE(account_);
    ASSERT_FALSE(account_->identifier());
    const auto user = target("norows", "4848");
    const ActionResult result =
        runOnce(ActionFollow::create(core_, account_, user, RelationshipActionFollow));
    EXPECT_EQ(result.status, ActionResultDone);
    EXPECT_EQ(user->followedByMe(), boost::optional<bool>(true));
    // The rows need an identifier to be stored under. The follow still succeeds and marks the
    // record; only the storing is left out.
    EXPECT_EQ(count("RelationshipUsers"), 0);
}

TEST_F(FollowRun, RefusalsBeforeAnyRequest)
{
    login();
    // Black-listed: a follow is skipped without reload, code 4 is sent.
    const auto dave = target("dave", "4444");
    ASSERT_TRUE(addToList(*context()->blackList(), User::create(core_, account_, "dave", "4444")));
    ActionResult result = runOnce(ActionFollow::create(core_, account_, dave, RelationshipActionFollow));
    EXPECT_EQ(result.status, ActionResultNotDone);
    EXPECT_EQ(result.error, make_error_code(error::general::action_skipped));
    EXPECT_TRUE(friendshipPosts().empty());
    result = runOnce(ActionFollow::create(core_, account_, dave, RelationshipActionFollowUnlisted));
    EXPECT_EQ(result.status, ActionResultDone);
    // This one POST is the total so far. The steps below add none, which is why the last line of
    // the test expects 1 again.
    EXPECT_EQ(friendshipPosts().size(), 1u);

    // Unknown user: 404 from the profile.
    result = runOnce(ActionFollow::create(core_, account_, User::create(core_, account_, "nobody", ""),
                                          RelationshipActionFollow));
    EXPECT_EQ(result.status, ActionResultNotDone);
    EXPECT_EQ(result.error, make_error_code(error::general::action_skipped));

    // Unfollow of a user neither followed nor requested: onto the unfollow list.
    const auto erin = target("erin", "4545");
    // The run is handed over as a function so that the helper can wait for erin to appear on the
    // list around it. The lambda stores into result, which is checked once the wait is over.
    EXPECT_TRUE(waitForMember(
        *context()->unfollowList(), erin,
        [&] { result = runOnce(ActionFollow::create(core_, account_, erin, RelationshipActionUnfollow)); }));
    EXPECT_EQ(result.status, ActionResultNotDone);
    EXPECT_EQ(friendshipPosts().size(), 1u);
}

TEST_F(FollowRun, FollowLimitCountsTheAccountsOwnFollows)
{
    for (const int follows : {7499, 7500})
    {
        SCOPED_TRACE(follows);
        testkit::StandInProfile own;
        own.user = testkit::StandInUser("anna", "100");
        own.user.following = static_cast<std::size_t>(follows);
        // Registers the own profile again with the new count, before login on the first pass and
        // before the run on both. The second pass keeps the account that the first one logged in.
        profiles_.addProfile(own);
        if (!account_)
            login();
        site_.server().clearRequests();
        const auto user = target("limit" + std::to_string(follows), std::to_string(follows));
        const ActionResult result =
            runOnce(ActionFollow::create(core_, account_, user, RelationshipActionFollow));
        // The expected outcome follows the constant of the class: below it the follow goes
        // through, from it onwards the run is refused before any POST. The unbraced if is fine
        // because gtest's macros are written to be used in front of an else.
        if (follows < ActionFollow::MaxFollowsCount)
            EXPECT_EQ(result.status, ActionResultDone);
        else
        {
            EXPECT_EQ(result.status, ActionResultNotDone);
            EXPECT_EQ(result.error, make_error_code(error::instagram::max_follows_count_reached));
            EXPECT_TRUE(friendshipPosts().empty());
        }
    }
}

TEST_F(FollowRun, DebugModeSendsNothing)
{
    login();
    // Set after the login, so only the follow runs in debug mode. The run reports success although
    // the site never hears of the follow.
    core_->setDebugMode(true);
    const auto frank = target("frank", "4646");
    const ActionResult result =
        runOnce(ActionFollow::create(core_, account_, frank, RelationshipActionFollow));
    EXPECT_EQ(result.status, ActionResultDone);
    EXPECT_TRUE(friendshipPosts().empty());
}

} // namespace
} // namespace test
} // namespace instagramcommunity
} // namespace velquor
