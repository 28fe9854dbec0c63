/*
 * Puts several kinds of actions through the same three trials: new targets set after creation,
 * random site faults, and the engine being disposed while they run. everyKind() builds one set of
 * actions around the user una and her two posts, and each test works through that set in order.
 * The tests do not care whether a run succeeds; they check which targets a kind accepts, that a
 * run reports its end once, and that nothing is reported after disposal. Pauses are cut to about a
 * millisecond so that many runs fit into one test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <iterator>
#include <random>

#include <velquor/instagramcommunity/actions/ActionClassificateUser.h>
#include <velquor/instagramcommunity/actions/ActionComment.h>
#include <velquor/instagramcommunity/actions/ActionFollow.h>
#include <velquor/instagramcommunity/actions/ActionInteractUser.h>
#include <velquor/instagramcommunity/actions/ActionLike.h>
#include <velquor/instagramcommunity/actions/ActionRemoveComment.h>
#include <velquor/instagramcommunity/records/Comment.h>
#include <velquor/testkit/Waiting.h>

#include "PostActionTestSupport.h"

namespace velquor
{
namespace instagramcommunity
{
namespace test
{
namespace
{

// Every kind on posts and users, each with a run that reaches the site.
class PostActionFaults : public PostActionsFixture
{
protected:
    // Gives una a profile that announces two posts and the pages to match: P950x0 with id 950100
    // and P950x1 with id 950101. The number of posts and the number of pages have to stay the
    // same.
    void SetUp() override
    {
        PostActionsFixture::SetUp();
        testkit::StandInProfile owner;
        owner.user = testkit::StandInUser("una", "950");
        owner.user.posts = 2;
        owner.pictureUrl = "-";
        profiles_.addProfile(owner);
        for (std::size_t i = 0; i < 2; ++i)
        {
            testkit::StandInPostPage page;
            page.shortCode = "P950x" + std::to_string(i);
            page.id = "950" + std::to_string(100 + i);
            page.owner = owner;
            profiles_.addPostPage(page);
        }
    }

    // Builds a new set on each call, so state from one run does not reach the next. The order of
    // the list is part of its contract, because the table of expected targets is read by position.
    std::vector<boost::shared_ptr<InstagramAction>> everyKind()
    {
        // Called once per action, so the actions do not share a photo record and one run cannot
        // change what another sees.
        const auto photo = [this] { return Photo::create(core_, account_, "P950x0"); };
        const auto comments = ActionTaskCommentSettings::create();
        comments->add(ActionTaskCommentSettings::Comment{"nice", 1});
        const auto interact = ActionTaskInteractUserSettings::create();
        interact->actionType(InteractActionLike);
        // Equal to the number of una's posts, so the pages registered in SetUp are enough for this
        // action.
        interact->lastPhotosCount(2);
        ActionClassificateUser::Timing timing;
        // Retries are counted in this unit; at 1 ms a failing run still ends quickly.
        timing.retryUnit = std::chrono::milliseconds(1);
        return {
            ActionLike::create(core_, account_, photo(), LikeActionLike),
            ActionLike::create(core_, account_, photo(), LikeActionUnlike),
            ActionComment::create(core_, account_, photo(), comments),
            ActionRemoveComment::create(core_, account_, photo(),
                                        CommentImpl::create(core_, account_, "178")),
            ActionInteractUser::create(core_, account_, User::create(core_, account_, "una", ""), interact),
            ActionClassificateUser::create(core_, account_, User::create(core_, account_, "una", ""), 1,
                                           timing)};
    }
};

// Each kind takes new targets only where it works on them, and shows only
// those it reports on; the others keep what it was made with.
TEST_F(PostActionFaults, SettersReachOnlyTheTargetsAKindTakes)
{
    auto kinds = everyKind();
    // Follow is added only here, as the seventh kind, and matches the last row of the table below.
    kinds.push_back(ActionFollow::create(core_, account_, User::create(core_, account_, "una", ""),
                                         RelationshipActionFollow));
    struct Shown
    {
        bool photo;
        bool user;
        bool comment;
    };
    // In the order of the kinds above.
    const Shown shown[] = {{true, false, false}, {true, false, false}, {true, false, false},
                           {false, false, true}, {true, true, false},  {false, true, false},
                           {true, true, false}};
    // Stops the test before shown[k] could be read past its end when a kind is added without its
    // row.
    ASSERT_EQ(kinds.size(), std::size(shown));
    const auto photo = Photo::create(core_, account_, "P950x1");
    const auto user = User::create(core_, account_, "vera", "");
    const auto comment = CommentImpl::create(core_, account_, "179");
    for (std::size_t k = 0; k < kinds.size(); ++k)
    {
        const auto& action = kinds[k];
        SCOPED_TRACE(action->typeId());
        // Taken before the targets change, so that a failure message can show what the action was
        // made with.
        const std::string record = action->serialize();
        // All three targets are offered to every kind, whether it uses them or not. Afterwards a
        // getter gives either exactly this object or null, depending on the table.
        action->setPhoto(photo);
        action->setUser(user);
        action->setComment(comment);
        EXPECT_EQ(action->photo(), shown[k].photo ? photo : boost::shared_ptr<Photo>());
        EXPECT_EQ(action->user(), shown[k].user ? user : boost::shared_ptr<User>());
        EXPECT_EQ(action->comment(),
                  shown[k].comment ? boost::shared_ptr<Comment>(comment) : boost::shared_ptr<Comment>());
        if (const auto remove = boost::dynamic_pointer_cast<ActionRemoveComment>(action))
        {
            // photo() gives null for this kind, so the new post has to be looked up through
            // post().
            EXPECT_EQ(remove->post(), photo) << "the comment's post is kept, though not shown";
        }
        if (boost::dynamic_pointer_cast<ActionClassificateUser>(action))
        {
            // The new user name arrives while photoCode stays empty, which shows that the photo
            // offered above was ignored. The 1 is the number everyKind() passed at creation.
            EXPECT_EQ(action->serialize(), R"({"userName":"vera","photoCode":"","actionType":1})") << record;
        }
    }
}

// Whatever the site does, a run ends in exactly one final report.
TEST_F(PostActionFaults, OneFinalReportUnderRandomFaults)
{
    core_->setCoreSettings(std::make_unique<PauseSettings>(std::chrono::milliseconds(1)));
    // The fixed seed makes the same build draw the same faults each time, so a failure can be
    // repeated.
    std::mt19937 random(59);
    const testkit::RouteFault faults[] = {
        testkit::RouteFault::NotFound,        testkit::RouteFault::BadRequest,
        testkit::RouteFault::TooManyRequests, testkit::RouteFault::ServerError,
        testkit::RouteFault::Reset,           testkit::RouteFault::CutBody,
        testkit::RouteFault::HtmlAsJson};
    const char* const routes[][2] = {
        {"GET", "/p/*"}, {"POST", "/web/*"}, {"GET", "/una/"}, {"GET", "/graphql/*"}};
    for (int round = 0; round < 6; ++round)
    {
        const auto kinds = everyKind();
        for (std::size_t k = 0; k < kinds.size(); ++k)
        {
            SCOPED_TRACE("round " + std::to_string(round) + ", kind " + kinds[k]->typeId());
            // Removes what is left of the previous fault; one whose route this kind never asked
            // for would otherwise still be waiting.
            site_.clearFaults();
            const auto& route = routes[random() % 4];
            site_.setFault(route[0], route[1], faults[random() % 7], 1 + random() % 2);
            // Each run gets its own collector, so the count below cannot include reports of the
            // action before it.
            Reports reports;
            kinds[k]->perfrom(reports.callback());
            // Progress reports may come first, so the wait is for any other status. The next
            // action starts only after this one has ended.
            ASSERT_TRUE(
                reports.waitFor([](const ActionResult& r) { return r.status != ActionResultProgress; }));
            // Nothing more arrives once the engine has worked off what it held.
            onMainThread([] {});
            onMainThread([] {});
            // Reports may be added from another thread, so the list is read under its mutex.
            std::lock_guard<std::mutex> lock(reports.mutex);
            int finals = 0;
            for (const auto& received : reports.received)
                finals += received.second.status != ActionResultProgress;
            EXPECT_EQ(finals, 1);
        }
    }
    site_.clearFaults();
}

// The engine goes while runs are under way: no report after it has gone,
// nothing touched after it was released (the address sanitizer watches).
TEST_F(PostActionFaults, DisposeAtRandomPoints)
{
    std::mt19937 random(5959);
    core_->setCoreSettings(std::make_unique<PauseSettings>(std::chrono::milliseconds(1)));
    for (int round = 0; round < 4; ++round)
    {
        SCOPED_TRACE(round);
        // The first round uses the core from the fixture. Since every round disposes its core, the
        // later ones open a new one in a folder of their own, data1 to data3, and repeat the whole
        // preparation.
        if (round > 0)
        {
            // Lets go of the account of the disposed core before a new one is opened.
            account_.reset();
            const std::string folder = path("data" + std::to_string(round));
            std::filesystem::create_directories(folder);
            open(folder,
                 []
                 {
                     CoreOptions options;
                     options.actionPause = std::chrono::milliseconds(1);
                     options.actionPauseSpread = std::chrono::nanoseconds(0);
                     return options;
                 }());
            reachTheStandIn();
            core_->setDisableActivityFeed(true);
            core_->setCoreSettings(std::make_unique<PauseSettings>(std::chrono::milliseconds(1)));
            account_ = loggedInAccount(login_, "anna", kPassword);
            ASSERT_TRUE(account_);
            ASSERT_TRUE(core_->addAccount(account_));
        }
        site_.server().clearRequests();
        // The number of requests to wait for before disposing, from 0 to 5. With 0 the engine is
        // disposed right after the actions were started; higher values let the runs get further.
        const std::size_t cut = random() % 6;
        // Atomic because the callbacks may run on another thread than the test. They hold
        // references to these locals, so no callback may come after the round has ended.
        std::atomic<bool> gone{false};
        std::atomic<int> late{0};
        std::atomic<int> reports{0};
        // The set lives only as long as this loop. After it the test holds no action, so runs
        // under way depend on what the engine keeps.
        for (const auto& action : everyKind())
            action->perfrom(
                [&](const boost::shared_ptr<InstagramAction>&, const ActionResult&)
                {
                    ++reports;
                    if (gone)
                        ++late;
                });
        testkit::eventually([&] { return site_.server().requests().size() >= cut; });
        // The account goes first, while its core still exists.
        account_->dispose();
        core_->dispose();
        // Set only once dispose() has returned: reports during the disposal are allowed, and one
        // that comes later counts as late.
        gone = true;
        EXPECT_EQ(late.load(), 0);
    }
}

} // namespace
} // namespace test
} // namespace instagramcommunity
} // namespace velquor
