// The action road on a real Core: restriction rules and daily caps, the
// account's action queue and its pacing, the refusal memory, the task queues
// with their commands, admission and reports, and the task managers. The
// actions are fakes reporting scripted results.

#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include <velquor/http/HttpErrors.h>
#include <velquor/instagramcommunity/accounts/AccountContext.h>
#include <velquor/instagramcommunity/accounts/ActionStatus.h>
#include <velquor/instagramcommunity/accounts/ActionsRestrictionRules.h>
#include <velquor/instagramcommunity/actions/ActionsQueueAccount.h>
#include <velquor/instagramcommunity/actions/ActionsQueueTask.h>
#include <velquor/instagramcommunity/actions/ActionsQueueTaskManager.h>
#include <velquor/instagramcommunity/actions/ActionsTasksManager.h>
#include <velquor/instagramcommunity/common/CoreSettings.h>
#include <velquor/instagramcommunity/common/ErrorCategories.h>
#include <velquor/instagramcommunity/common/Restrictions.h>

#include "ActionQueueTestSupport.h"
#include "DatabaseTestSupport.h"

namespace velquor
{
namespace instagramcommunity
{
namespace test
{
namespace
{

using boost::system::error_code;
using std::chrono::milliseconds;
using std::chrono::seconds;

// The label that delays, daily caps, the refusal memory and the counted events are kept under. A
// fake made without a label gets this one, so two such fakes in a test share all four, while one
// labelled kComment stands apart.
const std::string kLike = "action.like";
const std::string kComment = "action.comment";

// Gives the number its HTTP category. The same number in the system category would be an errno
// value, and the queues' sorting of refusals by error would not see an HTTP status in it.
error_code httpReply(int status)
{
    return error_code(status, http::get_http_error_category());
}

// One account on a real Core, with one journal shared by everybody. The fakes note their performs
// there, and the callbacks made here note reports and states, so a test can compare a whole
// sequence in order instead of checking single events.
class ActionQueuesTest : public DatabaseTest
{
protected:
    // The moderate wait is cut to 50 ms so that a postponed action is tried again within the test.
    // Tests that need a wait to hold while they look raise it to 100 seconds themselves.
    void SetUp() override
    {
        DatabaseTest::SetUp();
        open();
        core_->setDisableActivityFeed(true);
        moderateWait(milliseconds(50));
        account_ = boost::make_shared<TestAccount>(addAccount("owner"), journal_);
        context_ = AccountContext::create(core_, account_);
    }

    // Lets go of the fixture's reference to the context, which was made from core_, before the
    // base fixture's teardown runs.
    void TearDown() override
    {
        context_.reset();
        DatabaseTest::TearDown();
    }

    // Replaces the whole settings object, so anything set on an earlier one is back at its default
    // afterwards. The nanoseconds parameter lets callers pass milliseconds or seconds, since both
    // convert to it without loss.
    void moderateWait(std::chrono::nanoseconds wait)
    {
        // The defaults without remote files: 60 per hour, 396 per six hours.
        auto settings = std::make_unique<CoreSettingsBase>();
        settings->setModerateWaitDuration(wait);
        core_->setCoreSettings(std::move(settings));
    }

    // Gives work already handed to the main thread its turn, which a test needs before it may
    // claim that something did not happen. The second round is for work that was posted while the
    // first was still waiting. Steps planned on a timer are not waited for.
    void drain()
    {
        onMainThread([] {});
        onMainThread([] {});
    }

    // With the default arguments nothing is paced. A base delay is halved between two actions of
    // different labels, so a base of 60000 ms plans a step 30 seconds ahead. The drain lets the
    // rules take effect before a caller adds the first action.
    boost::shared_ptr<ActionsQueueAccount> accountQueue(milliseconds base = milliseconds(0),
                                                        std::map<std::string, milliseconds> byLabel = {})
    {
        const auto queue = ActionsQueueAccount::create(core_, account_);
        queue->setRestriction(boost::make_shared<FixedRules>(base, std::move(byLabel)));
        drain();
        return queue;
    }

    // A fake that is given no script reports status 0 once when performed. Each call makes a new
    // object bound to the fixture's account and journal.
    boost::shared_ptr<FakeAction> action(const std::string& name, const std::string& label = kLike)
    {
        return boost::make_shared<FakeAction>(core_, account_, journal_, name, label);
    }

    // Notes every report as "<name> <status>".
    ActionsQueueAccount::Callback reporter(const std::string& name)
    {
        // The callback keeps a pointer to the journal and its own copy of the name, so it may run
        // long after this call, but not after the fixture is gone. The numbers that tests expect:
        // 0 done, 1 progress, 2 not done, 3 error, 4 failed after retries, 5 cancelled by a stop,
        // 6 taken back by a clean, 7 the task queue's interim notice.
        Journal* journal = &journal_;
        return [journal, name](const boost::shared_ptr<InstagramAction>&, const ActionResult& result)
        { journal->note(name + " " + std::to_string(static_cast<int>(result.status))); };
    }

    // Reports go under the fake's own name, so that "perform a" and "a 0" in the journal belong to
    // the same action.
    void add(const boost::shared_ptr<ActionsQueueAccount>& queue, const boost::shared_ptr<FakeAction>& fake)
    {
        queue->add(fake, reporter(fake->name()));
    }

    // A task queue whose every state report is noted as "state <text>".
    boost::shared_ptr<ActionsQueueTask> taskQueue(const boost::shared_ptr<ActionsQueueAccount>& queue,
                                                  TaskState state = TaskState())
    {
        // Subscribing comes before any command, so the first state change is noted too.
        // Subscribing alone reports nothing: a task restored as Paused stays silent until a
        // command moves it.
        const auto task = ActionsQueueTask::create(core_, queue, state);
        Journal* journal = &journal_;
        task->subscribeOnTaskStateChanged([journal](const TaskState& s)
                                          { journal->note("state " + stateText(s)); });
        return task;
    }

    // Unlike an action added straight to the account queue, one added here also gets an interim 7
    // when the task starts, before its final report.
    void add(const boost::shared_ptr<ActionsQueueTask>& task, const boost::shared_ptr<FakeAction>& fake)
    {
        task->add(fake, reporter(fake->name()));
    }

    // Counts lines, not occurrences, over the whole log of the test so far. A text that an earlier
    // step may already have logged therefore needs a count taken beforehand to compare with.
    int logCount(const std::string& text) const
    {
        int count = 0;
        for (const std::string& line : logLines())
            count += line.find(text) != std::string::npos;
        return count;
    }

    // Polls, because a line may be written after the callback that the test has just waited for.
    // It is satisfied by more lines than asked for; an exact number needs logCount once things
    // have settled.
    bool waitForLog(const std::string& text, int times = 1)
    {
        return testkit::eventually([&] { return logCount(text) >= times; });
    }

    // Whole seconds, the unit in which events and refusals are stamped, so tests can age either by
    // subtracting seconds.
    long now() const { return static_cast<long>(std::time(nullptr)); }

    // Declared before account_, which is handed this journal, so it is destroyed after it.
    Journal journal_;
    // Tests flip its loggedIn to take the login away or give it back, and read it to see that a
    // queue has reset the login.
    boost::shared_ptr<TestAccount> account_;
    // The tests' way to the event counts and the refusal memory that the queues consult: events
    // and refusals written here decide whether the next action passes.
    boost::shared_ptr<AccountContext> context_;
};

// --- restriction rules and daily caps ---------------------------------------------------------

TEST(RestrictionRulesTest, PlainDelaysFollowIntensityAndLabel)
{
    // One row per intensity, with the expected delays in nanoseconds. The relationship column also
    // stands for follow and unfollow, and the last one for labels the rules do not list, the empty
    // one included.
    struct Case
    {
        ActionsIntensity intensity;
        std::int64_t base, like, comment, relationship, classify, other;
    };
    const std::int64_t s = 1000000000LL;
    // Comments take one and a half times the like delay and relationships twice. The last column
    // does not follow that pattern: it is double the base for Safe, equal to it for Optimal and
    // half of it for Risky, so 15 s gives 7.5 s.
    const Case cases[] = {
        {ActionsIntensity::Safe, 60 * s, 60 * s, 90 * s, 120 * s, 0, 120 * s},
        {ActionsIntensity::Optimal, 30 * s, 30 * s, 45 * s, 60 * s, 0, 30 * s},
        {ActionsIntensity::Risky, 15 * s, 15 * s, 22500000000LL, 30 * s, 0, 7500000000LL},
        // Unknown intensities pace as optimal.
        {static_cast<ActionsIntensity>(7), 30 * s, 30 * s, 45 * s, 60 * s, 0, 30 * s},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.intensity));
        // Plain turns the random spread off; without it the exact comparisons below could not
        // hold.
        const auto rules = ActionsRestrictionRules::create(c.intensity, ActionsRestrictionRules::Plain);
        EXPECT_EQ(c.base, rules->getBaseDelay().count());
        EXPECT_EQ(c.like, rules->getDelayByType(kLike).count());
        EXPECT_EQ(c.comment, rules->getDelayByType(kComment).count());
        for (const char* label : {"action.relationship", "action.follow", "action.unfollow"})
            EXPECT_EQ(c.relationship, rules->getDelayByType(label).count()) << label;
        EXPECT_EQ(c.classify, rules->getDelayByType("action.classificate").count());
        EXPECT_EQ(c.other, rules->getDelayByType("").count());
        // A label that is not listed gets the same delay as an empty one; it is neither refused
        // nor let through without a wait.
        EXPECT_EQ(c.other, rules->getDelayByType("action.block").count());
    }
}

// The bounds lie evenly around the plain 30 s: a quarter of it is 7.5 s and seven quarters are
// 52.5 s.
TEST(RestrictionRulesTest, RandomisedDelaysStayWithinTheSpread)
{
    // Without arguments the rules are Optimal and randomised, so pacing in tests that need exact
    // times has to come from FixedRules or Plain.
    const auto rules = ActionsRestrictionRules::create();
    EXPECT_EQ(ActionsIntensity::Optimal, rules->intensity());
    const std::int64_t v = 30000000000LL;
    std::set<std::int64_t> seen;
    for (int i = 0; i < 10000; ++i)
    {
        const std::int64_t like = rules->getDelayByType(kLike).count();
        const std::int64_t base = rules->getBaseDelay().count();
        ASSERT_GE(like, v / 4);
        ASSERT_LE(like, v * 7 / 4);
        ASSERT_GE(base, v / 4);
        ASSERT_LE(base, v * 7 / 4);
        // A delay of zero stays zero under the spread, so classification is never held up by
        // chance.
        ASSERT_EQ(0, rules->getDelayByType("action.classificate").count());
        seen.insert(like);
    }
    // Drawn afresh on every call.
    EXPECT_GT(seen.size(), 9000u);
}

TEST(RestrictionRulesTest, DeltaOutsideTheRangeThrows)
{
    const auto plain =
        ActionsRestrictionRules::create(ActionsIntensity::Optimal, ActionsRestrictionRules::Plain);
    // Zero is the excluded end of the range; the other two values lie below and above it.
    for (const double delta : {0.0, -0.5, 1.5})
    {
        try
        {
            // The constructor itself throws, so the next line is reached only when a bad delta was
            // accepted.
            ActionsRestrictionRulesRandom rules(plain, delta);
            ADD_FAILURE() << "accepted " << delta;
        }
        catch (const std::invalid_argument& e)
        {
            EXPECT_STREQ("ActionsRestrictionRulesRandom: delta must be 0 > delta >= 1.0", e.what());
        }
    }
    // The whole of (0, 1] is accepted; 1 leaves no spread.
    ActionsRestrictionRulesRandom flat(plain, 1.0);
    // Repeated because a single draw could hit 30 s by luck even with a spread.
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(30000000000LL, flat.getDelayByType(kLike).count());
}

TEST(RestrictionRulesTest, DailyCapsPerLabel)
{
    // Default-constructed restrictions answer 4294967295, the largest 32-bit unsigned value, for
    // each label asked here, the empty one too, so they cap nothing in practice.
    const Restrictions none;
    for (const char* label : {"action.like", "action.comment", "action.relationship", ""})
        EXPECT_EQ(4294967295u, none.daylyByType(label));
    EXPECT_EQ(4294967295u, none.daylyLikes());

    // The arguments go likes, relationships, comments, which is not the order in which the delay
    // table lists its columns. Mixing up the last two would swap the caps of 20 and 30.
    const auto three = Restrictions::create(10, 20, 30);
    EXPECT_EQ(10u, three->daylyByType("action.like"));
    EXPECT_EQ(20u, three->daylyByType("action.relationship"));
    EXPECT_EQ(30u, three->daylyByType("action.comment"));
    // Labels without a cap of their own get the fourth argument of create. Left out, it is
    // 2147483647, the largest signed 32-bit value; given as 7 below, it answers for the empty
    // label.
    EXPECT_EQ(2147483647u, three->daylyByType("action.classificate"));
    // Follow does not fall under the relationship cap here, although the delay rules pace the two
    // alike.
    EXPECT_EQ(2147483647u, three->daylyByType("action.follow"));
    EXPECT_EQ(
        (std::vector<unsigned>{10, 20, 30}),
        (std::vector<unsigned>{three->daylyLikes(), three->daylyRelationships(), three->daylyComments()}));
    EXPECT_EQ(7u, Restrictions::create(1, 2, 3, 7)->daylyByType(""));
    // 24 hours times 3600 seconds times 10^9 nanoseconds.
    EXPECT_EQ(86400000000000LL, Restrictions::day().count());
}

// The repeat count drives how long a queue waits after a refusal, so what raises it and what
// restarts it matters to the tests of the doubling wait further down.
TEST(ActionStatusTest, CountsRepeatsOfTheSameStatus)
{
    ActionStatus status;
    const long before = static_cast<long>(std::time(nullptr));
    // A label that was never set reads as NoError with count 0 and the current time, not as an
    // error or a zero time.
    const ActionStatus::StatusTime fresh = status.get(kLike);
    EXPECT_EQ(ActionStatus::NoError, fresh.status);
    EXPECT_EQ(0, fresh.count);
    EXPECT_GE(fresh.time, before);

    // Setting the same status again raises the count and moves the time to the latest one: 100,
    // 101 and 102 end as count 3 at 102.
    for (int i = 0; i < 3; ++i)
        status.set(kLike, ActionStatus::TooManyRequestsError, 100 + i);
    EXPECT_EQ(3, status.get(kLike).count);
    EXPECT_EQ(102, status.get(kLike).time);
    // Another status starts again at 1 and does not add to the 3 before it. A later test uses this
    // to restart a count.
    status.set(kLike, ActionStatus::BadRequestError, 200);
    EXPECT_EQ(ActionStatus::BadRequestError, status.get(kLike).status);
    EXPECT_EQ(1, status.get(kLike).count);
    // Counts are kept per label, so refused likes leave comments untouched.
    EXPECT_EQ(0, status.get(kComment).count);
}

// --- the account's action queue ---------------------------------------------------------------

TEST_F(ActionQueuesTest, AccountQueueSpacesActionsByBaseAndLabelDelays)
{
    // Half the base delay between any two actions, the label's delay between
    // two of one label, counted from the earlier one's report. The comment's
    // own delay is an hour: it comes at all only if no comment came before.
    const auto queue =
        accountQueue(milliseconds(40), {{kLike, milliseconds(100)}, {kComment, std::chrono::hours(1)}});
    // Taken before the first add, so the first action's own wait of half the base, 20 ms, can be
    // checked as well.
    const auto added = std::chrono::steady_clock::now();
    for (const auto& fake : {action("like1"), action("like2"), action("comment1", kComment)})
        add(queue, fake);
    ASSERT_TRUE(journal_.waitFor("comment1 0"));
    EXPECT_EQ((std::vector<std::string>{"perform like1", "like1 0", "perform like2", "like2 0",
                                        "perform comment1", "comment1 0"}),
              journal_.texts());
    EXPECT_GE(journal_.at("perform like1") - added, milliseconds(20));
    // Measured from the performs: each report follows its perform at once, and
    // its callback is noted a little later than the queue took its time.
    EXPECT_GE(journal_.at("perform like2") - journal_.at("perform like1"), milliseconds(100));
    // like2 has another label, so just half the base delay, 20 ms, applies between the two; the
    // hour would count from an earlier comment.
    const auto commentWait = journal_.at("perform comment1") - journal_.at("perform like2");
    EXPECT_GE(commentWait, milliseconds(20));
    // Three adds start one chain: the first finds the queue idle and runs it, the others join the
    // chain that is already going. A second run here would mean two chains performing side by
    // side.
    EXPECT_EQ(1, logCount("idleState == true -> call run"));
    EXPECT_TRUE(waitForLog("no valid actions. Set idleState_ = true"));
}

TEST_F(ActionQueuesTest, AccountQueueInDirectModeWaitsNothing)
{
    // A base delay of an hour: the last one is reported at all only if
    // nothing waited.
    core_->setDirectActionMode(true);
    // The mode is set before the queue is made. Outside direct mode this base would plan the very
    // first step half an hour ahead.
    const auto queue = accountQueue(std::chrono::hours(1));
    for (const char* name : {"a", "b", "c"})
        add(queue, action(name));
    ASSERT_TRUE(journal_.waitFor("c 0"));
    // One line per action, the first included: its step is planned like the others, just with no
    // delay.
    EXPECT_EQ(3, logCount("next step planned after: 0 seconds"));
}

TEST_F(ActionQueuesTest, AccountQueueReportsEveryOutcomeAndGoesOn)
{
    const auto queue = accountQueue();
    const auto partial = action("partial");
    // The outer list of a script holds one entry per perform, the inner one the reports of that
    // perform. This is one perform that reports twice, first 1 and then 0.
    partial->script({{Reply{ActionResultProgress}, Reply{ActionResultDone}}});
    const auto throwing = action("throwing");
    throwing->throwOnPerform();
    const auto login = action("login");
    // The fields of a Reply are the status, the error, the spam flag and the flag for a lost
    // login. It is the last one that makes the queue reset the login: the plain 400 further down
    // is reported without a reset.
    login->script({{Reply{ActionResultNotDone, httpReply(403), false, true}}});
    const auto refused = action("refused");
    refused->script({{Reply{ActionResultNotDone, httpReply(400)}}});
    for (const auto& fake : {partial, throwing, login, refused})
        add(queue, fake);
    // Placed before the last action, so the test also shows that skipping a null one does not
    // break the chain.
    queue->add(boost::shared_ptr<InstagramAction>(), reporter("null"));
    add(queue, action("last"));
    ASSERT_TRUE(journal_.waitFor("last 0"));
    // A partial report holds the chain; the lost login is reset before the
    // callback hears of it; a throw is reported as status 3 and the chain
    // goes on; a null action is skipped unreported.
    EXPECT_EQ((std::vector<std::string>{"perform partial", "partial 1", "partial 0", "perform throwing",
                                        "throwing 3", "perform login", "resetAuth", "login 2",
                                        "perform refused", "refused 2", "perform last", "last 0"}),
              journal_.texts());
    EXPECT_FALSE(account_->loggedIn);
    EXPECT_EQ(1, logCount("makeAction: unexpected exception:"));
    EXPECT_EQ(1, logCount("Reset auth after action"));
}

TEST_F(ActionQueuesTest, AccountQueueWithTwoFinalReportsKeepsOneChain)
{
    // The pause of 20 ms between steps is what lets the two chains meet: the next action is still
    // planned, not yet performed, when the second final report arrives.
    const auto queue = accountQueue(milliseconds(40));
    const auto twice = action("twice");
    twice->script({{Reply{ActionResultDone}, Reply{ActionResultDone}}});
    add(queue, twice);
    for (const char* name : {"b", "c"})
        add(queue, action(name));
    ASSERT_TRUE(journal_.waitFor("c 0"));
    // The queue has to be idle before performs are counted; otherwise a duplicate perform could
    // still be on its way.
    EXPECT_TRUE(waitForLog("no valid actions. Set idleState_ = true"));
    drain();
    // The second chain's step took the next action; the first chain's one went
    // back to the end. Each is performed once.
    EXPECT_EQ((std::vector<std::string>{"perform twice", "perform c", "perform b"}),
              journal_.texts("perform"));
    // The trace: the first report plans b, the second one cancels that timer and plans c, and b
    // goes to the end of the queue, behind c.
    EXPECT_EQ(1, logCount("timer_ was canceled, add current action to the end of the queue"));
}

TEST_F(ActionQueuesTest, AccountQueuePauseHoldsTheNextActionUntilResume)
{
    const auto queue = accountQueue();
    const auto first = action("first");
    // A held fake notes its perform but reports nothing until it is released, which keeps the
    // action in flight while the test gives its commands.
    first->holdOnPerform();
    add(queue, first);
    add(queue, action("second"));
    ASSERT_TRUE(journal_.waitFor("perform first"));
    // Called twice to show that the second call changes nothing; the count of pause lines at the
    // end confirms it.
    queue->pause();
    queue->pause();
    first->release({Reply()});
    // The pause takes hold between two actions, after the first has reported, so this line can be
    // waited for only once the action is released.
    ASSERT_TRUE(waitForLog("): pauseCommand"));
    drain();
    EXPECT_EQ((std::vector<std::string>{"perform first", "first 0"}), journal_.texts());
    EXPECT_TRUE(queue->paused());
    queue->resume();
    ASSERT_TRUE(journal_.waitFor("second 0"));
    // The queue is running again by now, so this call is ignored and leaves no line of its own.
    queue->resume();
    EXPECT_EQ(1, logCount("pause call (this = "));
    EXPECT_EQ(1, logCount("resume call (this = "));
}

TEST_F(ActionQueuesTest, AccountQueueCleanTakesBackTheWaitingActions)
{
    const auto queue = accountQueue();
    const auto first = action("first");
    first->holdOnPerform();
    add(queue, first);
    for (const char* name : {"b", "c"})
        add(queue, action(name));
    ASSERT_TRUE(journal_.waitFor("perform first"));
    // The waiting b and c are reported with 6, while the action in flight stays with the queue and
    // still gives its own report after the release.
    queue->clean();
    ASSERT_TRUE(journal_.waitFor("c 6"));
    first->release({Reply()});
    ASSERT_TRUE(journal_.waitFor("first 0"));
    // Shows that a cleaned queue remains usable, unlike a stopped one, which would answer 5.
    add(queue, action("d"));
    ASSERT_TRUE(journal_.waitFor("d 0"));
    EXPECT_EQ((std::vector<std::string>{"perform first", "b 6", "c 6", "first 0", "perform d", "d 0"}),
              journal_.texts());
}

TEST_F(ActionQueuesTest, AccountQueueStopDropsTheWaitingAndCancelsThePlanned)
{
    // Half of 600 ms plans the first step 300 ms ahead, which leaves time to stop the queue while
    // the action is planned but not performed.
    const auto queue = accountQueue(milliseconds(600));
    for (const char* name : {"planned", "b", "c"})
        add(queue, action(name));
    ASSERT_TRUE(waitForLog("next step planned after:"));
    queue->stop();
    queue->stop();
    // The planned action is told 5. The two behind it are dropped without a report, so a caller
    // cannot count on hearing back about each action it added.
    ASSERT_TRUE(journal_.waitFor("planned 5"));
    EXPECT_TRUE(waitForLog("): stopCommand"));
    // Refused at once rather than never answered.
    add(queue, action("late"));
    ASSERT_TRUE(journal_.waitFor("late 5"));
    // A stopped queue ignores a pause and does not report itself as paused.
    queue->pause();
    EXPECT_FALSE(queue->paused());
    drain();
    EXPECT_EQ((std::vector<std::string>{"planned 5", "late 5"}), journal_.texts());
    EXPECT_EQ(1, logCount("stop call (this = "));
    // The one step is that of the planned action; neither the dropped two nor the late one got a
    // step.
    EXPECT_EQ(1, logCount("makeAction (this = "));
}

TEST_F(ActionQueuesTest, AccountQueueStopWakesAPausedQueue)
{
    const auto queue = accountQueue();
    // Pausing an idle queue takes effect by itself, with no action needed to carry the chain to
    // it.
    queue->pause();
    add(queue, action("never"));
    ASSERT_TRUE(waitForLog("): pauseCommand"));
    queue->stop();
    ASSERT_TRUE(waitForLog("): stopCommand"));
    drain();
    // The action added during the pause is neither performed nor reported: the stop drops it like
    // any other waiting one.
    EXPECT_TRUE(journal_.texts().empty());
}

// --- the task queue: commands and states ------------------------------------------------------

TEST_F(ActionQueuesTest, TaskQueueStateAndCommandTable)
{
    // A step is a command, or "=State" to wait until that state has been noted before going on.
    // The states are the complete expected list, so a command that has no effect shows by adding
    // nothing to it.
    struct Case
    {
        const char* name;
        // The state the task is built with, as if it had been saved and loaded again. It is not
        // reported itself; the list starts with the first change.
        TaskState::Value restored;
        std::vector<std::string> steps;
        std::vector<std::string> states;
    };
    // A repeated command adds no state, as in the first three rows. The waits between steps
    // matter: "=Paused" makes the next command meet a settled task and not one still pausing. A
    // task without actions finishes as soon as it runs, which is why each row that ends in
    // progress goes on to FINISHED.
    const Case cases[] = {
        {"start runs empty", TaskState::Undefined, {"start", "start"}, {"InProgress", "FINISHED"}},
        {"pause settles", TaskState::Undefined, {"pause", "pause"}, {"InPausingProcess", "Paused"}},
        {"put in line settles",
         TaskState::Undefined,
         {"putInLine", "putInLine"},
         {"InPuttingInLineProcess", "InLine"}},
        {"resume a paused one",
         TaskState::Undefined,
         {"pause", "=Paused", "start", "resume"},
         {"InPausingProcess", "Paused", "InProgress", "FINISHED"}},
        {"paused goes in line",
         TaskState::Undefined,
         {"pause", "=Paused", "putInLine"},
         {"InPausingProcess", "Paused", "InPuttingInLineProcess", "InLine"}},
        {"stop is final",
         TaskState::Undefined,
         {"stop", "=DELETED", "stop", "start", "pause", "resume", "putInLine"},
         {"InDeletingProcess", "DELETED"}},
        {"restored pausing",
         TaskState::InPausingProcess,
         {"start", "pause", "resume"},
         {"InProgress", "FINISHED"}},
        {"restored paused", TaskState::Paused, {"putInLine"}, {"InPuttingInLineProcess", "InLine"}},
        {"restored putting in line",
         TaskState::InPuttingInLineProcess,
         {"start", "putInLine", "pause"},
         {"InPausingProcess", "Paused"}},
        {"restored in line", TaskState::InLine, {"resume"}, {"InProgress", "FINISHED"}},
        {"restored finished starts anew", TaskState::FINISHED, {"start"}, {"InProgress", "FINISHED"}},
    };
    // Shared by all rows, which is harmless because the tasks are empty and hand nothing over.
    const auto queue = accountQueue();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A fresh journal per row, so that a state name from an earlier row cannot satisfy a wait
        // here. It is declared before the task whose callback refers to it.
        Journal journal;
        const auto task = ActionsQueueTask::create(core_, queue, TaskState(c.restored));
        task->subscribeOnTaskStateChanged([&journal](const TaskState& s) { journal.note(stateText(s)); });
        for (const std::string& step : c.steps)
        {
            if (step[0] == '=')
                ASSERT_TRUE(journal.waitFor(step.substr(1)));
            else if (step == "start")
                task->start();
            else if (step == "pause")
                task->pause();
            else if (step == "resume")
                task->resume();
            else if (step == "putInLine")
                task->putInLine();
            else
                task->stop();
        }
        // Waiting for the last state and then draining gives a surplus state time to show up
        // before the lists are compared.
        ASSERT_TRUE(journal.waitFor(c.states.back()));
        drain();
        EXPECT_EQ(c.states, journal.texts());
    }
}

TEST_F(ActionQueuesTest, TaskQueueHandsActionsOverOneAtATime)
{
    const auto queue = accountQueue();
    const auto task = taskQueue(queue);
    for (const char* name : {"a", "b"})
        add(task, action(name));
    // InProgress is noted once for the start and once for each action handed over, three times in
    // all. The handover of b comes after the report of a, so one slow action holds up the rest of
    // its task.
    task->start();
    ASSERT_TRUE(journal_.waitFor("state FINISHED"));
    // The planned actions are shown first, each with an interim report.
    EXPECT_EQ((std::vector<std::string>{"a 7", "b 7", "state InProgress", "state InProgress", "perform a",
                                        "a 0", "state InProgress", "perform b", "b 0", "state FINISHED"}),
              journal_.texts());
    EXPECT_EQ(2, logCount("Send action to main queue: \"fake "));
}

TEST_F(ActionQueuesTest, TaskQueuePauseWaitsForTheActionInFlight)
{
    const auto queue = accountQueue();
    const auto task = taskQueue(queue);
    const auto first = action("first");
    first->holdOnPerform();
    add(task, first);
    add(task, action("second"));
    task->start();
    ASSERT_TRUE(journal_.waitFor("perform first"));
    task->pause();
    ASSERT_TRUE(journal_.waitFor("state InPausingProcess"));
    // The task must not settle while its action is out; the drain gives a wrong Paused the chance
    // to appear before the check.
    drain();
    EXPECT_TRUE(journal_.texts("state Paused").empty());
    first->release({Reply()});
    ASSERT_TRUE(journal_.waitFor("state Paused"));
    EXPECT_TRUE(journal_.texts("perform second").empty());
    // The second action was kept in the task during the pause, so it need not be added again.
    task->resume();
    ASSERT_TRUE(journal_.waitFor("state FINISHED"));
    EXPECT_EQ((std::vector<std::string>{"perform first", "perform second"}), journal_.texts("perform"));
}

TEST_F(ActionQueuesTest, TaskQueueStopCancelsTheWaitingActions)
{
    const auto queue = accountQueue();
    const auto task = taskQueue(queue);
    for (const char* name : {"a", "b", "c"})
        add(task, action(name));
    // The stop comes before any start, so no interim 7 is noted: the actions go straight to 5, and
    // then the task is deleted.
    task->stop();
    ASSERT_TRUE(journal_.waitFor("state DELETED"));
    // Added to a deleted task, the action gets no report at all, whereas a stopped account queue
    // answers 5.
    add(task, action("late"));
    task->start();
    drain();
    EXPECT_EQ((std::vector<std::string>{"state InDeletingProcess", "a 5", "b 5", "c 5", "state DELETED"}),
              journal_.texts());
    EXPECT_EQ(1, logCount("all actions cancelled"));
}

TEST_F(ActionQueuesTest, TaskQueueStopWaitsForTheLastActionWhateverItReports)
{
    // 3 would put the action back behind the stop's cancellation: it is
    // cancelled too, so the stop still ends.
    struct Case
    {
        // What the held action reports once the stop is already waiting for it.
        int status;
        std::vector<std::string> reports;
    };
    // The first three statuses are final, so each leaves one report. An error leaves two, 3 from
    // the action and then 5 from the cancellation.
    const Case cases[] = {
        {ActionResultDone, {"first 0"}},
        {ActionResultNotDone, {"first 2"}},
        {ActionResultFailedAfterRetries, {"first 4"}},
        {ActionResultError, {"first 3", "first 5"}},
    };
    const auto queue = accountQueue();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.status);
        Journal journal;
        const auto task = ActionsQueueTask::create(core_, queue, TaskState());
        task->subscribeOnTaskStateChanged([&journal](const TaskState& s) { journal.note(stateText(s)); });
        // One callback serves both actions and reads the name from the action it is handed, hence
        // the cast down to the fake.
        auto report = [&journal](const boost::shared_ptr<InstagramAction>& a, const ActionResult& r) {
            journal.note(boost::static_pointer_cast<FakeAction>(a)->name() + " " +
                         std::to_string(int(r.status)));
        };
        const auto first = action("first");
        first->holdOnPerform();
        task->add(first, report);
        task->add(action("second"), report);
        task->start();
        // The fakes note their performs in the fixture's journal, which is kept across rows, while
        // states and reports go to the local one. The index of the row plus one is the number of
        // performs to expect: 1 in the first row, 4 in the last.
        ASSERT_TRUE(journal_.waitFor("perform first", &c - cases + 1));
        task->stop();
        // The waiting action is cancelled at once, while the first is still held; just the one in
        // flight delays the end.
        ASSERT_TRUE(journal.waitFor("second 5"));
        ASSERT_TRUE(waitForLog("waiting for the last action", &c - cases + 1));
        EXPECT_TRUE(journal.texts("DELETED").empty());
        first->release({Reply{c.status}});
        ASSERT_TRUE(journal.waitFor("DELETED"));
        drain();
        // The fixed part is the same for each row: both interim notices, InProgress for the start
        // and for the first handover, the stop, and the cancelled second action. What the held
        // action reports comes after that, and DELETED closes the list.
        std::vector<std::string> expected{"first 7",    "second 7",          "InProgress",
                                          "InProgress", "InDeletingProcess", "second 5"};
        expected.insert(expected.end(), c.reports.begin(), c.reports.end());
        expected.push_back("DELETED");
        EXPECT_EQ(expected, journal.texts());
    }
}

// --- the task queue: admission ----------------------------------------------------------------

TEST_F(ActionQueuesTest, TaskQueueDailyCapCountsTheLastDay)
{
    // The first argument caps likes at 10; the drain lets the new caps take effect before a task
    // is admitted against them.
    core_->applyRestrictions(Restrictions::create(10, 100, 100));
    drain();
    const auto queue = accountQueue();
    for (int i = 0; i < 10; ++i)
        context_->timingEvents()->registerEvent(kLike, now() - 3600);
    // An old event does not count.
    context_->timingEvents()->registerEvent(kLike, now() - 90000);
    const auto task = taskQueue(queue);
    add(task, action("tenth"));
    add(task, action("eleventh"));
    task->start();
    ASSERT_TRUE(journal_.waitFor("state Wait DailyLimitReached"));
    // Ten events pass; the eleventh one reached the cap.
    EXPECT_EQ((std::vector<std::string>{"perform tenth"}), journal_.texts("perform"));
    // An action waits when the count is above the limit, not when it equals it. With 10 events the
    // first action passes; its completion is the 11th event, and the next one meets 11 against 10.
    EXPECT_TRUE(
        waitForLog("Daily limit reached: username = owner, action type = action.like, events count = 11, "
                   "limit = 10"));
    // The wait would outlast the test, so the task is ended explicitly.
    task->stop();
    ASSERT_TRUE(journal_.waitFor("state DELETED"));
}

TEST_F(ActionQueuesTest, TaskQueueWaitsForTheLoginAndTriesTheSameActionAgain)
{
    account_->loggedIn = false;
    const auto queue = accountQueue();
    const auto task = taskQueue(queue);
    add(task, action("a"));
    task->start();
    // Seeing the wait twice shows that the task tries again by itself after the moderate wait, 50
    // ms here.
    ASSERT_TRUE(journal_.waitFor("state Wait WaitAuthorization", 2));
    EXPECT_TRUE(journal_.texts("perform").empty());
    EXPECT_TRUE(waitForLog("Account is not authorized: username = owner"));
    EXPECT_TRUE(waitForLog("postpone action: description = (fake a); postponeReason = WaitAuthorization"));
    // No resume is needed: the next try finds the login back and hands over the same action, which
    // was kept and not reported as failed.
    account_->loggedIn = true;
    ASSERT_TRUE(journal_.waitFor("state FINISHED"));
    EXPECT_EQ((std::vector<std::string>{"perform a"}), journal_.texts("perform"));
}

TEST_F(ActionQueuesTest, TaskQueueSixHourLimitExceededAfterTheLimit)
{
    // The built-in hard limit is 396 per six hours.
    const auto queue = accountQueue();
    // All 396 events lie within the last hour as well, far above the soft limit of 60 per hour,
    // yet the next action still passes. It is the six-hour limit that holds an action back.
    for (int i = 0; i < 396; ++i)
        context_->timingEvents()->registerEvent(kLike, now() - 60);
    const auto task = taskQueue(queue);
    add(task, action("passes"));
    add(task, action("waits"));
    task->start();
    ASSERT_TRUE(journal_.waitFor("state Wait SixHourLimitReached"));
    EXPECT_EQ((std::vector<std::string>{"perform passes"}), journal_.texts("perform"));
    // As with the daily cap, reaching the limit is not enough: 396 events let one more through,
    // and the 397th makes the next one wait.
    EXPECT_TRUE(
        waitForLog("Six hour limit reached: username = owner, action type = action.like, events count = "
                   "397, limit = 396"));
    task->stop();
    ASSERT_TRUE(journal_.waitFor("state DELETED"));
}

TEST_F(ActionQueuesTest, TaskQueueRefusalsAreRememberedByTheirError)
{
    // The name also serves as the action's name in the journal; the line is a part of what the log
    // says about the refusal.
    struct Case
    {
        const char* name;
        Reply reply;
        ActionStatus::Status stored;
        const char* line;
    };
    // A reset connection is treated like a 429. The spam flag outweighs the 400 it comes with,
    // which alone would be stored as a bad request. The last three replies are logged but leave
    // the memory at NoError, so they do not hold back later actions.
    const Case cases[] = {
        {"429",
         {ActionResultNotDone, httpReply(429)},
         ActionStatus::TooManyRequestsError,
         "TooManyRequest error"},
        {"reset",
         {ActionResultError, boost::system::errc::make_error_code(boost::system::errc::connection_reset)},
         ActionStatus::TooManyRequestsError,
         "TooManyRequest error"},
        {"spam", {ActionResultNotDone, httpReply(400), true}, ActionStatus::SpamError, "marked as spam"},
        {"400", {ActionResultNotDone, httpReply(400)}, ActionStatus::BadRequestError, "BadRequest error"},
        {"403", {ActionResultNotDone, httpReply(403)}, ActionStatus::BadRequestError, "BadRequest error"},
        {"max follows",
         {ActionResultNotDone, make_error_code(error::instagram::max_follows_count_reached)},
         ActionStatus::MaxFollowsError,
         "Max follows reached"},
        {"skipped",
         {ActionResultNotDone, make_error_code(error::general::action_skipped)},
         ActionStatus::NoError,
         "Skipped error: action type = action.like"},
        {"private",
         {ActionResultNotDone, make_error_code(error::instagram::no_access_to_private_data)},
         ActionStatus::NoError,
         "Invalid argument error: action type = action.like"},
        {"other",
         {ActionResultNotDone, httpReply(500)},
         ActionStatus::NoError,
         "Unhandled error: action type = "},
    };
    // A status-3 report puts its action back; it must wait, not pass again.
    moderateWait(seconds(100));
    const auto queue = accountQueue();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // All rows use the same label, so a refusal from the row before would make this row's
        // action wait instead of being performed.
        context_->actionStatus().set(kLike, ActionStatus::NoError);
        // Two rows can share a line, as 400 and 403 do, and the log keeps both. The count taken
        // here makes the later wait ask for a new one.
        const int before = logCount(c.line);
        const auto task = taskQueue(queue);
        const auto refused = action(c.name);
        refused->script({{c.reply}});
        add(task, refused);
        task->start();
        ASSERT_TRUE(journal_.waitFor(std::string(c.name) + " " + std::to_string(c.reply.status)));
        // Read without polling, because the refusal is stored before the callback hears of it. If
        // the callback came first, this check would depend on timing.
        EXPECT_EQ(c.stored, context_->actionStatus().get(kLike).status);
        task->stop();
        // The state text is the same in each row, so the wait asks for as many of them as there
        // have been rows.
        ASSERT_TRUE(journal_.waitFor("state DELETED", static_cast<int>(&c - cases) + 1));
        EXPECT_TRUE(waitForLog(c.line, before + 1));
    }
    // Both counts are 0 because the refused likes were not registered as events; completed ones
    // are what the limits count.
    EXPECT_TRUE(
        waitForLog("soft rate limits = (events count = 0, time interval for counting = 1h), hard rate "
                   "limits = (events count = 0, time interval for counting = 6h)"));
}

TEST_F(ActionQueuesTest, TaskQueueWaitAfterTooManyRequestsDoublesWithEachRepeat)
{
    moderateWait(seconds(100));
    const auto queue = accountQueue();
    const auto task = taskQueue(queue);
    for (const char* name : {"a", "b", "c"})
    {
        const auto fake = action(name);
        // A refusal on the first perform and a completion on a second one, should there be any.
        // None of the actions gets that far.
        fake->script({{Reply{ActionResultNotDone, httpReply(429)}}, {Reply()}});
        add(task, fake);
    }
    task->start();
    ASSERT_TRUE(journal_.waitFor("state Wait InstagamError"));
    EXPECT_TRUE(waitForLog("Instagram limit reached: username = owner, action type = action.like"));
    EXPECT_TRUE(waitForLog("have to wait = 1m40s"));
    EXPECT_EQ(1, context_->actionStatus().get(kLike).count);

    // Let the refusal age past its wait, keeping it a first one, and run the
    // queue again: the next refusal in a row doubles the wait.
    context_->actionStatus().set(kLike, ActionStatus::BadRequestError, now() - 1000);
    context_->actionStatus().set(kLike, ActionStatus::TooManyRequestsError, now() - 1000);
    // The task is still sitting out its 100 seconds. Pausing and resuming makes it look at the
    // memory again now.
    task->pause();
    ASSERT_TRUE(journal_.waitFor("state Paused"));
    task->resume();
    ASSERT_TRUE(journal_.waitFor("b 2"));
    // The second refusal in a row doubles the 100 seconds to 200, which is 3m20s.
    EXPECT_TRUE(waitForLog("have to wait = 3m20s"));
    EXPECT_EQ(2, context_->actionStatus().get(kLike).count);
    // The refused action is finished with its report of 2 and is not tried again, so a appears
    // once.
    EXPECT_EQ((std::vector<std::string>{"perform a", "perform b"}), journal_.texts("perform"));
    task->stop();
    ASSERT_TRUE(journal_.waitFor("state DELETED"));
}

TEST_F(ActionQueuesTest, TaskQueueSpamBlocksTheLabelUntilTheBlockEnds)
{
    const auto queue = accountQueue();
    const auto task = taskQueue(queue);
    const auto spam = action("spam");
    spam->script({{Reply{ActionResultNotDone, httpReply(400), true}}});
    add(task, spam);
    add(task, action("next"));
    task->start();
    ASSERT_TRUE(journal_.waitFor("state Wait MarkAsSpam"));
    EXPECT_TRUE(waitForLog("Action marked as spam: username = owner, action type = action.like"));
    EXPECT_TRUE(waitForLog("have to wait = 6h"));
    // Six hours later the label passes, and its first completion clears it.
    context_->actionStatus().set(kLike, ActionStatus::SpamError, now() - 6 * 3600 - 1);
    ASSERT_TRUE(journal_.waitFor("next 0"));
    // Checked right after the report, so the completion clears the memory before its callback is
    // noted.
    EXPECT_EQ(ActionStatus::NoError, context_->actionStatus().get(kLike).status);
    ASSERT_TRUE(journal_.waitFor("state FINISHED"));
}

TEST_F(ActionQueuesTest, TaskQueueMaxFollowsPostponesOnce)
{
    const auto queue = accountQueue();
    const auto task = taskQueue(queue);
    const auto refused = action("refused");
    refused->script(
        {{Reply{ActionResultNotDone, make_error_code(error::instagram::max_follows_count_reached)}}});
    add(task, refused);
    add(task, action("next"));
    task->start();
    ASSERT_TRUE(journal_.waitFor("state FINISHED"));
    // The refusal costs a single wait. The next action of the same label then passes, although the
    // test neither ages nor clears the refusal.
    EXPECT_EQ(1u, journal_.texts("state Wait").size());
    EXPECT_EQ((std::vector<std::string>{"state Wait MaxFollowsReached"}), journal_.texts("state Wait"));
    EXPECT_EQ(ActionStatus::NoError, context_->actionStatus().get(kLike).status);
}

TEST_F(ActionQueuesTest, RefusalTakesTheOtherTasksActionsBack)
{
    // One task's refusal empties the account queue: an action of another
    // label goes straight back, one of the refused label waits.
    moderateWait(seconds(100));
    // Half of 400 ms gives 200 ms in which the second task can place its comment behind the
    // planned like, so that both are in the account queue when the refusal comes.
    const auto queue = accountQueue(milliseconds(400));
    const auto likes = taskQueue(queue);
    const auto comments = taskQueue(queue);
    const auto refused = action("refused");
    refused->script({{Reply{ActionResultNotDone, httpReply(429)}}});
    add(likes, refused);
    add(likes, action("like"));
    add(comments, action("comment", kComment));
    likes->start();
    // The comment's task is started only after the like has been handed over, which fixes their
    // order in the account queue.
    ASSERT_TRUE(waitForLog("Send action to main queue: \"fake refused\""));
    comments->start();
    // The comment was taken back when the queue was cleaned and then handed over again. Its label
    // has no refusal in memory, so it passes, while the second like waits out the 100 seconds.
    ASSERT_TRUE(journal_.waitFor("comment 0"));
    EXPECT_EQ((std::vector<std::string>{"perform refused", "perform comment"}), journal_.texts("perform"));
    EXPECT_EQ(1, logCount("clean call (this = "));
    likes->stop();
    ASSERT_TRUE(journal_.waitFor("state DELETED"));
}

// --- the managers -----------------------------------------------------------------------------

class TaskManagersTest : public ActionQueuesTest
{
protected:
    // The manager is taken from the context and initialised before any task is made. Without a
    // login no action is ever performed here, so the managers are tested by the states of their
    // tasks alone.
    void SetUp() override
    {
        ActionQueuesTest::SetUp();
        // The tasks sit waiting for the login, so that their states stay put.
        moderateWait(seconds(30));
        account_->loggedIn = false;
        queue_ = accountQueue();
        manager_ = context_->actionsTasksManagerPtr();
        manager_->init();
    }

    // A task of the type with one action, its states noted as "<name> <state>".
    boost::shared_ptr<ActionsQueueTaskManager> task(const std::string& name, InstagramActionType type,
                                                    long timestamp, TaskState state = TaskState())
    {
        // The timestamp decides a task's place in line: the smaller one is the older and goes
        // first among tasks of the same type.
        const auto task = ActionsQueueTaskManager::create(core_, queue_, manager_, state, type, timestamp);
        Journal* journal = &journal_;
        task->subscribeOnTaskStateChanged([journal, name](const TaskState& s)
                                          { journal->note(name + " " + stateText(s)); });
        // The action carries its own name, but its report goes under the task's, which puts the
        // interim 7 into the same "<name> ..." list as the states.
        task->add(action(name + "-action"), reporter(name));
        return task;
    }

    boost::shared_ptr<ActionsQueueAccount> queue_;
    boost::shared_ptr<ActionsTasksManager> manager_;
};

TEST_F(TaskManagersTest, OrderedModeHoldsTheYoungerTaskOfAType)
{
    const auto older = task("older", InstagramActionType::Like, 100);
    const auto younger = task("younger", InstagramActionType::Like, 200);
    const auto comment = task("comment", InstagramActionType::Comment, 300);
    // The younger is started first on purpose: its place must follow from the timestamp and not
    // from the order of starting.
    younger->start();
    older->start();
    comment->start();
    for (const char* name : {"older", "younger", "comment"})
        ASSERT_TRUE(journal_.waitFor(std::string(name) + " Wait WaitAuthorization"));

    // Switching the mode on also sorts out tasks that are already running. Just the younger like
    // goes in line; the comment is younger still, but the only one of its type, and each type has
    // its own line.
    context_->setOrderedActionsTaskPerforming(true);
    ASSERT_TRUE(journal_.waitFor("younger InLine"));
    drain();
    EXPECT_EQ((std::vector<std::string>{"younger 7", "younger InProgress", "younger Wait WaitAuthorization",
                                        "younger InPuttingInLineProcess", "younger InLine"}),
              journal_.texts("younger"));
    EXPECT_TRUE(journal_.texts("older InPuttingInLineProcess").empty());
    EXPECT_TRUE(journal_.texts("comment InPuttingInLineProcess").empty());

    // The older one's end releases the younger one.
    older->stop();
    ASSERT_TRUE(journal_.waitFor("older DELETED"));
    ASSERT_TRUE(journal_.waitFor("younger InProgress", 2));

    // Switched off before the remaining tasks stop, so that ending one of them cannot move
    // another.
    context_->setOrderedActionsTaskPerforming(false);
    younger->stop();
    comment->stop();
    ASSERT_TRUE(journal_.waitFor("comment DELETED"));
}

TEST_F(TaskManagersTest, StartingInOrderedModeChoosesByAge)
{
    context_->setOrderedActionsTaskPerforming(true);
    const auto older = task("older", InstagramActionType::Like, 100);
    const auto younger = task("younger", InstagramActionType::Like, 200);
    const auto comment = task("comment", InstagramActionType::Comment, 300);
    // The older like has not been started yet, but it exists and comes first, which is enough to
    // keep the younger one in line.
    younger->start();
    ASSERT_TRUE(journal_.waitFor("younger InLine"));
    // The only comment task runs at once, although two older tasks of the other type are there.
    comment->start();
    ASSERT_TRUE(journal_.waitFor("comment Wait WaitAuthorization"));
    older->pause();
    ASSERT_TRUE(journal_.waitFor("older Paused"));
    // A paused first task holds the line.
    younger->stop();
    ASSERT_TRUE(journal_.waitFor("younger DELETED"));
    EXPECT_TRUE(waitForLog("the first task in line is paused"));
    older->resume();
    ASSERT_TRUE(journal_.waitFor("older Wait WaitAuthorization"));

    // Switching the mode off releases every task in line.
    const auto third = task("third", InstagramActionType::Like, 400);
    third->start();
    ASSERT_TRUE(journal_.waitFor("third InLine"));
    context_->setOrderedActionsTaskPerforming(false);
    ASSERT_TRUE(journal_.waitFor("third Wait WaitAuthorization"));
    for (const auto& t : {older, comment, third})
        t->stop();
    ASSERT_TRUE(journal_.waitFor("third DELETED"));
}

TEST_F(TaskManagersTest, SwitchingOffPassesOverADeadQueue)
{
    context_->setOrderedActionsTaskPerforming(true);
    auto dying = task("dying", InstagramActionType::Comment, 100);
    auto waiting = task("waiting", InstagramActionType::Comment, 200);
    // The commands go to the inner queues directly and not through the managers, which brings both
    // tasks in line even though the first would otherwise be allowed to run.
    for (const auto& t : {dying, waiting})
        t->taskQueue()->putInLine();
    // The dead queue's item must come first among those in line.
    ASSERT_TRUE(journal_.waitFor("dying InLine"));
    ASSERT_TRUE(journal_.waitFor("waiting InLine"));
    // A weak reference, so that the test can prove the queue is gone without keeping it alive.
    const boost::weak_ptr<ActionsQueueTask> dead = dying->taskQueue();
    dying.reset();
    // Work already on its way to the main thread may still hold the queue; the drain lets it
    // finish before the check.
    drain();
    ASSERT_TRUE(dead.expired());
    context_->setOrderedActionsTaskPerforming(false);
    ASSERT_TRUE(journal_.waitFor("waiting Wait WaitAuthorization"));
    // The item without a queue is logged and passed over, and the release goes on to the next one.
    // Stopping at the first failure would leave the living task in line for good.
    EXPECT_EQ(1, logCount("can't resume managed item with internalId = "));
    waiting->stop();
    ASSERT_TRUE(journal_.waitFor("waiting DELETED"));
}

TEST_F(TaskManagersTest, UnknownAndFinishedItemsAreLoggedOnly)
{
    const auto finished = task("finished", InstagramActionType::Like, 100, TaskState(TaskState::FINISHED));
    // A task restored as finished is not among the managed items, so its start finds nothing to
    // run and is merely logged.
    finished->start();
    // Any address that belongs to no task will do as an unknown id; it is compared and not
    // followed.
    void* unknown = &journal_;
    manager_->updateState(unknown, TaskState(TaskState::Paused));
    // One line for the start of the finished task and one for the unknown id.
    EXPECT_EQ(2, logCount("): can't find managed item with internalId = "));
    EXPECT_EQ(1, logCount("[ActionsQueueTaskManager] start (internalId = "));
    drain();
    EXPECT_TRUE(journal_.texts("finished InProgress").empty());
    // Without the account's manager the start goes nowhere; pause and stop
    // still reach the queue.
    const auto orphan = ActionsQueueTaskManager::create(
        core_, queue_, boost::shared_ptr<ActionsTasksManager>(), TaskState(), InstagramActionType::Like, 1);
    Journal* journal = &journal_;
    orphan->subscribeOnTaskStateChanged([journal](const TaskState& s)
                                        { journal->note("orphan " + stateText(s)); });
    // A start needs the manager to decide on the order, while a pause goes to the queue itself.
    // This is why Paused appears and InProgress does not.
    orphan->start();
    orphan->pause();
    ASSERT_TRUE(journal_.waitFor("orphan Paused"));
    EXPECT_TRUE(journal_.texts("orphan InProgress").empty());
}

// --- disposal and threads ---------------------------------------------------------------------

TEST_F(ActionQueuesTest, DisposedCoreRunsNothingPendingAndDropsItsRestrictions)
{
    // Watches the restrictions without owning them. The block below ends the test's own
    // references, so if the object is gone after dispose, the core was the last to hold it.
    boost::weak_ptr<Restrictions> held;
    {
        const auto restrictions = Restrictions::create(1000, 1000, 1000);
        held = restrictions;
        core_->applyRestrictions(restrictions);
        drain();
    }

    // Half of 60000 ms is the 30 seconds awaited in the log below, long enough for the step to be
    // still planned when the core is disposed.
    const auto waiting = accountQueue(milliseconds(60000));
    add(waiting, action("planned"));
    add(waiting, action("queued"));
    const auto paused = accountQueue();
    paused->pause();
    add(paused, action("paused"));
    account_->loggedIn = false;
    moderateWait(seconds(60));
    const auto task = taskQueue(accountQueue());
    add(task, action("postponed"));
    task->start();
    // Each of the three kinds of pending work, a planned step, a paused queue and a postponed
    // task, must be in place before dispose; otherwise the test could pass with nothing pending.
    ASSERT_TRUE(waitForLog("next step planned after: 30 seconds"));
    ASSERT_TRUE(waitForLog("): pauseCommand"));
    ASSERT_TRUE(journal_.waitFor("state Wait WaitAuthorization"));

    core_->dispose();
    EXPECT_FALSE(core_->restrictions());
    EXPECT_TRUE(held.expired());
    // The commands after dispose reach nothing.
    waiting->stop();
    paused->resume();
    task->stop();
    // None of the planned, queued, paused or postponed actions is performed or reported as
    // cancelled, and the stopped task never gets to DELETED. Callers cannot rely on final reports
    // after a dispose.
    EXPECT_EQ((std::vector<std::string>{"postponed 7", "state InProgress", "state Wait WaitAuthorization"}),
              journal_.texts());
}

TEST_F(ActionQueuesTest, CommandsFromFourThreadsMidChain)
{
    // A base of 2 ms leaves about a millisecond between steps, so the commands fall between,
    // before and during actions.
    const auto queue = accountQueue(milliseconds(2));
    const auto task = taskQueue(queue);
    for (int i = 0; i < 40; ++i)
        add(task, action("t" + std::to_string(i)));
    task->start();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        // The thread number is captured by value, because the loop changes its variable while the
        // threads are already running.
        threads.emplace_back(
            [&, t]
            {
                for (int i = 0; i < 50; ++i)
                {
                    // Each thread starts at a different command, so at any round four different
                    // ones tend to meet. Fifty rounds give each thread ten turns at each of the
                    // five.
                    switch ((t + i) % 5)
                    {
                    case 0:
                        queue->pause();
                        task->pause();
                        break;
                    case 1:
                        queue->resume();
                        task->resume();
                        break;
                    case 2:
                        // Added past the task, so actions of two sources share the account queue
                        // while it is being paused, cleaned and given new rules.
                        queue->add(action("direct"), reporter("direct"));
                        task->putInLine();
                        break;
                    case 3:
                        queue->setRestriction(boost::make_shared<FixedRules>(
                            milliseconds(1), std::map<std::string, milliseconds>()));
                        task->resume();
                        break;
                    default:
                        queue->clean();
                        break;
                    }
                }
            });
    }
    for (std::thread& thread : threads)
        thread.join();
    // The threads may have left the account queue paused with the task's action inside. The task's
    // stop waits for that action, so without this resume it might not end.
    queue->resume();
    task->stop();
    ASSERT_TRUE(journal_.waitFor("state DELETED"));
    // Direct actions may still be waiting. The queue is stopped and drained here so that no
    // callback writes to the journal after the test.
    queue->stop();
    drain();
}

} // namespace
} // namespace test
} // namespace instagramcommunity
} // namespace velquor
