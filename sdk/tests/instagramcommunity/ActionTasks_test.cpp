// Action tasks on a real Core and its database: the stored row, restoring
// with a second Core, the actions made from search results, commands and
// reports through the task queue, and the account's task list. Actions are
// fakes from the action-queue support, registered with the action factory.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include "actions/details/ActionsTaskImpl.h"
#include <velquor/instagramcommunity/accounts/AccountContext.h>
#include <velquor/instagramcommunity/accounts/SearchResult.h>
#include <velquor/instagramcommunity/actions/ActionFactory.h>
#include <velquor/instagramcommunity/actions/ActionFollow.h>
#include <velquor/instagramcommunity/actions/ActionsQueueAccount.h>
#include <velquor/instagramcommunity/actions/ActionsTask.h>
#include <velquor/instagramcommunity/common/CoreSettings.h>
#include <velquor/instagramcommunity/common/ErrorCategories.h>
#include <velquor/instagramcommunity/common/ICActionTaskCommentSettings.h>
#include <velquor/instagramcommunity/common/ICActionTaskInteractUserSettings.h>
#include <velquor/instagramcommunity/common/ICActionTaskLikeSettings.h>
#include <velquor/instagramcommunity/common/ICActionTaskRelationshipSettings.h>
#include <velquor/instagramcommunity/records/Photo.h>
#include <velquor/instagramcommunity/records/User.h>
#include <velquor/sqlite/Uuid.h>

#include "ActionQueueTestSupport.h"
#include "StandInTestSupport.h"
#include "records/details/PhotoImpl.h"

namespace velquor
{
namespace instagramcommunity
{
namespace test
{
namespace
{

using std::chrono::milliseconds;

// Where the fakes re-created from stored rows write.
Journal& storedJournal()
{
    static Journal journal;
    return journal;
}

// Stored actions of tasks of the fake type come back as fakes.
void registerStoredFakes()
{
    static const bool registered = []
    {
        ActionFactory::get().registerClass(
            InstagramActionType::Fake,
            [](const boost::shared_ptr<ActionServices>& core, const boost::shared_ptr<Account>& account,
               const std::string& json, const boost::shared_ptr<ActionTaskSettings>&)
            {
                const auto fake =
                    boost::make_shared<FakeAction>(core, account, storedJournal(), json, "action.fake");
                fake->kind(InstagramActionType::Fake);
                return boost::shared_ptr<InstagramAction>(fake);
            });
        return true;
    }();
    (void)registered;
}

// "user:<name>", "photo:<code>" or "" for what an action concerns.
std::string subject(const boost::shared_ptr<InstagramAction>& action)
{
    if (const auto user = action->user())
        return "user:" + user->userName();
    if (const auto photo = action->photo())
        return "photo:" + photo->code();
    return std::string();
}

// Settings a task of the type accepts: comments carry one text.
boost::shared_ptr<ActionTaskSettings> fitting(InstagramActionType type)
{
    const auto comment = ActionTaskCommentSettings::create();
    comment->add({"Nice", 1});
    if (type == InstagramActionType::Comment)
        return comment;
    if (type == InstagramActionType::InteractByLike || type == InstagramActionType::InteractByComment)
    {
        const auto interact = ActionTaskInteractUserSettings::create();
        interact->commentSettings(comment);
        return interact;
    }
    return ActionTaskSettings::create(type);
}

// Fake makers for the kinds an action task makes through the factory, put
// back as they were when the guard goes.
class FakeMakers
{
public:
    explicit FakeMakers(Journal& journal)
    {
        for (const InstagramActionType type :
             {InstagramActionType::Like, InstagramActionType::Unlike, InstagramActionType::Comment,
              InstagramActionType::RemoveComment, InstagramActionType::InteractByLike,
              InstagramActionType::InteractByComment, InstagramActionType::ClassificateUser})
        {
            Journal* notes = &journal;
            previous_.emplace_back(
                type, ActionFactory::get().setMaker(
                          type,
                          [notes, type](const boost::shared_ptr<ActionServices>& core,
                                        const boost::shared_ptr<Account>& account, const ActionTarget& target,
                                        const boost::shared_ptr<ActionTaskSettings>&)
                          {
                              if (!target.user && !target.photo)
                                  return boost::shared_ptr<InstagramAction>();
                              const auto fake = boost::make_shared<FakeAction>(core, account, *notes, "made",
                                                                               actionTypeToString(type));
                              fake->kind(type);
                              fake->setUser(target.user);
                              fake->setPhoto(target.photo);
                              return boost::shared_ptr<InstagramAction>(fake);
                          }));
        }
    }
    ~FakeMakers()
    {
        for (const auto& [type, maker] : previous_)
            ActionFactory::get().setMaker(type, maker);
    }

private:
    std::vector<std::pair<InstagramActionType, ActionFactory::Maker>> previous_;
};

class ActionTasksTest : public StandInTest
{
protected:
    void SetUp() override
    {
        StandInTest::SetUp();
        core_->setDisableActivityFeed(true);
        registerStoredFakes();
    }

    void TearDown() override
    {
        for (const auto& account : loggedIn_)
            account->dispose();
        StandInTest::TearDown();
    }

    // Registered with the Core, never logged in.
    boost::shared_ptr<AccountImpl> registered(const std::string& name = "owner")
    {
        const auto account = AccountImpl::create(core_, name);
        EXPECT_TRUE(core_->addAccount(account));
        return account;
    }

    // Logged in at the site stand-in and registered; its queue spaces
    // nothing.
    boost::shared_ptr<AccountImpl> loggedIn()
    {
        testkit::StandInProfile own;
        own.user = testkit::StandInUser("anna", "100");
        profiles_.addProfile(own);
        const auto account = loggedInAccount(login_, "anna", kPassword);
        if (!account)
            return account;
        loggedIn_.push_back(account);
        // A failed action holds the queue back this long.
        auto settings = std::make_unique<CoreSettingsBase>();
        settings->setModerateWaitDuration(milliseconds(20));
        core_->setCoreSettings(std::move(settings));
        EXPECT_TRUE(core_->addAccount(account));
        context(account)->actionsQueueAccountPtr()->setRestriction(
            boost::make_shared<FixedRules>(milliseconds(0), std::map<std::string, milliseconds>()));
        return account;
    }

    boost::shared_ptr<AccountContext> context(const boost::shared_ptr<Account>& account)
    {
        return core_->accountContext(account).lock();
    }

    // A task made the way the Core makes one, with test options.
    boost::shared_ptr<ActionsTaskImpl> task(const boost::shared_ptr<Account>& account,
                                            InstagramActionType type,
                                            const boost::shared_ptr<ActionTaskSettings>& settings = nullptr,
                                            ActionsTaskImpl::Options options = ActionsTaskImpl::Options())
    {
        const auto made = ActionsTaskImpl::create(core_, account, type, settings,
                                                  context(account)->actionsTasksManagerPtr(), options);
        made->writeToDb();
        context(account)->actionTasks().add(made);
        return made;
    }

    // Notes the task's signals as "state <value>", "counters" and
    // "results <count>".
    void listen(const boost::shared_ptr<ActionsTask>& task)
    {
        Journal* journal = &journal_;
        task->stateSignal.connect(
            [journal](const TaskState& state)
            { journal->note("state " + std::to_string(static_cast<int>(state.value))); });
        task->countersSignal.connect([journal] { journal->note("counters"); });
        task->resultsSignal.connect([journal](const std::vector<ActionResult>& results)
                                    { journal->note("results " + std::to_string(results.size())); });
    }

    boost::shared_ptr<FakeAction> fake(const std::string& name, const boost::shared_ptr<Account>& account)
    {
        return boost::make_shared<FakeAction>(core_, account, journal_, name, "action.like");
    }

    // A second Core over the same files, with the account registered again
    // and the stored tasks loaded.
    boost::shared_ptr<AccountImpl> restart(const boost::shared_ptr<AccountImpl>& account)
    {
        DatabaseAccountEntry row;
        row.id = account->identifier();
        row.user = account->userName();
        core_->dispose();
        open(path("data"), options_);
        reachTheStandIn();
        core_->setDisableActivityFeed(true);
        const auto again = AccountImpl::create(core_, row);
        EXPECT_TRUE(core_->addAccount(again));
        onMainThread([this] { core_->loadActions(OnLoadingProgress()); });
        return again;
    }

    boost::shared_ptr<ActionsTaskImpl> only(const boost::shared_ptr<Account>& account)
    {
        const auto tasks = core_->actionTasks(account);
        EXPECT_EQ(tasks.size(), 1u);
        return tasks.empty() ? nullptr : boost::dynamic_pointer_cast<ActionsTaskImpl>(tasks[0]);
    }

    int lines(int level, const std::string& text) const
    {
        int found = 0;
        for (const std::string& line : logLines(level, "ActionsTaskImpl"))
            found += line.find(text) != std::string::npos ? 1 : 0;
        return found;
    }

    int logCount(const std::string& text) const
    {
        int found = 0;
        for (const std::string& line : logLines())
            found += line.find(text) != std::string::npos ? 1 : 0;
        return found;
    }

    boost::shared_ptr<Photo> photo(const boost::shared_ptr<Account>& account, const std::string& code,
                                   const std::string& owner)
    {
        DatabasePhotoEntry row;
        row.instagramCode = code;
        row.userName = owner;
        row.userId = owner.empty() ? std::string() : "id-" + owner;
        return Photo::create(PhotoImpl::create(core_, account, row));
    }

    boost::shared_ptr<User> user(const boost::shared_ptr<Account>& account, const std::string& name)
    {
        return User::create(core_, account, name, "id-" + name);
    }

    Journal journal_;
    testkit::InstagramStandInLogin login_{site_};
    std::vector<boost::shared_ptr<AccountImpl>> loggedIn_;
};

// --- the stored row -----------------------------------------------------------------------------

TEST_F(ActionTasksTest, NewTasksStoreTheirTypeStateCountersAndSettings)
{
    const auto account = registered();
    const auto comment = ActionTaskCommentSettings::create();
    comment->add({"Nice", 3});
    const auto interact = ActionTaskInteractUserSettings::create();
    const auto relationship = ActionTaskRelationshipSettings::create();
    relationship->actionType(RelationshipActionUnfollow);
    const long before = static_cast<long>(std::time(nullptr));
    ASSERT_TRUE(core_->createActionsTask(account, InstagramActionType::Like, nullptr));
    ASSERT_TRUE(core_->createActionsTask(account, InstagramActionType::Comment, comment));
    ASSERT_TRUE(core_->createActionsTask(account, InstagramActionType::InteractByLike, interact));
    const auto follow = core_->createActionsTask(account, InstagramActionType::Follow, relationship);
    ASSERT_TRUE(follow);
    const long after = static_cast<long>(std::time(nullptr));

    EXPECT_EQ(rows("SELECT type, state, totalActionsCount, completedActionsCount, failedActionsCount, "
                   "skippedActionsCount, settings FROM ActionTask ORDER BY type"),
              (std::vector<std::string>{"101|1|0|0|0|0|" + relationship->serialize(), "1101|1|0|0|0|0|{}",
                                        "1201|1|0|0|0|0|" + interact->serialize(),
                                        "2101|1|0|0|0|0|" + comment->serialize()}));
    EXPECT_EQ(value("SELECT count(DISTINCT accountId) FROM ActionTask"), "1");
    const auto stored = boost::dynamic_pointer_cast<ActionsTaskImpl>(follow);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->toDatabaseEntry().accountId, account->identifier());
    EXPECT_GE(follow->timestamp(), before);
    EXPECT_LE(follow->timestamp(), after);
    EXPECT_EQ(value("SELECT timestamp FROM ActionTask WHERE type = 101"),
              std::to_string(follow->timestamp()));
    EXPECT_EQ(follow->state(), TaskState(TaskState::WaitingForStart));
    for (int counter :
         {follow->totalActionsCount(), follow->completedActionsCount(), follow->failedActionsCount(),
          follow->skippedActionsCount(), follow->cancelledActionsCount()})
        EXPECT_EQ(counter, 0);
}

TEST_F(ActionTasksTest, SettingsThatDoNotFitTheTypeAreRefused)
{
    const auto account = registered();
    const auto withoutComments = ActionTaskInteractUserSettings::create();
    withoutComments->commentSettings(nullptr);
    struct Case
    {
        InstagramActionType type;
        boost::shared_ptr<ActionTaskSettings> settings;
        bool accepted;
    };
    const Case cases[] = {
        {InstagramActionType::Comment, ActionTaskLikeSettings::create(), false},
        {InstagramActionType::Comment, nullptr, false},
        {InstagramActionType::InteractByLike, ActionTaskCommentSettings::create(), false},
        {InstagramActionType::InteractByComment, withoutComments, false},
        {InstagramActionType::InteractByComment, fitting(InstagramActionType::InteractByComment), true},
        {InstagramActionType::InteractByLike, fitting(InstagramActionType::InteractByLike), true},
        {InstagramActionType::Comment, fitting(InstagramActionType::Comment), true},
        {InstagramActionType::Like, nullptr, true},
        // Nothing checks the settings of the other types.
        {InstagramActionType::Follow, ActionTaskLikeSettings::create(), true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.type));
        if (c.accepted)
        {
            EXPECT_TRUE(ActionsTaskImpl::create(core_, account, c.type, c.settings));
            continue;
        }
        try
        {
            ActionsTaskImpl::create(core_, account, c.type, c.settings);
            ADD_FAILURE() << "accepted";
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_STREQ(e.what(), "Invalid settings");
        }
    }
    EXPECT_FALSE(
        core_->createActionsTask(account, InstagramActionType::Comment, ActionTaskLikeSettings::create()));
    EXPECT_EQ(logCount("createActionsTask: exception: "), 1);
    EXPECT_GE(logCount("Invalid settings"), 1);
    EXPECT_EQ(count("ActionTask"), 0);
}

TEST_F(ActionTasksTest, AnAttributeIsWrittenOnlyWhenItChanges)
{
    const auto account = registered();
    const auto made = task(account, InstagramActionType::Like);
    exec("CREATE TABLE updates (n INTEGER)");
    exec("CREATE TRIGGER count_updates AFTER UPDATE ON ActionTask BEGIN INSERT INTO updates VALUES (1); END");
    made->attribute("title", "cats");
    made->attribute("title", "cats");
    onMainThread([] {});
    EXPECT_EQ(count("updates"), 1);
    EXPECT_EQ(made->attribute("title"), "cats");
    made->attribute("title", "");
    made->attribute("missing", "");
    onMainThread([] {});
    EXPECT_EQ(count("updates"), 2);
    EXPECT_EQ(made->attribute("title"), "");
    EXPECT_EQ(value("SELECT attributes FROM ActionTask"), made->toDatabaseEntry().attributes);
}

// --- restoring ----------------------------------------------------------------------------------

TEST_F(ActionTasksTest, ARestartSettlesStatesInPassingAndKeepsFinishedCounters)
{
    auto account = registered();
    struct Case
    {
        int stored;
        int restored;
    };
    const Case cases[] = {{1, 1}, {2, 1}, {3, 3}, {5, 1}, {6, 6}, {8, 8}, {11, 3}, {12, 12}, {13, 12}};
    for (const Case& c : cases)
    {
        DatabaseActionTaskEntry row;
        row.accountId = account->identifier();
        row.type = 1101;
        row.state = c.stored;
        row.totalActionsCount = 9;
        row.completedActionsCount = 5;
        row.failedActionsCount = 3;
        row.skippedActionsCount = 1;
        row.timestamp = 1000 + c.stored;
        database().updateActionTask(row, false);
    }
    DatabaseActionTaskEntry deleting;
    deleting.accountId = account->identifier();
    deleting.type = 1101;
    deleting.state = TaskState::InDeletingProcess;
    database().updateActionTask(deleting, false);

    account = restart(account);
    const auto tasks = core_->actionTasks(account);
    ASSERT_EQ(tasks.size(), std::size(cases));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.stored);
        const auto found = std::find_if(tasks.begin(), tasks.end(),
                                        [&](const auto& t) { return t->timestamp() == 1000 + c.stored; });
        ASSERT_NE(found, tasks.end());
        const auto& restored = *found;
        EXPECT_EQ(restored->state(), TaskState(static_cast<TaskState::Value>(c.restored)));
        const bool finished = c.restored == TaskState::FINISHED;
        EXPECT_EQ(restored->totalActionsCount(), finished ? 9 : 0);
        EXPECT_EQ(restored->completedActionsCount(), finished ? 5 : 0);
        EXPECT_EQ(restored->failedActionsCount(), finished ? 3 : 0);
        EXPECT_EQ(restored->skippedActionsCount(), finished ? 1 : 0);
        EXPECT_EQ(restored->cancelledActionsCount(), 0);
    }
    // A deletion under way at the last run is finished: written back as
    // deleted, not restored.
    EXPECT_EQ(rows("SELECT state FROM ActionTask WHERE timestamp = 0"), std::vector<std::string>{"7"});
}

TEST_F(ActionTasksTest, StoredActionsComeBackWithTheirPostAndUser)
{
    auto account = registered();
    DatabaseActionTaskEntry row;
    row.accountId = account->identifier();
    row.type = static_cast<int>(InstagramActionType::Fake);
    row.state = TaskState::InProgress;
    row.id = database().updateActionTask(row, false);
    DatabaseActionEntry pending;
    pending.actionTaskId = row.id;
    pending.json = "pending";
    pending.photoId = addPhoto("code1");
    pending.userId = addUser("bob");
    database().updateAction(pending);
    DatabaseActionEntry done = pending;
    done.json = "done";
    done.status = InstagramActionCompleted;
    database().updateAction(done);

    account = restart(account);
    const auto restored = only(account);
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->state(), TaskState(TaskState::WaitingForStart));
    EXPECT_EQ(restored->totalActionsCount(), 2);
    EXPECT_EQ(restored->completedActionsCount(), 1);
    const auto actions = restored->actions();
    ASSERT_EQ(actions.size(), 2u);
    for (const auto& action : actions)
    {
        EXPECT_TRUE(boost::dynamic_pointer_cast<FakeAction>(action));
        EXPECT_EQ(action->actionTaskId(), row.id);
        ASSERT_TRUE(action->photo());
        EXPECT_EQ(action->photo()->code(), "code1");
        ASSERT_TRUE(action->user());
        EXPECT_EQ(action->user()->userName(), "bob");
    }
    // The pending one waits in the queue, marked on its user.
    EXPECT_TRUE(ActionInProgressHelper::actionInProgress(actions[0]->user(), InstagramActionType::Fake));
}

TEST_F(ActionTasksTest, ACreationTimePastThirtyTwoBitsSurvivesARestart)
{
    auto account = registered();
    const std::int64_t late = (std::int64_t(1) << 31) + 5;
    ActionsTaskImpl::Options options;
    options.clock = [late] { return std::chrono::system_clock::time_point(std::chrono::seconds(late)); };
    const auto made = task(account, InstagramActionType::Like, nullptr, options);
    EXPECT_EQ(made->timestamp(), late);
    EXPECT_EQ(value("SELECT timestamp FROM ActionTask"), std::to_string(late));

    account = restart(account);
    const auto restored = only(account);
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->timestamp(), late);
    EXPECT_EQ(restored->toDatabaseEntry().timestamp, late);
}

// --- commands and reports -----------------------------------------------------------------------

TEST_F(ActionTasksTest, FakeActionsDriveTheCountersAndTheSignals)
{
    const auto account = loggedIn();
    ASSERT_TRUE(account);
    const auto made = task(account, InstagramActionType::Like);
    listen(made);
    const auto target = user(account, "bob");
    const auto first = fake("first", account);
    first->setUser(target);
    first->holdOnPerform();
    const auto skipping = fake("skipping", account);
    skipping->script({{Reply(ActionResultNotDone, make_error_code(error::general::action_skipped))}});
    const auto done = fake("done before", account);
    done->status(InstagramActionCompleted);
    const auto broken = fake("failed before", account);
    broken->status(InstagramActionFailed);
    made->add(first, true);
    made->add(skipping, true);
    made->add(done, true);
    made->add(broken, true);
    EXPECT_EQ(made->totalActionsCount(), 4);
    EXPECT_EQ(made->completedActionsCount(), 1);
    EXPECT_EQ(made->failedActionsCount(), 1);
    EXPECT_TRUE(ActionInProgressHelper::actionInProgress(target, InstagramActionType::Like));

    made->start();
    ASSERT_TRUE(journal_.waitFor("perform first"));
    // Both queued actions prepared: one batch of two.
    ASSERT_TRUE(journal_.waitFor("results 2"));
    first->release({Reply()});
    ASSERT_TRUE(journal_.waitFor("state " + std::to_string(TaskState::FINISHED)));
    EXPECT_EQ(made->state(), TaskState(TaskState::FINISHED));
    EXPECT_EQ(made->totalActionsCount(), 4);
    EXPECT_EQ(made->completedActionsCount(), 2);
    EXPECT_EQ(made->failedActionsCount(), 1);
    EXPECT_EQ(made->skippedActionsCount(), 1);
    EXPECT_FALSE(ActionInProgressHelper::actionInProgress(target, InstagramActionType::Like));
    ASSERT_TRUE(journal_.waitFor("counters", 2));

    const auto signals = journal_.texts();
    EXPECT_EQ(std::count(signals.begin(), signals.end(), "results 1"), 2);
    EXPECT_EQ(std::count(signals.begin(), signals.end(), "state " + std::to_string(TaskState::InProgress)),
              1);
    EXPECT_EQ(rows("SELECT state, totalActionsCount, completedActionsCount, failedActionsCount, "
                   "skippedActionsCount FROM ActionTask"),
              std::vector<std::string>{"6|4|2|1|1"});
    EXPECT_EQ(lines(4, "start " + uuidToStringEx(made->databaseId()) + " with task queue "), 1);
    EXPECT_EQ(lines(4, "Actions counts: total = 4, completed = 1, failed = 1, skipped = 0"), 1);
    EXPECT_EQ(lines(4, "task " + uuidToStringEx(made->databaseId()) +
                           " FINISHED. Actions counts: total = 4, completed = 2, failed = 1, skipped = 1, "
                           "cancelled = 0"),
              1);
}

TEST_F(ActionTasksTest, InterimResultsWaitForEveryOpenAction)
{
    const auto account = registered();
    const auto made = task(account, InstagramActionType::Like);
    listen(made);
    for (const char* name : {"a", "b", "c"})
        made->add(fake(name, account), false);
    const auto skipped = fake("skipped", account);
    skipped->status(InstagramActionSkipped);
    made->add(skipped, false);
    const auto cancelled = fake("cancelled", account);
    cancelled->status(InstagramActionCancelled);
    made->add(cancelled, false);
    // Open: 5 - 0 - 0 - 1 = 4, the cancelled one included.
    const ActionResult interim(boost::shared_ptr<User>(), ActionResultPrepared, boost::system::error_code());
    for (int i = 0; i < 3; ++i)
        made->doOnPerformAction(fake("any", account), interim);
    made->doOnPerformAction(
        fake("any", account),
        ActionResult(boost::shared_ptr<User>(), ActionResultTakenBack, boost::system::error_code()));
    ASSERT_TRUE(journal_.waitFor("results 1"));
    made->doOnPerformAction(fake("any", account), interim);
    ASSERT_TRUE(journal_.waitFor("results 4"));
    onMainThread([] {});
    EXPECT_EQ(journal_.texts(), (std::vector<std::string>{"results 1", "results 4"}));
}

TEST_F(ActionTasksTest, ARepeatedStateWithAnotherReasonIsNeitherStoredNorSignalled)
{
    const auto account = registered();
    const auto made = task(account, InstagramActionType::Like);
    listen(made);
    exec("CREATE TABLE updates (n INTEGER)");
    exec("CREATE TRIGGER count_updates AFTER UPDATE ON ActionTask BEGIN INSERT INTO updates VALUES (1); END");
    made->doOnTaskStateChanged(TaskState(TaskState::Wait, TaskState::DailyLimitReached));
    made->doOnTaskStateChanged(TaskState(TaskState::Wait, TaskState::MarkAsSpam));
    made->doOnTaskStateChanged(TaskState(TaskState::InProgress));
    ASSERT_TRUE(journal_.waitFor("state 2"));
    EXPECT_EQ(journal_.texts(), (std::vector<std::string>{"state 5", "state 2"}));
    EXPECT_EQ(count("updates"), 2);
    EXPECT_EQ(value("SELECT state FROM ActionTask"), "2");
    EXPECT_EQ(lines(4, "doOnTaskStateChanged (databaseId = " + uuidToStringEx(made->databaseId()) +
                           "): old state = Wait, new state = InProgress"),
              1);
}

TEST_F(ActionTasksTest, AnAccountNotLoggedInIsAskedAgainUntilItIs)
{
    const auto account = loggedIn();
    ASSERT_TRUE(account);
    account->resetAuth();
    ASSERT_FALSE(account->authorized());
    ActionsTaskImpl::Options options;
    options.retryPause = milliseconds(20);
    const auto waiting = task(account, InstagramActionType::Like, nullptr, options);
    listen(waiting);
    DatabaseActionTaskEntry row;
    row.accountId = account->identifier();
    row.type = 1101;
    row.state = TaskState::Paused;
    const auto paused =
        ActionsTaskImpl::create(core_, account, row, context(account)->actionsTasksManagerPtr(), options);
    waiting->start();
    paused->start();
    EXPECT_EQ(lines(4, "start "), 0);

    auto answered = std::make_shared<std::promise<void>>();
    auto calls = std::make_shared<std::atomic<int>>(0);
    account->auth("anna", kPassword,
                  [answered, calls](const boost::shared_ptr<Account>&)
                  {
                      if (++*calls == 1)
                          answered->set_value();
                  });
    ASSERT_EQ(answered->get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    ASSERT_TRUE(account->authorized());
    // The next retry starts it.
    ASSERT_TRUE(journal_.waitFor("state " + std::to_string(TaskState::InProgress)));
    EXPECT_EQ(lines(4, "start " + uuidToStringEx(waiting->databaseId())), 1);
    // Starting acts only on a task waiting for its start.
    EXPECT_EQ(lines(4, "start "), 1);
    EXPECT_EQ(paused->state(), TaskState(TaskState::Paused));
}

TEST_F(ActionTasksTest, ATaskWithoutManagerIgnoresItsActions)
{
    const auto account = registered();
    const auto bare = ActionsTaskImpl::create(core_, account, InstagramActionType::Fake, nullptr);
    bare->writeToDb();
    const auto action = fake("ignored", account);
    bare->add(action, true);
    bare->start();
    bare->deleteTask();
    EXPECT_EQ(bare->totalActionsCount(), 0);
    EXPECT_FALSE(action->actionTaskId());
    EXPECT_TRUE(bare->actions().empty());
    EXPECT_EQ(bare->state(), TaskState(TaskState::WaitingForStart));
    EXPECT_EQ(lines(3, "add: the task has no task queue, the action is ignored"), 1);
    EXPECT_EQ(count("Action"), 0);
}

// --- actions from search results ----------------------------------------------------------------

class ActionTaskResultsTest : public ActionTasksTest
{
protected:
    // The subjects of the task's actions, in order.
    std::vector<std::string> subjects(const boost::shared_ptr<ActionsTaskImpl>& task)
    {
        std::vector<std::string> result;
        for (const auto& action : task->actions())
            result.push_back(subject(action));
        return result;
    }

    FakeMakers makers_{journal_};
};

TEST_F(ActionTaskResultsTest, FollowAndUnfollowTakeEachUserOnce)
{
    const auto account = registered();
    for (const bool follow : {true, false})
    {
        SCOPED_TRACE(follow);
        const auto made = task(account, follow ? InstagramActionType::Follow : InstagramActionType::Unfollow);
        made->add(SearchResult::create(user(account, "bob")));
        made->add(user(account, "bob"));
        // A post of a named owner counts as its owner.
        made->add(photo(account, "p1", "bob"));
        made->add(photo(account, "p2", "carol"));
        // An owner without a name: the post itself.
        made->add(photo(account, "p3", ""));
        made->add(photo(account, "p3", ""));
        EXPECT_EQ(subjects(made),
                  (std::vector<std::string>{"user:bob", "user:carol", "photo:p3", "photo:p3"}));
        for (const auto& action : made->actions())
        {
            const auto relationship = boost::dynamic_pointer_cast<ActionFollow>(action);
            ASSERT_TRUE(relationship);
            EXPECT_EQ(relationship->action(), follow ? RelationshipActionFollow : RelationshipActionUnfollow);
        }
        const std::string operation = follow ? "createFollowAction" : "createUnfollowAction";
        EXPECT_EQ(lines(3, operation + ": user bob already added to action task"), 2);
    }
}

TEST_F(ActionTaskResultsTest, FollowTakesItsCodeFromRelationshipSettingsOnly)
{
    const auto account = registered();
    const auto block = ActionTaskRelationshipSettings::create();
    block->actionType(RelationshipActionBlock);
    struct Case
    {
        boost::shared_ptr<ActionTaskSettings> settings;
        RelationshipActionType expected;
    };
    const Case cases[] = {
        {block, RelationshipActionBlock},
        {nullptr, RelationshipActionFollow},
        // Settings of another kind give no code: a follow, as without settings.
        {ActionTaskLikeSettings::create(), RelationshipActionFollow},
    };
    for (const Case& c : cases)
    {
        const auto made = task(account, InstagramActionType::Follow, c.settings);
        made->add(user(account, "bob"));
        ASSERT_EQ(made->actions().size(), 1u);
        EXPECT_EQ(boost::dynamic_pointer_cast<ActionFollow>(made->actions()[0])->action(), c.expected);
    }
}

TEST_F(ActionTaskResultsTest, ClassifyLooksAtTheResultsOwnUserOnly)
{
    const auto account = registered();
    const auto made = task(account, InstagramActionType::ClassificateUser);
    made->add(user(account, "bob"));
    made->add(user(account, "bob"));
    made->add(photo(account, "p1", "bob"));
    made->add(photo(account, "p1", "bob"));
    EXPECT_EQ(subjects(made), (std::vector<std::string>{"user:bob", "photo:p1", "photo:p1"}));
    EXPECT_EQ(lines(3, "createClassificateAction: user bob already added to action task"), 1);
}

TEST_F(ActionTaskResultsTest, InteractNeverSkipsAndPrefersANamedOwner)
{
    const auto account = registered();
    for (const InstagramActionType type :
         {InstagramActionType::InteractByLike, InstagramActionType::InteractByComment})
    {
        const auto made = task(account, type, fitting(type));
        made->add(user(account, "bob"));
        made->add(user(account, "bob"));
        made->add(photo(account, "p1", "bob"));
        made->add(photo(account, "p2", ""));
        made->add(SearchResult::create());
        EXPECT_EQ(subjects(made), (std::vector<std::string>{"user:bob", "user:bob", "user:bob", "photo:p2"}));
    }
    EXPECT_EQ(logCount("already added to action task"), 0);
}

TEST_F(ActionTaskResultsTest, PostKindsNeedAPostAndOtherTypesMakeNothing)
{
    const auto account = registered();
    for (const InstagramActionType type :
         {InstagramActionType::Like, InstagramActionType::Unlike, InstagramActionType::Comment})
    {
        const auto made = task(account, type, fitting(type));
        made->add(user(account, "bob"));
        made->add(photo(account, "p1", "bob"));
        EXPECT_EQ(subjects(made), std::vector<std::string>{"photo:p1"});
    }
    struct Case
    {
        int type;
        int logged;
    };
    for (const Case c : {Case{1, 1}, Case{103, 1}, Case{0, 0}})
    {
        const auto made = task(account, static_cast<InstagramActionType>(c.type));
        made->add(user(account, "bob"));
        made->add(photo(account, "p1", "bob"));
        EXPECT_TRUE(made->actions().empty());
        EXPECT_EQ(lines(2, "add: Invalid action type: " + std::to_string(c.type)), 2 * c.logged);
    }
}

// --- the account's list -------------------------------------------------------------------------

TEST_F(ActionTasksTest, TheListRefusesMisuseWithItsTexts)
{
    const auto account = registered();
    ActionTasksContext list;
    const auto made = task(account, InstagramActionType::Like);
    list.add(made);
    auto thrown = [](const std::function<void()>& f) -> std::string
    {
        try
        {
            f();
        }
        catch (const std::exception& e)
        {
            return e.what();
        }
        return "nothing";
    };
    EXPECT_EQ(thrown([&] { list.add(nullptr); }), "ActionTasksContext::add: invalid pointer");
    EXPECT_EQ(thrown([&] { list.remove(task(account, InstagramActionType::Unlike)); }),
              "ActionTasksContext::remove: can't find actionsTask (possible, invalid Account)");
    EXPECT_THROW(list.at(1), std::out_of_range);
    EXPECT_THROW(list.at(-1), std::out_of_range);
    EXPECT_EQ(list.count(), 1);
    EXPECT_EQ(list.at(0), made);
    ActionTasksContext empty;
    empty.removeAll();
    EXPECT_EQ(empty.count(), 0);
}

TEST_F(ActionTasksTest, RemovingATaskDeletesItThroughItsQueue)
{
    const auto account = registered();
    const auto kept = task(account, InstagramActionType::Like);
    const auto removed = task(account, InstagramActionType::Unlike);
    listen(removed);
    context(account)->actionTasks().remove(removed);
    ASSERT_TRUE(journal_.waitFor("state " + std::to_string(TaskState::DELETED)));
    EXPECT_EQ(removed->state(), TaskState(TaskState::DELETED));
    EXPECT_EQ(core_->actionTasks(account), std::vector<boost::shared_ptr<ActionsTask>>{kept});
    EXPECT_EQ(kept->state(), TaskState(TaskState::WaitingForStart));
    EXPECT_EQ(lines(4, "delete " + uuidToStringEx(removed->databaseId()) + " with task queue "), 1);
}

TEST_F(ActionTasksTest, RemovingAnAccountRemovesItsTasksAndRows)
{
    const auto account = registered();
    const auto other = registered("other");
    const auto first = task(account, InstagramActionType::Like);
    const auto second = task(account, InstagramActionType::Follow);
    task(other, InstagramActionType::Unlike);
    listen(first);
    ASSERT_TRUE(core_->removeAccount(account));
    ASSERT_TRUE(journal_.waitFor("state " + std::to_string(TaskState::DELETED)));
    EXPECT_TRUE(testkit::eventually([&] { return second->state().value == TaskState::DELETED; }));
    EXPECT_TRUE(core_->actionTasks(account).empty());
    EXPECT_TRUE(testkit::eventually([&] { return count("ActionTask") == 1; }));
    EXPECT_EQ(value("SELECT type FROM ActionTask"), "1102");
}

// --- threads ------------------------------------------------------------------------------------

TEST_F(ActionTasksTest, CommandsAndResultsFromFourThreadsWhileTheCoreDisposes)
{
    FakeMakers makers(journal_);
    const auto account = registered();
    ActionsTaskImpl::Options options;
    options.retryPause = milliseconds(1);
    const std::vector<boost::shared_ptr<ActionsTaskImpl>> tasks = {
        task(account, InstagramActionType::Like, nullptr, options),
        task(account, InstagramActionType::Like, nullptr, options)};
    std::vector<boost::shared_ptr<Photo>> photos;
    for (int i = 0; i < 200; ++i)
        photos.push_back(photo(account, "p" + std::to_string(i), ""));
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&, t]
            {
                while (!go)
                    std::this_thread::yield();
                for (int i = 0; i < 200; ++i)
                    for (const auto& one : tasks)
                    {
                        switch ((i + t) % 6)
                        {
                        case 0:
                            one->start();
                            break;
                        case 1:
                            one->add(photos[i]);
                            break;
                        case 2:
                            one->pause();
                            break;
                        case 3:
                            one->resume();
                            break;
                        case 4:
                            one->attribute("n", std::to_string(i));
                            break;
                        default:
                            (void)one->state();
                            (void)one->totalActionsCount();
                        }
                    }
                for (const auto& one : tasks)
                    one->deleteTask();
            });
    go = true;
    core_->dispose();
    for (std::thread& thread : threads)
        thread.join();
    for (const auto& one : tasks)
        EXPECT_LE(one->totalActionsCount(), 4 * 200);
}

} // namespace
} // namespace test
} // namespace instagramcommunity
} // namespace velquor
