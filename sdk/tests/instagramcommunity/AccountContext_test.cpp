// The account context: its switches, what it builds on first use, and the
// sets it restores from the database.

#include <velquor/instagramcommunity/accounts/AccountContext.h>

#include <future>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "records/details/UserImpl.h"
#include <velquor/instagramcommunity/accounts/ActionsRestrictionRules.h>
#include <velquor/instagramcommunity/accounts/RelationshipUsers.h>
#include <velquor/instagramcommunity/actions/ActionsQueueAccount.h>
#include <velquor/instagramcommunity/actions/ActionsTasksManager.h>
#include <velquor/instagramcommunity/common/Account.h>
#include <velquor/instagramcommunity/records/User.h>
#include <velquor/instagramcommunity/scheduling/PostScheduler.h>
#include <velquor/instagramcommunity/services/ActivityFeedPollTask.h>

#include "DatabaseTestSupport.h"

using namespace velquor::instagramcommunity;

namespace
{

// Each test starts with a Core over a fresh database, a stored account row and an Account with the
// same id; it builds its own contexts from them and checks state, log lines or database effects.
// Steps that post work to the engine main thread are followed by settle() before the result is
// read. Log checks go through lines(), and restore checks write rows with addRelationship() before
// loading and then look at the users through record().
class AccountContextTest : public test::DatabaseTest
{
protected:
    // The base fixture comes first, then the Core, because addAccount needs the open database and
    // its id goes into the Account. The stored name is "owner" and the Account's is "Owner", so a
    // check for "Owner" shows that the name came from the Account.
    void SetUp() override
    {
        DatabaseTest::SetUp();
        open();
        accountId_ = addAccount("owner");
        account_ = Account::create(accountId_, "Owner");
    }

    void TearDown() override { DatabaseTest::TearDown(); }

    // Every call gives a new context over the same Core and Account, so switches moved in one
    // context do not carry over to the next.
    boost::shared_ptr<AccountContext> makeContext() { return AccountContext::create(core_, account_); }

    // Lets the engine main thread run what was posted before.
    void settle()
    {
        onMainThread([] {});
    }

    // Counts the level 4 lines of the AccountContext category that equal the text exactly; a
    // longer line that merely contains it is not counted. The log grows through the whole test, so
    // a test with several contexts has to compare counts taken before and after.
    int lines(const std::string& text) const
    {
        int n = 0;
        for (const std::string& line : logLines(4, "AccountContext"))
            n += line == text;
        return n;
    }

    // Writes one AffectedUsers row and uses the Instagram id as the username too. Without a user
    // id the row still carries a time for that Instagram id but points to no stored user.
    void addRelationship(const boost::optional<boost::uuids::uuid>& userId, const std::string& instagramId,
                         std::int64_t time)
    {
        DatabaseRelationshipEntry row;
        row.accountId = accountId_;
        row.userId = userId;
        row.instagramId = instagramId;
        row.username = instagramId;
        row.timestamp = time;
        row.relationshipType = DatabaseRelationshipType::AffectedUsers;
        database().updateRelationship(row);
    }

    // The live record of a stored user of the account.
    boost::shared_ptr<UserImpl> record(const std::string& name)
    {
        // The name is looked up among the account's affected users, so the user needs a
        // relationship row with its user id first. An unknown name gives null, which the tests
        // here would dereference at once.
        for (const DatabaseUserEntry& row :
             database().loadRelationshipUsers(accountId_, DatabaseRelationshipType::AffectedUsers))
            if (row.name == name)
                return UserImpl::create(core_, account_, row);
        return nullptr;
    }

    // The account row, account_ and the relationship rows all share this id; that is how a
    // context's loads find what the test wrote.
    boost::uuids::uuid accountId_;
    boost::shared_ptr<Account> account_;
};

} // namespace

TEST_F(AccountContextTest, SwitchesMoveTheQueueAndThePollAsTheyShould)
{
    struct Case
    {
        const char* name;
        // Applied in order. A word other than enable, disable or pause ends in resumeActions(), so
        // a misspelt step would silently resume.
        std::vector<std::string> steps;
        bool enabled;
        bool queuePaused;
        bool pollPaused;
        // Lines this case alone must add to the log; a switch that changes nothing adds none.
        int enableLines;
        int disableLines;
    };
    // The expected states follow two rules: the poll is paused exactly while the context is
    // disabled, and the queue is paused while the context is disabled or a pause is in force. With
    // pause, disable, enable the pause outlives the switch, so the queue stays paused and only the
    // poll resumes. With disable, resume, enable no pause is left, so both run.
    const Case cases[] = {
        {"fresh", {}, true, false, false, 0, 0},
        {"enabling an enabled context does nothing", {"enable"}, true, false, false, 0, 0},
        {"disabling pauses both", {"disable"}, false, true, true, 0, 1},
        {"disabling twice acts once", {"disable", "disable"}, false, true, true, 0, 1},
        {"resuming while disabled leaves the queue", {"disable", "resume"}, false, true, true, 0, 1},
        {"enabling then resumes it", {"disable", "resume", "enable"}, true, false, false, 1, 1},
        {"enabling while paused resumes the poll only",
         {"pause", "disable", "enable"},
         true,
         true,
         false,
         1,
         1},
        {"disabling pauses a paused queue", {"pause", "disable"}, false, true, true, 0, 1},
        {"pause then resume", {"pause", "resume"}, true, false, false, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // All cases log to the same Core. When "disabling twice" starts, the case before it has
        // already left one "Disable account" line, so the count goes from 1 to 2 and the
        // difference is the expected 1.
        const int enableBefore = lines("Enable account");
        const int disableBefore = lines("Disable account");
        const boost::shared_ptr<AccountContext> context = makeContext();
        EXPECT_FALSE(context->disposing());
        EXPECT_FALSE(context->orderedActionsTaskPerforming());
        for (const std::string& step : c.steps)
        {
            if (step == "enable")
                context->enable(true);
            else if (step == "disable")
                context->enable(false);
            else if (step == "pause")
                context->pauseActions();
            else
                context->resumeActions();
        }
        settle();
        EXPECT_EQ(c.enabled, context->enabled());
        EXPECT_EQ(c.queuePaused, context->actionsQueueAccountPtr()->paused());
        EXPECT_EQ(c.pollPaused, context->activityPoll()->paused());
        EXPECT_EQ(c.enableLines, lines("Enable account") - enableBefore);
        EXPECT_EQ(c.disableLines, lines("Disable account") - disableBefore);
    }
}

TEST_F(AccountContextTest, OrderedSwitchSignalsChangesOnlyAndTheManagerFollows)
{
    const boost::shared_ptr<AccountContext> context = makeContext();
    std::vector<bool> heard;
    context->subscribeOnOrderedTaskPerformingChanges([&heard](bool value) { heard.push_back(value); });
    context->actionsTasksManagerPtr()->init();

    // The switch starts out false, so this sets the value it already has and must stay silent.
    context->setOrderedActionsTaskPerforming(false);
    EXPECT_TRUE(heard.empty());
    context->setOrderedActionsTaskPerforming(true);
    context->setOrderedActionsTaskPerforming(true);
    // Two calls with true give one signal. There is no settle() before this check, so subscribers
    // must have been called by the time the setter returns.
    EXPECT_EQ(std::vector<bool>{true}, heard);
    EXPECT_TRUE(context->orderedActionsTaskPerforming());
    EXPECT_TRUE(context->actionsTasksManagerPtr()->orderedPerforming());

    // Announced without being stored.
    context->callOrderedTaskPerformingSignal(false);
    // The extra parentheses keep the preprocessor from splitting the macro's arguments at the
    // comma inside the braces.
    EXPECT_EQ((std::vector<bool>{true, false}), heard);
    EXPECT_TRUE(context->orderedActionsTaskPerforming());
}

TEST_F(AccountContextTest, IntensityReplacesTheQueueRules)
{
    const boost::shared_ptr<AccountContext> context = makeContext();
    EXPECT_EQ(ActionsIntensity::Optimal, context->actionsQueueAccountPtr()->restriction()->intensity());
    context->setActionsIntensity(ActionsIntensity::Risky);
    // The queue takes its new rules on the engine main thread.
    settle();
    // Compares the objects themselves, not their settings: the queue must hold the very rules that
    // the context hands out.
    EXPECT_EQ(context->restrictionRules(), context->actionsQueueAccountPtr()->restriction());
    EXPECT_EQ(ActionsIntensity::Risky, context->restrictionRules()->intensity());
    // The line prints the intensity as a number, so this check also depends on the numeric value
    // of Risky.
    EXPECT_EQ(1, lines("setActionsIntensity: value = 2"));
}

TEST_F(AccountContextTest, SchedulerAndListsAreBuiltOnceOnFirstUse)
{
    const boost::shared_ptr<AccountContext> context = makeContext();
    const boost::shared_ptr<PostScheduler> scheduler = context->postScheduler();
    ASSERT_TRUE(scheduler);
    EXPECT_EQ(scheduler, context->postScheduler());
    EXPECT_EQ(PostSchedulerState::Stopped, scheduler->state());

    // Has to be asked before following(), since that call is what creates the list.
    EXPECT_FALSE(context->followingList());
    const boost::shared_ptr<RelationshipUsers> following = context->following();
    EXPECT_EQ(following, context->following());
    const auto fetcher = boost::dynamic_pointer_cast<RelationshipUsersImpl>(context->followingList());
    ASSERT_TRUE(fetcher);
    EXPECT_EQ(RelationshipUsersBase::Following, fetcher->type());
    EXPECT_EQ("Owner", fetcher->userName());
    const auto wrapper = boost::dynamic_pointer_cast<RelationshipUsersWrapper>(following);
    ASSERT_TRUE(wrapper);
    // The following list is three layers deep: the wrapper given to callers, the auto-unfollow
    // list inside it, and the fetcher at the bottom, which is the same object followingList()
    // returns.
    const auto autoUnfollow =
        boost::dynamic_pointer_cast<RelationshipUsersAutoUnfollowList>(wrapper->source());
    ASSERT_TRUE(autoUnfollow);
    EXPECT_EQ(fetcher, autoUnfollow->source());

    const auto followers = boost::dynamic_pointer_cast<RelationshipUsersWrapper>(context->followers());
    ASSERT_TRUE(followers);
    EXPECT_EQ(followers, context->followers());
    // Followers have no auto-unfollow layer, so the wrapper's source is the fetcher itself.
    const auto followersFetcher = boost::dynamic_pointer_cast<RelationshipUsersImpl>(followers->source());
    ASSERT_TRUE(followersFetcher);
    EXPECT_EQ(RelationshipUsersBase::Followers, followersFetcher->type());
}

TEST_F(AccountContextTest, WithTheCoreGoneNothingIsBuiltAndStopChangesNothing)
{
    const boost::shared_ptr<AccountContext> context = makeContext();
    const boost::weak_ptr<Core> weak = core_;
    core_->dispose();
    closeCore();
    // The context is still alive here, so an expired pointer proves that it does not keep the Core
    // alive. The checks below would mean nothing if it did.
    ASSERT_TRUE(weak.expired());

    EXPECT_FALSE(context->postScheduler());
    // Callers still get an object rather than null, but not the wrapper, and no fetcher is created
    // behind it.
    const boost::shared_ptr<RelationshipUsers> following = context->following();
    EXPECT_TRUE(following);
    EXPECT_FALSE(boost::dynamic_pointer_cast<RelationshipUsersWrapper>(following));
    EXPECT_FALSE(context->followingList());
    // Without a Core, stop() returns with the context unchanged: it is not marked as disposing and
    // it keeps its poll.
    context->stop();
    EXPECT_FALSE(context->disposing());
    EXPECT_TRUE(context->activityPoll());
    // The switch still moves; nothing follows it.
    context->enable(false);
    EXPECT_FALSE(context->enabled());
    EXPECT_FALSE(context->actionsQueueAccountPtr()->paused());
}

TEST_F(AccountContextTest, StopDropsThePollForGoodAndTwiceIsHarmless)
{
    const boost::shared_ptr<AccountContext> context = makeContext();
    // The test keeps its own handle because stop() makes the context let go of the poll, and its
    // stopped state is checked after that.
    const boost::shared_ptr<ActivityFeedPollTask> poll = context->activityPoll();
    context->runPermanentActivityPoll();
    settle();
    EXPECT_TRUE(poll->running());

    context->stop();
    EXPECT_TRUE(context->disposing());
    EXPECT_FALSE(context->activityPoll());
    EXPECT_TRUE(poll->stopped());
    context->stop();
    EXPECT_TRUE(context->disposing());
    // Caught by hand because the message is checked as well as the type. Once the poll is dropped,
    // starting it again must throw rather than create a new one.
    try
    {
        context->runPermanentActivityPoll();
        ADD_FAILURE() << "no exception";
    }
    catch (const std::logic_error& error)
    {
        EXPECT_STREQ("uninitialized activity poll task", error.what());
    }
}

TEST_F(AccountContextTest, ConstructionRefusesMissingOwners)
{
    // Each call leaves out just one owner, so the message must name the one that is missing.
    EXPECT_EQ("account_context: invalid core ptr",
              test::failureOf([&] { AccountContext(boost::shared_ptr<Core>(), account_); }));
    EXPECT_EQ("account_context: invalid account ptr",
              test::failureOf([&] { AccountContext(core_, boost::shared_ptr<Account>()); }));
}

TEST_F(AccountContextTest, OneShotPollOfALoggedOutAccountCallsBackAtOnce)
{
    const boost::shared_ptr<AccountContext> context = makeContext();
    int calls = 0;
    // An empty callback must be accepted and not called, since calling an empty boost::function
    // throws.
    context->pollActivityFeed(boost::function<void()>());
    context->pollActivityFeed([&calls] { ++calls; });
    // Checked without settle(), so the callback must have run before pollActivityFeed() returned.
    EXPECT_EQ(1, calls);
}

TEST_F(AccountContextTest, RestoredUsersTakeTheirLatestInteraction)
{
    const boost::uuids::uuid early = addUser("early-first");
    const boost::uuids::uuid late = addUser("late-first");
    const boost::uuids::uuid stray = addUser("stray");
    // Rows of one Instagram id in both orders; a second row without user id
    // keeps both rows apart.
    addRelationship(early, "id-early-first", 100);
    addRelationship(boost::none, "id-early-first", 200);
    addRelationship(late, "id-late-first", 200);
    addRelationship(boost::none, "id-late-first", 100);
    // Its only row names another Instagram id.
    addRelationship(stray, "id-elsewhere", 300);

    const boost::shared_ptr<AccountContext> context = makeContext();
    context->loadAffectedUsers();
    // Five rows give three users: the two rows without a user id add times but no entries.
    EXPECT_EQ(3u, context->affectedUsersCount());
    // The later time wins in either row order: 100 then 200 here, 200 then 100 for the next user.
    // The stray's 300 belongs to an Instagram id that is not its own, so it gets no time at all.
    EXPECT_EQ(boost::optional<std::int64_t>(200), record("early-first")->interactionTime());
    EXPECT_EQ(boost::optional<std::int64_t>(200), record("late-first")->interactionTime());
    EXPECT_EQ(boost::none, record("stray")->interactionTime());

    // The same record through another handle stays one entry.
    context->addToAffectedList(User::create(record("stray")));
    context->addToAffectedList(User::create(record("stray")));
    EXPECT_EQ(3u, context->affectedUsersCount());
    // Loading again must merge with the entries already held, not append the same three users.
    context->loadAffectedUsers();
    EXPECT_EQ(3u, context->affectedUsersCount());
}

TEST_F(AccountContextTest, AnAccountWithoutIdRestoresNothing)
{
    const boost::uuids::uuid user = addUser("someone");
    addRelationship(user, "id-someone", 100);
    DatabaseRelationshipEntry self;
    self.accountId = accountId_;
    self.userId = user;
    self.instagramId = "id-someone";
    self.relationshipType = DatabaseRelationshipType::SelfUser;
    database().updateRelationship(self);

    // The same rows are first loaded through the account that has an id. This shows that they can
    // be restored, so the empty results below come from the missing id and not from missing data.
    const boost::shared_ptr<AccountContext> stored = makeContext();
    stored->loadSelfUser();
    stored->loadAffectedUsers();
    ASSERT_TRUE(stored->selfUser());
    EXPECT_EQ("someone", stored->selfUser()->userName());

    const boost::shared_ptr<AccountContext> unsaved =
        AccountContext::create(core_, Account::create(boost::none, "unsaved"));
    unsaved->loadSelfUser();
    unsaved->loadAffectedPhotos();
    unsaved->loadAffectedUsers();
    EXPECT_FALSE(unsaved->selfUser());
    EXPECT_EQ(0u, unsaved->affectedUsersCount());
    EXPECT_EQ(0u, unsaved->affectedPhotosCount());
}
