/*
 * Exercises the shared behaviour of Instagram actions: how reports and checks turn into statuses,
 * when rows are written and read back, which thread prepare and cancel report on, how stored
 * actions are rebuilt, and how in-progress marks are counted. Most cases drive a scripted action
 * whose next result the test sets, pass it through runOnce() and compare the status, the returned
 * result and the database row. The fixture opens a database, stores an account row and builds the
 * account before each test, so the helpers for actions, tasks and users rely on SetUp() having
 * run. The later cases use the real factory and the follow action instead, and refused input there
 * is checked through null results and log lines.
 */
#include <future>
#include <thread>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include "accounts/details/AccountImpl.h"
#include "records/details/PhotoImpl.h"
#include "records/details/UserImpl.h"
#include <velquor/Log.h>
#include <velquor/http/HttpErrors.h>
#include <velquor/instagramcommunity/actions/ActionFactory.h>
#include <velquor/instagramcommunity/actions/ActionFollow.h>
#include <velquor/instagramcommunity/actions/InstagramAction.h>
#include <velquor/instagramcommunity/common/ErrorCategories.h>
#include <velquor/instagramcommunity/common/ICActionTaskLikeSettings.h>
#include <velquor/instagramcommunity/records/ActionInProgressStatus.h>
#include <velquor/instagramcommunity/records/Photo.h>
#include <velquor/instagramcommunity/records/User.h>

#include "ActionTestSupport.h"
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

// A kind whose every run reports the next result the test set.
class ScriptedAction : public InstagramAction, public inheritable_enable_shared_from_this<ScriptedAction>
{
public:
    using inheritable_enable_shared_from_this<ScriptedAction>::shared_from_this;

    ScriptedAction(const boost::shared_ptr<Core>& core, const boost::shared_ptr<Account>& account)
        : InstagramAction(core, account)
    {
    }

    // Starts as a successful result, so a test that only cares about rows or marks can run the
    // action without setting anything.
    ActionResult next{boost::shared_ptr<User>(), ActionResultDone, error_code()};
    // Returned by checkImpl() as it stands; default-constructed it means no error, and check()
    // then leaves the status pending.
    error_code checkResult;
    // Stands in for the serialized action. It must not be empty if the test expects a row, because
    // an empty record is not written automatically.
    std::string record = R"({"userName":"x"})";
    boost::shared_ptr<User> target;
    boost::shared_ptr<Photo> post;

protected:
    error_code checkImpl() override { return checkResult; }
    // Reports synchronously on the calling thread, before perfromImpl() returns. It passes itself
    // through shared_from_this(), so the object must already be owned by a shared_ptr, as
    // scripted() ensures.
    void perfromImpl(const Callback& callback) override { callback(shared_from_this(), next); }
    std::string serializeImpl() const override { return record; }
    InstagramActionType typeImpl() const override { return InstagramActionType::Comment; }
    // Built on briefImpl(), which gives "Scripted: subject"; the log test looks for exactly this
    // text in brackets.
    std::string descriptionImpl() const override { return "Scripted: " + briefImpl(); }
    std::string briefImpl() const override { return "subject"; }
    void setPhotoImpl(const boost::shared_ptr<Photo>& photo) override { post = photo; }
    void setUserImpl(const boost::shared_ptr<User>& user) override { target = user; }
    // Drops the comment, and commentImpl() matches this by answering with a null pointer.
    void setCommentImpl(const boost::shared_ptr<Comment>&) override {}
    boost::shared_ptr<Photo> photoImpl() const override { return post; }
    boost::shared_ptr<User> userImpl() const override { return target; }
    boost::shared_ptr<Comment> commentImpl() const override { return boost::shared_ptr<Comment>(); }
    // Also the label under which the tests look up this action's log lines, so changing it breaks
    // their logLines() filters.
    std::string typeIdImpl() const override { return "action.comment"; }
};

// The category matters as much as the number: 429 is only recognised as an HTTP status when it is
// paired with the HTTP error category.
error_code httpStatus(int status)
{
    return error_code(status, http::get_http_error_category());
}

class ActionsCoreTest : public DatabaseTest
{
protected:
    // The order matters: core_ is used only after open(), and the id that updateAccount() returns
    // goes back into the row before the account is created from it, so that addTask() can link
    // tasks to the stored account.
    void SetUp() override
    {
        DatabaseTest::SetUp();
        open();
        core_->setDisableActivityFeed(true);
        DatabaseAccountEntry row;
        row.user = "owner";
        row.id = database().updateAccount(row);
        account_ = AccountImpl::create(core_, row);
    }

    // Each call gives a new action with its own status and retry count, so cases in a table can't
    // affect each other.
    boost::shared_ptr<ScriptedAction> scripted()
    {
        return boost::make_shared<ScriptedAction>(core_, account_);
    }

    // Stores a task for the fixture's account and returns its id. An action needs such an id
    // before its row can be written.
    boost::uuids::uuid addTask(int type = 2101)
    {
        DatabaseActionTaskEntry task;
        task.type = type;
        task.accountId = account_->identifier();
        return database().updateActionTask(task, false);
    }

    boost::shared_ptr<User> user(const std::string& name, const std::string& id)
    {
        return User::create(core_, account_, name, id);
    }

    boost::shared_ptr<AccountImpl> account_;
};

// --- the status table -------------------------------------------------------------------------

TEST_F(ActionsCoreTest, ReportsBecomeStatusesUnderTheRetryLimit)
{
    // Spam is flagged in the result's description and not in its error code, so it is set
    // separately from the error on each report.
    instagram::StatusDescription spam;
    spam.spam = true;
    // The first three fields are what the action reports; the last two are what is expected
    // afterwards. They are kept apart because the action's own status and the result status handed
    // to the caller can differ: a failing third report leaves the action Failed while the caller
    // sees ActionResultFailedAfterRetries.
    struct Report
    {
        ActionResultStatus status;
        error_code error;
        bool spam;
        InstagramActionStatus after;
        ActionResultStatus passedOn;
    };
    const error_code general1 = make_error_code(error::general::invalid_argument);
    const error_code general3 = make_error_code(error::general::action_skipped);
    const error_code limit = make_error_code(error::instagram::max_follows_count_reached);
    // A code with no rule of its own, so it shows the plain path: pending until the retry limit is
    // reached, then failed.
    const error_code other = make_error_code(error::general::unexpected);
    struct Case
    {
        const char* name;
        std::vector<Report> reports;
    };
    // The limit is three reports. With three plain errors the counts run 1, 2, 3 and the action is
    // Pending, Pending, Failed. The second case shows that NotDone and Progress use up the same
    // allowance, since one error after them already fails. The 429, follow limit and spam cases
    // run to the third report or beyond, because only there would a missing exemption show.
    const Case cases[] = {
        {"errors: the third fails and is passed on as such",
         {{ActionResultError, other, false, InstagramActionPending, ActionResultError},
          {ActionResultError, other, false, InstagramActionPending, ActionResultError},
          {ActionResultError, other, false, InstagramActionFailed, ActionResultFailedAfterRetries}}},
        {"every report counts toward the limit",
         {{ActionResultNotDone, other, false, InstagramActionPending, ActionResultNotDone},
          {ActionResultProgress, other, false, InstagramActionPending, ActionResultProgress},
          {ActionResultError, other, false, InstagramActionFailed, ActionResultFailedAfterRetries}}},
        {"skipped by general 3 whatever the status",
         {{ActionResultNotDone, general3, false, InstagramActionSkipped, ActionResultNotDone},
          {ActionResultError, general3, false, InstagramActionSkipped, ActionResultError}}},
        {"not done with general 1 stays pending",
         {{ActionResultNotDone, general1, false, InstagramActionPending, ActionResultNotDone}}},
        {"done completes whatever its error",
         {{ActionResultDone, other, false, InstagramActionCompleted, ActionResultDone}}},
        {"HTTP 429 stays pending past the limit",
         {{ActionResultError, httpStatus(429), false, InstagramActionPending, ActionResultError},
          {ActionResultError, httpStatus(429), false, InstagramActionPending, ActionResultError},
          {ActionResultError, httpStatus(429), false, InstagramActionPending, ActionResultError},
          {ActionResultError, httpStatus(429), false, InstagramActionPending, ActionResultError}}},
        {"the follow limit stays pending",
         {{ActionResultError, limit, false, InstagramActionPending, ActionResultError},
          {ActionResultError, limit, false, InstagramActionPending, ActionResultError},
          {ActionResultError, limit, false, InstagramActionPending, ActionResultError}}},
        {"spam stays pending",
         {{ActionResultError, other, true, InstagramActionPending, ActionResultError},
          {ActionResultError, other, true, InstagramActionPending, ActionResultError},
          {ActionResultError, other, true, InstagramActionPending, ActionResultError}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // One action serves all reports of a case, since the retry count has to build up from
        // report to report.
        const auto action = scripted();
        int count = 0;
        for (const Report& r : c.reports)
        {
            // Replacing the whole result also resets its description, so a spam flag from an
            // earlier report can't leak into this one.
            action->next = ActionResult(boost::shared_ptr<User>(), r.status, r.error);
            if (r.spam)
                action->next.description = spam;
            const ActionResult result = runOnce(action);
            ++count;
            EXPECT_EQ(action->status(), r.after) << "report " << count;
            EXPECT_EQ(result.status, r.passedOn) << "report " << count;
            // The count rises on each report, including those that don't use up the action: the
            // fourth 429 returns 4 and the action is still pending.
            EXPECT_EQ(result.retryCount, count);
        }
    }
}

TEST_F(ActionsCoreTest, CheckFailsOrSkipsAndLeavesOtherCodesAlone)
{
    // The same code can mean different things in a check and in a run: invalid_argument fails the
    // action here, while a NotDone report with that code leaves it pending.
    const std::pair<error_code, InstagramActionStatus> cases[] = {
        {make_error_code(error::general::invalid_argument), InstagramActionFailed},
        {make_error_code(error::general::action_skipped), InstagramActionSkipped},
        {make_error_code(error::general::unexpected), InstagramActionPending},
        {error_code(), InstagramActionPending},
    };
    for (const auto& c : cases)
    {
        const auto action = scripted();
        action->checkResult = c.first;
        // The code comes back unchanged even where it alters the status, so callers can still tell
        // the reason.
        EXPECT_EQ(action->check(), c.first);
        EXPECT_EQ(action->status(), c.second) << c.first.message();
    }
}

// --- rows -------------------------------------------------------------------------------------

TEST_F(ActionsCoreTest, RowIsWrittenOnceTheActionHasATaskAndReadsBack)
{
    const auto action = scripted();
    // A status change without a task has no row to go to, so it stays in memory until the action
    // gets its task.
    action->status(InstagramActionSkipped);
    EXPECT_FALSE(action->databaseId()) << "no task: nothing written";
    const boost::uuids::uuid task = addTask();
    action->actionTaskId(task);
    // Assigning the task is itself enough to write the row; no run or further status change is
    // needed.
    ASSERT_TRUE(action->databaseId());
    action->next = ActionResult(boost::shared_ptr<User>(), ActionResultDone, error_code());
    // The run moves the action from Skipped to Completed, and this must update the existing row. A
    // second insert would show up as two rows below.
    runOnce(action);

    const std::vector<DatabaseActionEntry> rows = database().loadActionsForActionTask(task);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].id, action->databaseId());
    EXPECT_EQ(rows[0].json, action->record);
    EXPECT_EQ(rows[0].status, InstagramActionCompleted);

    // An empty record is never written automatically.
    const auto silent = scripted();
    // Cleared before the task is assigned, because that assignment would otherwise write the row
    // at once.
    silent->record.clear();
    silent->actionTaskId(task);
    EXPECT_FALSE(silent->databaseId());
}

TEST_F(ActionsCoreTest, FailedWriteIsRetriedAtTheNextChange)
{
    const boost::uuids::uuid task = addTask();
    // Makes SQLite abort each insert into Action, which forces the write to fail while the rest of
    // the database keeps working.
    exec("CREATE TRIGGER refuse_actions BEFORE INSERT ON Action BEGIN SELECT RAISE(ABORT, 'refused'); END");
    const auto action = scripted();
    action->status(InstagramActionCompleted);
    // The first write is attempted here, since the action has had no task until now. The trigger
    // refuses it, so no id is set and one line is logged.
    action->actionTaskId(task);
    EXPECT_FALSE(action->databaseId());
    EXPECT_EQ(logLines(2, "action.comment").size(), 1u);
    // From here on inserts succeed again, so the next status call shows whether the failed write
    // was remembered.
    exec("DROP TRIGGER refuse_actions");
    // Nothing changed since the failed write, yet it is written now: the
    // completed action must not reload as pending.
    action->status(InstagramActionCompleted);
    ASSERT_TRUE(action->databaseId());
    const std::vector<DatabaseActionEntry> rows = database().loadActionsForActionTask(task);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].status, InstagramActionCompleted);
}

// --- prepare and cancel -----------------------------------------------------------------------

TEST_F(ActionsCoreTest, PrepareAndCancelReportOnThePool)
{
    const auto action = scripted();
    // Set because both reports are expected to carry the action's user.
    action->target = user("someone", "12");
    action->actionTaskId(addTask());
    // Prepare goes first and cancel second on the same action, so the checks after the loop see
    // the cancelled state as the final one.
    for (const bool cancelling : {false, true})
    {
        // A promise can be fulfilled only once, so each pass needs its own.
        std::promise<std::pair<ActionResult, std::thread::id>> reported;
        const auto callback = [&reported](const boost::shared_ptr<InstagramAction>&,
                                          const ActionResult& result) {
            reported.set_value({result, std::this_thread::get_id()});
        };
        if (cancelling)
            action->cancel(callback);
        else
            action->prepare(callback);
        auto done = reported.get_future();
        // The wait is bounded so that a report that never arrives fails the test instead of
        // hanging it.
        ASSERT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        const auto got = done.get();
        // The report must come from another thread, not from inside the prepare() or cancel()
        // call.
        EXPECT_NE(got.second, std::this_thread::get_id());
        EXPECT_EQ(got.first.status, cancelling ? ActionResultCancelled : ActionResultPrepared);
        EXPECT_EQ(got.first.user, action->target);
    }
    EXPECT_EQ(action->status(), InstagramActionCancelled);
    // The row is read back to show that cancelling reaches the database and not just the object.
    // at(0) throws if no row was written, which also fails the test.
    EXPECT_EQ(database().loadActionsForActionTask(*action->actionTaskId()).at(0).status,
              InstagramActionCancelled);
}

TEST_F(ActionsCoreTest, NoReportOnceTheEngineIsDisposed)
{
    const auto action = scripted();
    bool called = false;
    // Disposing comes before both calls, because the point is that work requested afterwards is
    // not reported.
    core_->dispose();
    action->prepare([&called](const boost::shared_ptr<InstagramAction>&, const ActionResult&)
                    { called = true; });
    action->cancel([&called](const boost::shared_ptr<InstagramAction>&, const ActionResult&)
                   { called = true; });
    // The core is closed before the flag is read, and the runs that follow depend on it being
    // gone.
    closeCore();
    EXPECT_FALSE(called);
    // Without engine a run still reports, but changes nothing.
    action->next = ActionResult(boost::shared_ptr<User>(), ActionResultError, error_code());
    // Four runs go past the limit of three, so with a live engine this action would have failed at
    // the third. Pending and a count of 0 show that neither the status nor the counter was
    // touched.
    for (int i = 0; i < 4; ++i)
        runOnce(action);
    EXPECT_EQ(action->status(), InstagramActionPending);
    EXPECT_EQ(action->retryCount(), 0);
}

TEST_F(ActionsCoreTest, LogLineCarriesLabelAndDescription)
{
    scripted()->log(LogLevel::Info, "hello");
    const std::vector<std::string> lines = logLines(4, "action.comment");
    ASSERT_EQ(lines.size(), 1u);
    // The line is found by the type id, while its text carries the description in brackets in
    // front of the message.
    EXPECT_NE(lines[0].find("[Scripted: subject] hello"), std::string::npos) << lines[0];
}

// --- factory ----------------------------------------------------------------------------------

TEST(ActionFactoryTest, LabelsRegistrationAndDuplicates)
{
    EXPECT_EQ(actionTypeToStringEx(InstagramActionType::Like), "action.like1101");
    ActionFactory& factory = ActionFactory::get();
    EXPECT_TRUE(factory.has(InstagramActionType::Follow));
    EXPECT_TRUE(factory.has(InstagramActionType::Unfollow));
    EXPECT_FALSE(factory.has(InstagramActionType::Block));
    EXPECT_FALSE(factory.has(InstagramActionType::Unblock));
    // Set only if the refused creator is ever invoked, which must not happen during registration
    // or the later create() call.
    bool called = false;
    try
    {
        factory.registerClass(InstagramActionType::Follow,
                              [&called](const boost::shared_ptr<ActionServices>&,
                                        const boost::shared_ptr<Account>&, const std::string&,
                                        const boost::shared_ptr<ActionTaskSettings>&)
                              {
                                  called = true;
                                  return boost::shared_ptr<InstagramAction>();
                              });
        // Reached only if registerClass() returns normally. A duplicate has to throw, so that the
        // existing creator is not silently replaced.
        ADD_FAILURE() << "a second creator for 101 was taken";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ(e.what(), "ActionFactory: duplicate identifier");
    }
    // A type without a creator gives a null pointer instead of an exception, so callers have to
    // test the result.
    EXPECT_FALSE(factory.create(InstagramActionType::Block, nullptr, nullptr, "{}", nullptr));
    EXPECT_FALSE(called);
}

TEST_F(ActionsCoreTest, StoredActionsComeBackByTypeOrNotAtAll)
{
    // Holds no actionType, so the relationship code can come only from the settings in the cases
    // that use this record.
    const std::string record = R"({"photoCode":"","userName":"target","version":3})";
    const auto follow = ActionTaskSettings::create(InstagramActionType::Follow);
    const auto unfollow = ActionTaskSettings::create(InstagramActionType::Unfollow);
    // The relationship is compared only when an action is made; in the other rows it is just a
    // filler 0.
    struct Case
    {
        const char* name;
        boost::optional<int> type;
        std::string json;
        boost::shared_ptr<ActionTaskSettings> settings;
        bool made;
        int relationship;
    };
    // Shows where the relationship code comes from. Follow or unfollow settings decide it, even
    // against the stored type: type 101 with unfollow settings gives 1. Settings of another kind,
    // such as Like, leave it to the record, where "actionType":"1" gives 1. If neither supplies a
    // code, or the code is "9" or "x", no action is made. A missing type, or one without a
    // creator, is refused whatever the settings say.
    const Case cases[] = {
        {"no type", boost::none, record, follow, false, 0},
        {"block has no creator", 103, record, follow, false, 0},
        {"unblock has no creator", 104, record, follow, false, 0},
        {"follow by settings", 101, record, follow, true, 0},
        {"unfollow by settings", 101, record, unfollow, true, 1},
        {"no code anywhere", 101, record, nullptr, false, 0},
        {"other settings: the record's code", 102, R"({"userName":"target","actionType":"1"})",
         ActionTaskSettings::create(InstagramActionType::Like), true, 1},
        {"code outside 0..4 is refused", 101, R"({"userName":"target","actionType":"9"})", nullptr, false, 0},
        {"a post's code", 101, R"({"photoCode":"AbC","userName":""})", follow, true, 0},
        {"non-numeric code: null, not a throw", 101, R"({"userName":"target","actionType":"x"})", nullptr,
         false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        DatabaseActionEntry entry;
        entry.actionTaskType = c.type;
        entry.json = c.json;
        // The numeric form of InstagramActionSkipped, which the restored action must report below
        // without having run.
        entry.status = 5;
        entry.id = boost::uuids::uuid{{7}};
        boost::shared_ptr<InstagramAction> action;
        // Bad stored data has to end in a null pointer; the non-numeric "x" is the case most
        // likely to throw while being parsed.
        ASSERT_NO_THROW(action = InstagramAction::create(core_, account_, entry, c.settings));
        ASSERT_EQ(static_cast<bool>(action), c.made);
        // Refused entries have been fully checked at this point, and the pointer is null, so the
        // checks below must not run.
        if (!action)
            continue;
        EXPECT_EQ(action->status(), InstagramActionSkipped);
        // The stored id is kept, so the restored action stays tied to its existing row.
        EXPECT_EQ(action->databaseId(), entry.id);
        const auto made = boost::dynamic_pointer_cast<ActionFollow>(action);
        // Type 102 also comes back as the follow class, so one class serves both types and only
        // its code tells them apart.
        ASSERT_TRUE(made);
        EXPECT_EQ(static_cast<int>(made->action()), c.relationship);
    }
    // Refusals are logged under two labels, one for the relationship action and one for the
    // general creation step, so both have to appear.
    EXPECT_FALSE(logLines(2, "action.relationship").empty());
    EXPECT_FALSE(logLines(2, "InstagramAction").empty());
}

// --- marks ------------------------------------------------------------------------------------

TEST_F(ActionsCoreTest, MarksCountPerTypeAndReleaseExactlyOnce)
{
    const auto post = Photo::create(core_, account_, "p1");
    const auto comment = InstagramActionType::Comment;
    // The count is kept on the implementation object. The raw pointer stays valid only while the
    // post is held, which the test does throughout.
    const auto postOf = [](const boost::shared_ptr<Photo>& p) { return p->getImpl().get(); };

    // A post without owner: only the post counts.
    ActionInProgressHelperInternal::onStartAction(post, comment);
    EXPECT_EQ(ActionInProgressHelperInternal::actionInProgressCountImpl(postOf(post), comment), 1);
    EXPECT_TRUE(isUnderProcessing(nullptr, post, comment));
    // Counts are separate for each action type, so a running comment doesn't make the post look
    // busy for a like.
    EXPECT_FALSE(isUnderProcessing(nullptr, post, InstagramActionType::Like));
    ActionInProgressHelperInternal::onFinishAction(post, comment);
    // Deliberately has no matching start: the count goes 1, 0 and then stays at 0. A negative
    // count would hide the next real start.
    ActionInProgressHelperInternal::onFinishAction(post, comment);
    EXPECT_EQ(ActionInProgressHelperInternal::actionInProgressCountImpl(postOf(post), comment), 0)
        << "an unmatched release never goes below 0";
    // A null object counts as not in progress, so callers may ask without checking first.
    EXPECT_FALSE(ActionInProgressHelperInternal::actionInProgressImpl(nullptr, comment));

    // A post with an owner marks the owner too; an action on both marks the
    // owner twice. Held marks are released once, exactly what was marked.
    DatabasePhotoEntry row;
    row.instagramCode = "p2";
    row.userName = "owner1";
    row.userId = "1";
    DatabaseUserEntry ownerRow;
    ownerRow.name = "owner1";
    ownerRow.instagramId = "1";
    // Built from rows because the owner comes from the user row; a post created from its code
    // alone, like p1, has none.
    const auto owned = Photo::create(PhotoImpl::create(core_, account_, row, ownerRow));
    const auto owner = owned->getImpl()->user();
    ASSERT_TRUE(owner);
    ActionInProgressMarks marks = ActionInProgressHelperInternal::onStartAction(owner, owned, comment);
    // One mark comes from naming the owner directly and one from the post that belongs to them,
    // hence 2 for a single action.
    EXPECT_EQ(owner->getImpl()->actionsInProgress(comment), 2);
    EXPECT_TRUE(ActionInProgressHelper::actionInProgress(owned, comment));
    ActionInProgressHelperInternal::onFinishAction(marks);
    // Releasing the same marks again must change nothing. If it did, it could take away marks held
    // by another action on the same user.
    ActionInProgressHelperInternal::onFinishAction(marks);
    EXPECT_EQ(owner->getImpl()->actionsInProgress(comment), 0);
    EXPECT_FALSE(ActionInProgressHelper::actionInProgress(owned, comment));
}

TEST_F(ActionsCoreTest, MarksFromFourThreadsEndAtZero)
{
    const auto target = user("busy", "5");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&target]
            {
                for (int i = 0; i < 500; ++i)
                {
                    // Nothing releases the marks explicitly; they are released when the local
                    // object goes out of scope at the end of each pass. In total 4 threads times
                    // 500 passes gives 2000 starts and as many releases.
                    ActionInProgressMarks marks = ActionInProgressHelperInternal::onStartAction(
                        target, nullptr, InstagramActionType::Follow);
                    // The answer depends on timing and is ignored; the call is there to read the
                    // counter while other threads change it.
                    isUnderProcessing(target, nullptr, InstagramActionType::Follow);
                }
            });
    for (std::thread& t : threads)
        t.join();
    // A single lost release would leave the count above 0 and make this true.
    EXPECT_FALSE(ActionInProgressHelper::actionInProgress(target, InstagramActionType::Follow));
}

TEST_F(ActionsCoreTest, CancelRacingAReportLeavesOneWholeOutcome)
{
    const auto action = scripted();
    action->actionTaskId(addTask());
    action->next = ActionResult(boost::shared_ptr<User>(), ActionResultDone, error_code());
    std::promise<void> cancelled;
    // The cancellation is reported from the pool, so it may overlap with the run started on the
    // next thread.
    action->cancel([&cancelled](const boost::shared_ptr<InstagramAction>&, const ActionResult&)
                   { cancelled.set_value(); });
    std::thread reporter([&action] { runOnce(action); });
    reporter.join();
    // Both sides have to be finished before the status and the row are compared, otherwise the
    // check could catch one of them halfway.
    ASSERT_EQ(cancelled.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    const int stored = database().loadActionsForActionTask(*action->actionTaskId()).at(0).status;
    // Either outcome is accepted, cancelled or completed. What must hold is that memory and
    // database agree on the same one.
    EXPECT_EQ(stored, action->status());
}

// --- the relationship action without network --------------------------------------------------

TEST_F(ActionsCoreTest, FollowObjectRecordBriefAndRefusals)
{
    const auto target = user("bob", "7");
    const auto follow = ActionFollow::create(core_, account_, target, RelationshipActionFollow);
    ASSERT_TRUE(follow);
    // The record names the subject but not the relationship code, which is why restoring this
    // action needs settings that supply the code.
    EXPECT_EQ(follow->serialize(), R"({"photoCode":"","userName":"bob","version":3})");
    EXPECT_EQ(follow->brief(), "subject: user: bob (7), action: follow");
    // The description adds the acting account, here "owner", in front of the brief text, which
    // names only the subject and the action.
    EXPECT_EQ(follow->description(),
              "Action Relationship: from user: \"owner\": subject: user: bob (7), action: follow");
    EXPECT_EQ(follow->typeId(), "action.relationship");
    // The plain type id is shared by the relationship actions, while the extended one names the
    // specific kind.
    EXPECT_EQ(follow->typeIdEx(), "action.follow");

    const auto post =
        ActionFollow::create(core_, account_, Photo::create(core_, account_, "AbC"), RelationshipActionBlock);
    ASSERT_TRUE(post);
    // The subject is either a photo or a user, and the field of the other kind is written as an
    // empty string, the reverse of the user record above.
    EXPECT_EQ(post->serialize(), R"({"photoCode":"AbC","userName":"","version":3})");
    EXPECT_EQ(post->brief(), "subject: photo: AbC, action: block");
    EXPECT_EQ(post->type(), InstagramActionType::Block);

    // Code 4 is a separate relationship that still reports type Follow, so the type alone doesn't
    // identify the relationship.
    const std::pair<int, InstagramActionType> codes[] = {{1, InstagramActionType::Unfollow},
                                                         {3, InstagramActionType::Unblock},
                                                         {4, InstagramActionType::Follow}};
    for (const auto& code : codes)
        EXPECT_EQ(
            ActionFollow::create(core_, account_, target, static_cast<RelationshipActionType>(code.first))
                ->type(),
            code.second);
    // Valid codes run from 0 to 4, so -1 and 5 test both edges and 99 a value far outside.
    for (const int bad : {-1, 5, 99})
        EXPECT_FALSE(ActionFollow::create(core_, account_, target, static_cast<RelationshipActionType>(bad)))
            << bad;
    // The null pointer is given the User type explicitly because create() also accepts a photo,
    // and a bare nullptr would not say which is meant.
    EXPECT_FALSE(ActionFollow::create(core_, account_, boost::shared_ptr<User>(), RelationshipActionFollow));
    // Three bad codes and one missing user make four refusals, each logged once.
    EXPECT_EQ(logLines(2, "action.relationship").size(), 4u);
}

TEST_F(ActionsCoreTest, FollowCheckSkipsAndRefusals)
{
    // The test never logs the account in, so the check below runs without a session.
    const auto fresh = user("fresh", "21");
    // No session: "not now", not a refusal; the action stays pending for the
    // run after the login.
    const auto follow = ActionFollow::create(core_, account_, fresh, RelationshipActionFollow);
    EXPECT_EQ(follow->check(), boost::system::error_code());
    EXPECT_EQ(follow->status(), InstagramActionPending);
    // Having no session isn't treated as a refusal, so nothing may be logged for it either.
    EXPECT_TRUE(logLines(2, "action.relationship").empty());
    // The pending action and the records its check read keep the account
    // alive until the account is disposed, as at the end of a run.
    account_->dispose();
}

} // namespace
} // namespace test
} // namespace instagramcommunity
} // namespace velquor
