#include <gtest/gtest.h>

#include <velquor/http/HttpErrors.h>
#include <velquor/instagramcommunity/accounts/UsersListInternal.h>
#include <velquor/instagramcommunity/actions/ActionFactory.h>
#include <velquor/instagramcommunity/actions/ActionLike.h>
#include <velquor/instagramcommunity/common/ErrorCategories.h>

#include "PostActionTestSupport.h"
#include "records/details/PhotoImpl.h"

namespace velquor
{
namespace instagramcommunity
{
namespace test
{
namespace
{

using boost::system::error_code;
using testkit::PostActionFault;
using testkit::PostActionRoute;

class PostActionLike : public PostActionsFixture
{
protected:
    // Makes a new action for each call, so one photo record can go through several runs and carry
    // its state from one to the next.
    boost::shared_ptr<ActionLike> like(const boost::shared_ptr<Photo>& post,
                                       LikeActionType type = LikeActionLike)
    {
        return ActionLike::create(core_, account_, post, type);
    }
    std::vector<testkit::RecordedRequest> likePosts() { return requests("POST", "/web/likes/"); }
};

TEST_F(PostActionLike, LikeAndUnlikeAreSentAndConfirmed)
{
    // The record is made with the code L1x, and 1700 is the media id on its page. The page address
    // uses the code, the POST path the id.
    const auto photo = post("L1x", "1700");
    const ActionResult liked = runOnce(like(photo));
    EXPECT_EQ(liked.status, ActionResultDone);
    EXPECT_FALSE(liked.error) << liked.error.message();
    ASSERT_TRUE(liked.description);
    // A copy of the log at this moment; it has to be fetched again after the unlike to see the
    // second POST.
    auto posts = likePosts();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].path(), "/web/likes/1700/like/");
    EXPECT_TRUE(posts[0].body.empty());
    EXPECT_EQ(posts[0].header("referer"), photo->url());
    // Every post page hands out a new token and the site refuses an older
    // one: the one sent is not the one the reload was asked with.
    const auto reloads = requests("GET", "/p/L1x/");
    // Needed before reloads[0] is read below, as indexing an empty vector is undefined.
    ASSERT_FALSE(reloads.empty());
    EXPECT_FALSE(posts[0].header("x-csrftoken").empty());
    EXPECT_NE(posts[0].header("x-csrftoken"), reloads[0].cookie("csrftoken"));
    EXPECT_EQ(photo->likedByMe(), boost::optional<bool>(true));
    ASSERT_TRUE(photo->user());
    // The flag is kept on the post and on its owner. The two part ways after the unlike further
    // down.
    EXPECT_EQ(photo->user()->likedByMe(), boost::optional<bool>(true));
    // Reload, request, confirming reload.
    EXPECT_EQ(requests("GET", "/p/L1x/").size(), 2u);

    const ActionResult unliked = runOnce(like(photo, LikeActionUnlike));
    EXPECT_EQ(unliked.status, ActionResultDone);
    posts = likePosts();
    // The log still holds the like, so the unlike is the second entry, posts[1].
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[1].path(), "/web/likes/1700/unlike/");
    EXPECT_EQ(photo->likedByMe(), boost::optional<bool>(false));
    // Kept as it was: the owner stays marked as acted on after an unlike.
    EXPECT_EQ(photo->user()->likedByMe(), boost::optional<bool>(true));
}

// After an accepted POST the page is read again, and what it shows decides the result. Three
// outcomes are covered: the page contradicts a like, it contradicts an unlike, and it cannot be
// read at all.
TEST_F(PostActionLike, ConfirmationDecides)
{
    // A like the site does not keep is reported as not applied.
    actions_.setLikesStick(false);
    const auto photo = post("L2x", "1701");
    ActionResult result = runOnce(like(photo));
    EXPECT_EQ(result.status, ActionResultError);
    EXPECT_EQ(result.error, make_error_code(error::instagram::like_not_applied));
    // The last argument makes the page show the post as liked already. Otherwise the unlike would
    // be skipped at the first reload and never reach the confirmation.
    const auto liked = post("L3x", "1702", true);
    result = runOnce(like(liked, LikeActionUnlike));
    EXPECT_EQ(result.status, ActionResultError);
    EXPECT_EQ(result.error, make_error_code(error::instagram::unlike_not_applied));

    // A confirmation that cannot be read is no failure.
    actions_.setLikesStick(true);
    actions_.spoilPageAfterLike(testkit::RouteFault::ServerError);
    const auto third = post("L4x", "1703");
    result = runOnce(like(third));
    // With no page to contradict it, the accepted reply counts: the run is done and the record is
    // marked as liked.
    EXPECT_EQ(result.status, ActionResultDone);
    EXPECT_FALSE(result.error);
    EXPECT_EQ(third->likedByMe(), boost::optional<bool>(true));
}

// In debug mode the POST and the confirming reload are left out, and the action adjusts the record
// itself. The page shows 10 likes, so the like makes it 11.
TEST_F(PostActionLike, DebugModeCountsWithoutSending)
{
    core_->setDebugMode(true);
    const auto photo = post("L5x", "1704");
    ActionResult result = runOnce(like(photo));
    EXPECT_EQ(result.status, ActionResultDone);
    EXPECT_TRUE(likePosts().empty());
    EXPECT_EQ(requests("GET", "/p/L5x/").size(), 1u) << "no confirming reload";
    EXPECT_EQ(photo->likesCount(), boost::optional<int>(11));
    EXPECT_EQ(photo->likedByMe(), boost::optional<bool>(true));
    // The site never received the like, so its page is changed by hand. Left as it was, the reload
    // would show an unliked post and the unlike would be skipped.
    changePage("L5x", [](testkit::StandInPostPage& page) { page.likedByViewer = true; });
    result = runOnce(like(photo, LikeActionUnlike));
    EXPECT_EQ(result.status, ActionResultDone);
    // The reload showed 10 again; the unlike counts one off.
    EXPECT_EQ(photo->likesCount(), boost::optional<int>(9));
    EXPECT_TRUE(likePosts().empty());
}

TEST_F(PostActionLike, CheckAndSkips)
{
    // Runs that stop at the reload teach the records their state and owner.
    const auto unliked = post("L6x", "1705", false, "bert", "701");
    // An unlike of a post that is not liked stops after the reload. That is enough to fill in the
    // owner, which the black list step needs.
    ASSERT_EQ(runOnce(like(unliked, LikeActionUnlike)).error,
              make_error_code(error::general::action_skipped));
    // A second post of the same owner, bert, but already liked, so the like stops in the same way.
    // It serves later to show that an unlike is still allowed for a black-listed owner.
    const auto liked6 = post("L6y", "1715", true, "bert", "701");
    ASSERT_EQ(runOnce(like(liked6)).error, make_error_code(error::general::action_skipped));
    EXPECT_TRUE(likePosts().empty()) << "the reloads showed nothing to do";
    ASSERT_TRUE(unliked->user());
    ASSERT_TRUE(test::addToList(*context()->blackList(), unliked->user()));
    // check() answers from the record alone, without a run. It works here because the owner is
    // already known.
    EXPECT_EQ(like(unliked)->check(), make_error_code(error::general::action_skipped));
    EXPECT_FALSE(like(liked6, LikeActionUnlike)->check()) << "a black-listed owner stops likes only";

    // Known liked: a like has no effect, before or after the reload.
    const auto liked = post("L7x", "1706", true);
    EXPECT_FALSE(like(liked)->check()) << "not known before it is read";
    const ActionResult result = runOnce(like(liked));
    EXPECT_EQ(result.status, ActionResultNotDone);
    EXPECT_EQ(result.error, make_error_code(error::general::action_skipped));
    // The run in between has read that the post is liked, so the same question that passed before
    // is now refused without a reload.
    EXPECT_EQ(like(liked)->check(), make_error_code(error::general::action_skipped));
    EXPECT_FALSE(logLines(4, "action.like").empty());
    EXPECT_TRUE(likePosts().empty());

    // No post page, or one whose media id may not stand in a path.
    ActionResult gone = runOnce(like(Photo::create(core_, account_, "Gone1")));
    EXPECT_EQ(gone.status, ActionResultNotDone);
    EXPECT_EQ(gone.error, make_error_code(error::general::action_skipped));
    // The id would lead out of the likes path if it were put in as it is. The run ends as an
    // error, unlike the missing page, which is a skip, and nothing is sent.
    const auto odd = post("L8x", "17/../../x");
    gone = runOnce(like(odd));
    EXPECT_EQ(gone.status, ActionResultError);
    EXPECT_TRUE(likePosts().empty());
    // An underscore between digits is accepted and goes into the path unchanged.
    const auto underscore = post("L9x", "1707_700");
    EXPECT_EQ(runOnce(like(underscore)).status, ActionResultDone);
    EXPECT_EQ(likePosts().back().path(), "/web/likes/1707_700/like/");
}

// Bad replies must come back as errors without marking the post as liked. A reply with an HTTP
// error status keeps that status as its code, while the two without a usable status text end as
// the general unexpected error.
TEST_F(PostActionLike, FailedReplies)
{
    struct Case
    {
        const char* name;
        PostActionFault fault;
        error_code error;
    };
    const error_code general2 = make_error_code(error::general::unexpected);
    const Case cases[] = {
        {"429 as HTML", PostActionFault::TooManyAsHtml, error_code(429, http::get_http_error_category())},
        {"status fail", PostActionFault::Fail, general2},
        {"no status", PostActionFault::NoStatus, general2},
        {"spam", PostActionFault::Spam, error_code(400, http::get_http_error_category())},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ++n;
        // Every row gets its own post, F1x with id 1801 first, so no row starts from a state an
        // earlier one left.
        const std::string code = "F" + std::to_string(n) + "x";
        const auto photo = post(code, std::to_string(1800 + n));
        actions_.setFault(PostActionRoute::Like, c.fault);
        const auto action = like(photo);
        const ActionResult result = runOnce(action);
        EXPECT_EQ(result.status, ActionResultError);
        EXPECT_EQ(result.error, c.error) << result.error.message();
        // Passes for false as well as for unset; only a wrongly set like fails.
        EXPECT_NE(photo->likedByMe(), boost::optional<bool>(true));
    }
    // Reset and a server error: errors of their own, the post untouched.
    site_.setFault("POST", "/web/likes/*", testkit::RouteFault::Reset, 1);
    const auto reset = post("F8x", "1808");
    ActionResult result = runOnce(like(reset));
    EXPECT_EQ(result.status, ActionResultError);
    EXPECT_TRUE(result.error);
    site_.setFault("POST", "/web/likes/*", testkit::RouteFault::ServerError, 1);
    result = runOnce(like(post("F9x", "1809")));
    EXPECT_EQ(result.error, error_code(500, http::get_http_error_category()));

    // An error for a post whose owner is private and not followed: a skip.
    testkit::StandInPostPage page;
    // The page is filled in by hand so that its owner can be private. The Spam reply gave an HTTP
    // 400 error in the table above; for this owner the same reply ends as a skip.
    page.shortCode = "F10x";
    page.id = "1810";
    page.owner.user = testkit::StandInUser("priv", "790");
    page.owner.user.isPrivate = true;
    page.owner.pictureUrl = "-";
    profiles_.addPostPage(page);
    actions_.setFault(PostActionRoute::Like, PostActionFault::Spam);
    result = runOnce(like(Photo::create(core_, account_, "F10x")));
    EXPECT_EQ(result.status, ActionResultNotDone);
    EXPECT_EQ(result.error, make_error_code(error::general::action_skipped));
}

// Nothing is run here. The stored text does not say whether it was a like or an unlike, so both
// serialize alike, and the direction must come from elsewhere when the action is made again.
TEST_F(PostActionLike, StoredRecord)
{
    const auto photo = Photo::create(core_, account_, "B1x");
    EXPECT_EQ(like(photo)->serialize(), R"({"photoCode":"B1x","version":3})");
    EXPECT_EQ(like(photo, LikeActionUnlike)->serialize(), like(photo)->serialize());
    EXPECT_EQ(like(photo)->brief(), "post: \"B1x\", action: like");
    // A value outside the enum still gives an action: its type falls to Unlike, and its brief says
    // undefined. LikeActionNone and a missing photo give a null pointer instead.
    EXPECT_EQ(like(photo, static_cast<LikeActionType>(7))->type(), InstagramActionType::Unlike);
    EXPECT_EQ(like(photo, static_cast<LikeActionType>(7))->brief(), "post: \"B1x\", action: undefined");
    EXPECT_FALSE(like(photo, LikeActionNone));
    EXPECT_FALSE(ActionLike::create(core_, account_, boost::shared_ptr<Photo>(), LikeActionLike));

    const std::string stored = like(photo)->serialize();
    // The settings supply the direction: the text was stored from a like, yet the action made from
    // it is an unlike.
    const auto unlikes = ActionTaskLikeSettings::create();
    unlikes->actionType(LikeActionUnlike);
    const auto made = ActionLike::create(core_, account_, stored, unlikes);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->type(), InstagramActionType::Unlike);
    EXPECT_EQ(made->photo()->code(), "B1x");
    // With neither settings nor an actionType in the text the direction is unknown, so no action
    // is made and the reason is logged.
    EXPECT_FALSE(ActionLike::create(core_, account_, stored, boost::shared_ptr<ActionTaskSettings>()));
    EXPECT_TRUE(logged(logLines(2, "action.like"), "settings: 'null'"));
    // Without settings, an actionType inside the text decides; "1" stands for a like. A value that
    // is not a number, such as "x", throws instead of giving null.
    const auto fromType = ActionLike::create(core_, account_, R"({"photoCode":"B1x","actionType":"1"})",
                                             boost::shared_ptr<ActionTaskSettings>());
    ASSERT_TRUE(fromType);
    EXPECT_EQ(fromType->type(), InstagramActionType::Like);
    EXPECT_ANY_THROW(ActionLike::create(core_, account_, R"({"photoCode":"B1x","actionType":"x"})",
                                        boost::shared_ptr<ActionTaskSettings>()));
    // Through the factory, by the row's type.
    EXPECT_TRUE(ActionFactory::get().has(InstagramActionType::Like));
    EXPECT_TRUE(ActionFactory::get().has(InstagramActionType::Unlike));
}

} // namespace
} // namespace test
} // namespace instagramcommunity
} // namespace velquor
