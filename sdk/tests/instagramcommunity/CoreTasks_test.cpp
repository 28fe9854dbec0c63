// The Core's task operations (search and action tasks, their loading stages,
// the account-wide action settings) and its list operations (black and
// unfollow lists, affected lists, action history), on a real context.db.

#include <ctime>
#include <future>
#include <mutex>
#include <set>

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include "accounts/details/AccountImpl.h"
#include "actions/details/ActionsTaskImpl.h"
#include "records/details/PhotoImpl.h"
#include "records/details/UserImpl.h"
#include <velquor/KeyValueMap.h>
#include <velquor/instagramcommunity/accounts/AccountContext.h>
#include <velquor/instagramcommunity/accounts/ActionsRestrictionRules.h>
#include <velquor/instagramcommunity/accounts/SearchResult.h>
#include <velquor/instagramcommunity/accounts/UsersList.h>
#include <velquor/instagramcommunity/accounts/UsersListInternal.h>
#include <velquor/instagramcommunity/actions/ActionsQueueAccount.h>
#include <velquor/instagramcommunity/actions/InstagramAction.h>
#include <velquor/instagramcommunity/common/ICActionTaskCommentSettings.h>
#include <velquor/instagramcommunity/common/ICActionTaskSettings.h>
#include <velquor/instagramcommunity/common/Restrictions.h>
#include <velquor/instagramcommunity/events/LabeledTimingEvents.h>
#include <velquor/instagramcommunity/records/Photo.h>
#include <velquor/instagramcommunity/records/User.h>
#include <velquor/instagramcommunity/services/search/SearchTask.h>
#include <velquor/instagramcommunity/services/search/SearchTaskSettings.h>
#include <velquor/sqlite/Uuid.h>
#include <velquor/testkit/Waiting.h>

#include "DatabaseTestSupport.h"

namespace velquor
{
namespace instagramcommunity
{
namespace test
{
namespace
{

// Each entry is one progress report, a percentage and the loading state cast to int, so expected
// sequences can be written as plain numbers.
typedef std::vector<std::pair<unsigned, int>> Reports;

// The fixture opens a core on the test database and offers two kinds of account, one registered
// with the core and one merely stored. Work that the core posts to its engine thread is visible
// only after drain(), so tests call that before they check the effects of such calls.
class CoreTasksTest : public DatabaseTest
{
protected:
    void SetUp() override
    {
        // The base set-up has to come first, and core_ is touched only after open().
        DatabaseTest::SetUp();
        open();
        core_->setDisableActivityFeed(true);
    }

    boost::shared_ptr<AccountImpl> registered(const std::string& name = "owner")
    {
        const boost::shared_ptr<AccountImpl> account = AccountImpl::create(core_, name);
        // EXPECT is used because the ASSERT macros return without a value and so cannot stand in a
        // function that returns something. The account is handed back even when registration
        // fails.
        EXPECT_TRUE(core_->addAccount(account));
        return account;
    }

    // Stored, so it has an id, but never registered.
    boost::shared_ptr<AccountImpl> storedOnly(const std::string& name = "stored")
    {
        DatabaseAccountEntry row;
        row.user = name;
        // The id given by the database goes back into the row, so the account built from it
        // carries an identifier. Without addAccount the core has no context for it, which is the
        // case many tests below rely on.
        row.id = database().updateAccount(row);
        return AccountImpl::create(core_, row);
    }

    boost::shared_ptr<AccountContext> context(const boost::shared_ptr<Account>& account)
    {
        // The core hands out a weak pointer, so the result is null when there is no live context.
        // Callers here dereference it unchecked and therefore pass only registered accounts.
        return core_->accountContext(account).lock();
    }

    // Every task posted before has run.
    void drain()
    {
        // An empty job is enough, as onMainThread returns after its job has run and jobs run in
        // the order they were posted.
        onMainThread([] {});
    }

    Reports loadSearches()
    {
        // The callback shares ownership of the vector, so a copy of it kept by the core never
        // points at a dead local.
        auto reports = boost::make_shared<Reports>();
        onMainThread(
            [this, reports]
            {
                core_->loadSearches([reports](unsigned p, CoreLoadingState s)
                                    { reports->emplace_back(p, static_cast<int>(s)); });
            });
        // This is a copy of what was reported by the time the job ended. An exception thrown while
        // loading leaves through onMainThread instead, and no reports are returned.
        return *reports;
    }

    Reports loadActions()
    {
        // Shared with the callback for the same reason as in loadSearches().
        auto reports = boost::make_shared<Reports>();
        onMainThread(
            [this, reports]
            {
                core_->loadActions([reports](unsigned p, CoreLoadingState s)
                                   { reports->emplace_back(p, static_cast<int>(s)); });
            });
        return *reports;
    }

    // Makes inserts into a table fail from now on.
    void refuseInserts(const std::string& table)
    {
        // ABORT undoes the statement and gives the writer an SQLite error. Rows already in the
        // table stay. The table name goes unquoted into the SQL and into the trigger's name, so it
        // must be a plain identifier, and a second call for the same table would fail because the
        // trigger exists.
        exec("CREATE TRIGGER refuse_" + table + " BEFORE INSERT ON " + table +
             " BEGIN SELECT RAISE(ABORT, 'refused'); END");
    }

    // The state a task reports first once started: FINISHED for a task
    // stopped before, else InProgress. Its account is switched off first, so
    // that the search itself never asks the site.
    TaskState firstReport(const boost::shared_ptr<SearchTask>& task)
    {
        core_->setAccountEnabled(task->account(), false);
        // Promise and flag are shared with the callback because the task may still report after
        // this function has given up waiting and returned.
        const auto promise = std::make_shared<std::promise<TaskState>>();
        // A task reports more than once, and a second set_value on the same promise would throw.
        // Only the first state is kept.
        const auto once = std::make_shared<std::once_flag>();
        task->start([promise, once](boost::shared_ptr<SearchResult>, TaskState state, bool)
                    { std::call_once(*once, [&] { promise->set_value(state); }); });
        // Taking the future after start() loses nothing, since a promise keeps a value that was
        // set before anyone asked for it.
        auto future = promise->get_future();
        // A task that never reports yields Undefined after 30 seconds, so the caller's comparison
        // fails and the test run does not hang.
        if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
            return TaskState(TaskState::Undefined);
        return future.get();
    }

    // The row has no id, so updateSearch inserts it and returns the new one. The flag decides
    // where the loaded task ends up: 0 in the account's search list, 1 as its user profile, while
    // a task from a row with 2 appears in neither place.
    DatabaseSearchEntry searchRow(const boost::uuids::uuid& accountId, std::int64_t timestamp, int flag = 0)
    {
        DatabaseSearchEntry row;
        row.accountId = accountId;
        row.json =
            R"({"checkActivity":false,"class":"SearchTaskPostSettings","classificate":false,"description":"","fullDescription":"","title":"cats","username":"nina","version":5})";
        // The state is itself JSON text held in a column. Loading rewrites it, so it is the one
        // field that does not come back as written here.
        row.state = velquor::keyValueToJson(KeyValueMap().set("cursor", "c1"));
        row.timestamp = timestamp;
        row.flag = flag;
        // An attribute bag as tasks write it: "tag".
        row.additionalParams = R"({"label":"_BASE64_dGFn"})";
        row.maxResultsCount = 25;
        return row;
    }

    // Lines anywhere in the log, continuation lines of diagnostics included.
    int logCount(const std::string& text) const
    {
        // Counts lines, not occurrences: a line that holds the text twice adds one. Use this for
        // the later lines of a multi-line message, which lines() would not find by level and
        // category.
        int found = 0;
        for (const std::string& line : logLines())
            found += line.find(text) != std::string::npos ? 1 : 0;
        return found;
    }

    int lines(int level, const std::string& category, const std::string& text) const
    {
        // Matching is by substring, so a short text also counts longer messages that contain it.
        int found = 0;
        for (const std::string& line : logLines(level, category))
            found += line.find(text) != std::string::npos ? 1 : 0;
        return found;
    }
};

// --- action types and settings --------------------------------------------------------------

TEST(InstagramActionTypes, LabelsFollowTheEventLog)
{
    // Opposite actions share one label, such as Follow and Unfollow, so the event log cannot tell
    // them apart. The last entry is a number outside the enumeration: it falls back to the label
    // of Null and does not throw.
    const std::vector<std::pair<InstagramActionType, std::string>> cases = {
        {InstagramActionType::Follow, "action.relationship"},
        {InstagramActionType::Unfollow, "action.relationship"},
        {InstagramActionType::Block, "action.null"},
        {InstagramActionType::Unblock, "action.null"},
        {InstagramActionType::Like, "action.like"},
        {InstagramActionType::Unlike, "action.like"},
        {InstagramActionType::InteractByLike, "action.like"},
        {InstagramActionType::Comment, "action.comment"},
        {InstagramActionType::RemoveComment, "action.comment"},
        {InstagramActionType::InteractByComment, "action.comment"},
        {InstagramActionType::ClassificateUser, "action.null"},
        {InstagramActionType::Null, "action.null"},
        {InstagramActionType::Fake, "action.fake"},
        {InstagramActionType::TestRateLimits, "action.testratelimits"},
        {static_cast<InstagramActionType>(4242), "action.null"},
    };
    for (const auto& entry : cases)
        EXPECT_EQ(actionTypeToString(entry.first), entry.second) << static_cast<int>(entry.first);
}

TEST(InstagramActionTypes, NoStoredActionIsRecreatedWithoutItsKind)
{
    // The row first has neither a task type nor settings to go with it. Then it gets a type, but
    // with settings made for a different action. Both times the result is null, so callers have to
    // check it.
    DatabaseActionEntry row;
    row.json = R"({"user":"someone"})";
    row.status = 5;
    EXPECT_FALSE(InstagramAction::create(nullptr, nullptr, row, nullptr));
    row.actionTaskType = static_cast<int>(InstagramActionType::Like);
    EXPECT_FALSE(InstagramAction::create(nullptr, nullptr, row,
                                         ActionTaskSettings::create(InstagramActionType::Comment)));
}

TEST(ActionTaskSettingsStored, UnknownKindsGiveNullAndUnusableTextThrows)
{
    // Only the four kinds read back; a version a kind does not read is none.
    EXPECT_FALSE(ActionTaskSettings::create(R"({"class":"ActionTaskLikeSettings","limit":3,"version":4})"));
    // There are two ways to fail. Well-formed JSON of an unknown class or version gives null,
    // while text that is not a complete JSON object throws, be it empty, an array, a bare number
    // or cut short. Code that reads stored settings has to handle both.
    EXPECT_FALSE(ActionTaskSettings::create(R"({"class":"SomethingElse","version":1})"));
    for (const char* bad : {"", "not json", "[1,2]", "7", "{\"open\":"})
        EXPECT_ANY_THROW(ActionTaskSettings::create(bad)) << bad;

    // Making settings from an action type also gives null for types that have none, such as
    // RemoveComment.
    EXPECT_TRUE(ActionTaskSettings::create(InstagramActionType::Comment));
    EXPECT_TRUE(ActionTaskSettings::create(InstagramActionType::InteractByLike));
    EXPECT_FALSE(ActionTaskSettings::create(InstagramActionType::RemoveComment));
    EXPECT_FALSE(ActionTaskSettings::create(InstagramActionType::ClassificateUser));
}

// --- creating and removing search tasks -----------------------------------------------------

TEST_F(CoreTasksTest, CreateSearchTaskRefusesAccountsWithoutIdentity)
{
    const auto settings = SearchTaskSettings::create(
        R"({"checkActivity":false,"class":"SearchTaskPostSettings","classificate":false,"description":"","fullDescription":"","title":"cats","username":"nina","version":5})");
    // The pointer is checked before the identifier, and each check logs its own message. The
    // "fresh" account exists as an object but was never stored, so it has no identifier to put in
    // a row.
    EXPECT_FALSE(core_->createSearchTask(nullptr, settings));
    EXPECT_FALSE(core_->createSearchTask(AccountImpl::create(core_, "fresh"), settings));
    EXPECT_EQ(lines(2, "Core", "createSearchTask: invalid account pointer"), 1);
    EXPECT_EQ(lines(2, "Core", "createSearchTask: invalid account identifier"), 1);
    EXPECT_EQ(count("Search"), 0);
}

TEST_F(CoreTasksTest, CreateSearchTaskStoresAndRegisters)
{
    const auto account = registered();
    // The settings text has spaces, another key order and missing keys. What is stored below is
    // the normal form, with sorted keys, no spaces and defaults filled in, so the column must not
    // be compared with the text passed in.
    const auto task = core_->createSearchTask(
        account,
        SearchTaskSettings::create(
            R"({ "class" : "SearchTaskPostSettings", "version" : 5, "title" : "cats", "username" : "nina" })"));
    ASSERT_TRUE(task);
    ASSERT_TRUE(task->getImpl()->hasDatabaseId());
    // The comparison is by pointer: the core lists the very object it returned.
    EXPECT_EQ(core_->searchTasks(account), std::vector<boost::shared_ptr<SearchTask>>{task});
    // The id is compared inside the query, because the column is a blob. It comes out as a second
    // column holding 1, and rows() joins columns with a bar, hence the "|1" at the end.
    EXPECT_EQ(
        rows("SELECT json, accountId = X'" + hex(*account->identifier()) + "' FROM Search"),
        std::vector<std::string>{
            R"({"checkActivity":false,"class":"SearchTaskPostSettings","classificate":false,"description":"","fullDescription":"","title":"cats","username":"nina","version":5}|1)"});

    // Null settings build nothing and store nothing.
    EXPECT_FALSE(core_->createSearchTask(account, nullptr));
    EXPECT_EQ(count("Search"), 1);
}

TEST_F(CoreTasksTest, CreateSearchTaskForAnUnregisteredAccountKeepsTheRowOnly)
{
    const auto account = storedOnly();
    // The row is written before the account's context is looked up. A null result therefore does
    // not mean that nothing was stored: here one row stays behind.
    EXPECT_FALSE(core_->createSearchTask(
        account,
        SearchTaskSettings::create(R"({"class":"SearchTaskPostSettings","version":5,"username":"nina"})")));
    EXPECT_EQ(lines(2, "", "createSearchTask: invalid account context"), 1);
    EXPECT_EQ(count("Search"), 1);
}

TEST_F(CoreTasksTest, CreateSearchTaskWhoseRowCannotBeWrittenRegistersNothing)
{
    const auto account = registered();
    // The trigger is added after registering and covers the Search table alone, so the account
    // itself is in order and only the task's row is refused.
    refuseInserts("Search");
    EXPECT_FALSE(core_->createSearchTask(
        account,
        SearchTaskSettings::create(R"({"class":"SearchTaskPostSettings","version":5,"username":"nina"})")));
    // Registration comes after the write, so a failed write leaves no task in the list without a
    // row behind it.
    EXPECT_TRUE(core_->searchTasks(account).empty());
    EXPECT_EQ(lines(2, "", "Can't add search entry to databse: "), 1);
}

TEST_F(CoreTasksTest, RemoveSearchTaskUnregistersStopsAndDeletes)
{
    const auto account = registered();
    const auto kept = core_->createSearchTask(
        account,
        SearchTaskSettings::create(
            R"({"checkActivity":false,"class":"SearchTaskPostSettings","classificate":false,"description":"","fullDescription":"","title":"one","username":"nina","version":5})"));
    const auto task = core_->createSearchTask(
        account,
        SearchTaskSettings::create(
            R"({"checkActivity":false,"class":"SearchTaskPostSettings","classificate":false,"description":"","fullDescription":"","title":"two","username":"nina","version":5})"));
    ASSERT_TRUE(kept && task);
    // A result row that belongs to the task shows below that removing a search also removes its
    // results.
    exec("INSERT INTO SearchResult (searchId) VALUES (X'" + hex(*task->getImpl()->databaseId()) + "')");

    core_->removeSearchTask(task);
    // A null task is logged and otherwise ignored.
    core_->removeSearchTask(nullptr);
    // Part of the removal runs on the engine thread, so the checks below have to wait for it.
    drain();
    // Starting the removed task reports FINISHED at once, which shows it was stopped. The kept one
    // reports InProgress, so the removal did not touch its neighbour in the same list.
    EXPECT_EQ(firstReport(task).value, TaskState::FINISHED);
    EXPECT_EQ(firstReport(kept).value, TaskState::InProgress);
    // firstReport() really started this task, so it is stopped again before the test goes on.
    kept->stop();
    EXPECT_EQ(core_->searchTasks(account), std::vector<boost::shared_ptr<SearchTask>>{kept});
    EXPECT_EQ(
        rows("SELECT json FROM Search"),
        std::vector<std::string>{
            R"({"checkActivity":false,"class":"SearchTaskPostSettings","classificate":false,"description":"","fullDescription":"","title":"one","username":"nina","version":5})"});
    EXPECT_EQ(count("SearchResult"), 0);
    EXPECT_EQ(lines(2, "", "removeSearchTask: invalid pointer"), 1);
}

TEST_F(CoreTasksTest, RemoveSearchTaskMissingFromItsListStillGoes)
{
    const auto account = registered();
    const auto task = core_->createSearchTask(
        account,
        SearchTaskSettings::create(R"({"class":"SearchTaskPostSettings","version":5,"username":"nina"})"));
    ASSERT_TRUE(task);
    // Emptying the list behind the core's back also stops its tasks, as the next check shows, yet
    // the row stays in the database. That leaves a stored task which no list knows.
    context(account)->searchTasks().removeAll();
    ASSERT_EQ(firstReport(task).value, TaskState::FINISHED);

    core_->removeSearchTask(task);
    drain();
    EXPECT_EQ(count("Search"), 0);
    EXPECT_EQ(lines(2, "Core", "removeSearchTask: "), 1);
    // The reason stands on a later line of the logged message, so it is looked up with logCount()
    // and not with lines().
    EXPECT_EQ(logCount("can't find searchTask (possible, invalid Account)"), 1);
}

// --- creating and removing action tasks -----------------------------------------------------

TEST_F(CoreTasksTest, CreateActionsTaskStoresAndRegisters)
{
    const auto account = registered();
    const auto settings = ActionTaskCommentSettings::create();
    settings->add({"Nice!", 10});
    const auto task = core_->createActionsTask(account, InstagramActionType::Comment, settings);
    ASSERT_TRUE(task);
    EXPECT_EQ(core_->actionTasks(account), std::vector<boost::shared_ptr<ActionsTask>>{task});
    EXPECT_EQ(task->account(), account);
    // The columns are type, state and settings: 2101 is the stored number for Comment, and a new
    // task starts in state 1. The settings are stored exactly as serialize() gives them.
    EXPECT_EQ(rows("SELECT type, state, settings FROM ActionTask"),
              std::vector<std::string>{"2101|1|" + settings->serialize()});
    EXPECT_EQ(lines(6, "Core", "createActionsTask: type: 2101, settings: " + settings->serialize()), 1);

    // Unlike a search task, an action task may be made with null settings. They are logged as
    // empty text.
    const auto bare = core_->createActionsTask(account, InstagramActionType::Follow, nullptr);
    ASSERT_TRUE(bare);
    EXPECT_EQ(lines(6, "Core", "createActionsTask: type: 101, settings: "), 1);
    EXPECT_EQ(core_->actionTasks(account).size(), 2u);
}

TEST_F(CoreTasksTest, CreateActionsTaskNeedsARegisteredAccountAndItsRow)
{
    // Here the context is needed before anything is written, so an account that is only stored
    // leaves no row. createSearchTask behaves differently and keeps one.
    EXPECT_FALSE(core_->createActionsTask(storedOnly(), InstagramActionType::Like, nullptr));
    EXPECT_FALSE(core_->createActionsTask(nullptr, InstagramActionType::Like, nullptr));
    EXPECT_EQ(count("ActionTask"), 0);

    const auto account = registered();
    refuseInserts("ActionTask");
    // The database error does not reach the caller: it is caught and logged, and the result is
    // null.
    EXPECT_FALSE(core_->createActionsTask(account, InstagramActionType::Like, nullptr));
    EXPECT_TRUE(core_->actionTasks(account).empty());
    EXPECT_EQ(lines(2, "Core", "createActionsTask: exception: "), 1);
}

TEST_F(CoreTasksTest, RemoveActionTaskDeletesTheTaskAndItsRows)
{
    const auto account = registered();
    const auto kept = core_->createActionsTask(account, InstagramActionType::Like, nullptr);
    const auto task = core_->createActionsTask(account, InstagramActionType::Unlike, nullptr);
    ASSERT_TRUE(kept && task);
    // The id is read before the removal and through the implementation class, as the public
    // interface is not used for it.
    const auto taskId = *boost::dynamic_pointer_cast<ActionsTaskImpl>(task)->databaseId();
    DatabaseActionEntry action;
    action.actionTaskId = taskId;
    // A child row for the task, to show that its actions are deleted along with it.
    database().updateAction(action);
    // A second one the list no longer holds: it goes all the same.
    const auto lost = core_->createActionsTask(account, InstagramActionType::Follow, nullptr);
    // Taking the task out of the context's list makes the later removal miss it there. The miss is
    // logged, but the task and its row are still deleted.
    context(account)->actionTasks().remove(lost);

    core_->removeActionTask(task);
    core_->removeActionTask(lost);
    core_->removeActionTask(nullptr);
    drain();
    // Deleted once their queues report it.
    EXPECT_TRUE(testkit::eventually([&] { return task->state().value == TaskState::DELETED; }));
    EXPECT_TRUE(testkit::eventually([&] { return lost->state().value == TaskState::DELETED; }));
    EXPECT_EQ(core_->actionTasks(account), std::vector<boost::shared_ptr<ActionsTask>>{kept});
    // 1101 is the Like task that was kept. The rows of type Unlike and Follow are gone.
    EXPECT_EQ(rows("SELECT type FROM ActionTask"), std::vector<std::string>{"1101"});
    EXPECT_EQ(count("Action"), 0);
    EXPECT_EQ(lines(2, "Core", "removeActionTask: invalid pointer"), 1);
    // The prefix matches two messages, the one for the null pointer and the one for the task
    // missing from its list. Removing the listed task logs no error.
    EXPECT_EQ(lines(2, "Core", "removeActionTask: "), 2);
    EXPECT_EQ(logCount("can't find actionsTask (possible, invalid Account)"), 1);
}

// --- loading stored tasks -------------------------------------------------------------------

TEST_F(CoreTasksTest, LoadSearchesReportsTheirShareOfTheProgress)
{
    const auto account = registered();
    for (int i = 1; i <= 3; ++i)
        database().updateSearch(searchRow(*account->identifier(), 100 * i));
    // Searches fill the span from 55 to 67 percent, shared among the rows. With three rows the
    // step is 12 / 3 = 4, which gives 59, 63 and 67.
    EXPECT_EQ(loadSearches(), (Reports{{59, 6}, {63, 6}, {67, 6}}));
    EXPECT_EQ(core_->searchTasks(account).size(), 3u);
    EXPECT_THROW(core_->loadSearches(OnLoadingProgress()), std::runtime_error);
}

TEST_F(CoreTasksTest, LoadSearchesSkipsRowsWithoutAccountAndRestoresTheRest)
{
    const auto account = registered();
    const auto id = *account->identifier();
    DatabaseSearchEntry orphan = searchRow(id, 1);
    orphan.accountId = boost::none;
    database().updateSearch(orphan);
    // This row names an account that is in the database but not registered, so it is skipped with
    // its own warning, apart from the one for a row with no account id.
    database().updateSearch(searchRow(*storedOnly()->identifier(), 2));
    DatabaseSearchEntry ordinary = searchRow(id, 3);
    // The new id is kept in the local copy, so the whole row can be compared with what the loaded
    // task writes back.
    ordinary.id = database().updateSearch(ordinary);
    DatabaseSearchEntry profile = searchRow(id, 4, 1);
    // A negative count stands for a missing limit. It is replaced before the comparison at the
    // end, as the task gives it back as kNoMaximum.
    profile.maxResultsCount = -1;
    profile.id = database().updateSearch(profile);
    DatabaseSearchEntry unusable = searchRow(id, 5);
    unusable.json = "not json";
    database().updateSearch(unusable);
    // With flag 2 the row does make a task and counts in the progress, but it is neither listed
    // nor the profile.
    database().updateSearch(searchRow(id, 6, 2));

    // Six rows: a step of 2; the three rows that made a task report, and so
    // does the one whose criteria could not be read.
    EXPECT_EQ(loadSearches(), (Reports{{57, 6}, {59, 6}, {61, 6}, {63, 6}}));
    EXPECT_EQ(lines(2, "", "Load search error: "), 1);
    EXPECT_EQ(lines(3, "", "Invalid 'search' entry loaded from db: empty id"), 1);
    EXPECT_EQ(lines(3, "", "Invalid 'search' entry loaded from db: can't find appropriate account"), 1);

    const auto tasks = core_->searchTasks(account);
    ASSERT_EQ(tasks.size(), 1u);
    // The row comes back as it was stored, but for the state, which the
    // task's stages write afresh, and a missing limit, which reads back as
    // the filter's none.
    const auto sameRow = [](DatabaseSearchEntry written, const DatabaseSearchEntry& stored)
    {
        EXPECT_EQ("1", velquor::jsonToKeyValue(written.state).get("_state"));
        written.state = stored.state;
        return text(written);
    };
    EXPECT_EQ(sameRow(tasks[0]->getImpl()->toDatabaseEntry(), ordinary), text(ordinary));
    // The profile search is held by the context, apart from the search list, which is why that
    // list has just one entry.
    const auto userProfile = context(account)->userProfile();
    ASSERT_TRUE(userProfile);
    profile.maxResultsCount = SearchResultFilter::kNoMaximum;
    EXPECT_EQ(sameRow(userProfile->getImpl()->toDatabaseEntry(), profile), text(profile));
}

TEST_F(CoreTasksTest, LoadActionsReportsTheirShareOfTheProgress)
{
    const auto account = registered();
    addTask(*account->identifier(), TaskState::WaitingForStart, 1101);
    addTask(*account->identifier(), TaskState::FINISHED, 2101);
    // Actions fill the span from 68 to 86 percent. Two rows give a step of 18 / 2 = 9, so the
    // reports are 77 and 86. The finished task is loaded and counted like the waiting one.
    EXPECT_EQ(loadActions(), (Reports{{77, 7}, {86, 7}}));
    EXPECT_EQ(core_->actionTasks(account).size(), 2u);
    EXPECT_THROW(core_->loadActions(OnLoadingProgress()), std::runtime_error);
}

TEST_F(CoreTasksTest, LoadActionsRestoresRowsAndLogsActionsItCannotMake)
{
    const auto account = registered();
    const auto id = *account->identifier();
    DatabaseActionTaskEntry stored;
    stored.accountId = id;
    stored.type = 1101;
    stored.state = TaskState::Paused;
    // These counters are deliberately not zero, so that it shows whether loading keeps them or
    // counts again.
    stored.totalActionsCount = 4;
    stored.completedActionsCount = 3;
    stored.failedActionsCount = 1;
    stored.skippedActionsCount = 0;
    stored.settings = R"({"class":"ActionTaskLikeSettings","version":1})";
    stored.timestamp = 1700000000;
    stored.attributes = R"({"title":"_BASE64_Y2F0cw=="})";
    stored.id = database().updateActionTask(stored, false);
    DatabaseActionEntry action;
    action.actionTaskId = stored.id;
    // No action can be made from this text, so the task is loaded without it and the failure is
    // logged.
    action.json = R"({"kind":"like"})";
    action.photoId = addPhoto("code1");
    database().updateAction(action);
    addTask(*storedOnly()->identifier());
    // This row has no account id at all. The one before belongs to an account that is not
    // registered, and each case has its own message.
    DatabaseActionTaskEntry orphan;
    orphan.type = 101;
    database().updateActionTask(orphan, false);

    loadActions();
    const auto tasks = core_->actionTasks(account);
    ASSERT_EQ(tasks.size(), 1u);
    const auto impl = boost::dynamic_pointer_cast<ActionsTaskImpl>(tasks[0]);
    ASSERT_TRUE(impl);
    // A paused task counts again from its actions; settings the reader does
    // not know are none.
    DatabaseActionTaskEntry expected = stored;
    // No action could be recreated, so counting again gives zero for all three. The skipped
    // counter was stored as zero and needs no change.
    expected.totalActionsCount = expected.completedActionsCount = expected.failedActionsCount = 0;
    expected.settings = "{}";
    // The attributes are taken from the loaded task, which leaves them out of the text comparison.
    // The title is checked through attribute() below.
    expected.attributes = impl->toDatabaseEntry().attributes;
    EXPECT_EQ(text(impl->toDatabaseEntry()), text(expected));
    EXPECT_EQ(impl->attribute("title"), "cats");
    EXPECT_EQ(impl->state(), TaskState(TaskState::Paused));
    EXPECT_TRUE(impl->actions().empty());
    // The message quotes the settings as they were stored, although the loaded task has none.
    EXPECT_EQ(
        lines(2, "",
              "Create action failed: {\"kind\":\"like\"}, ext_type: 1101, settings: " + stored.settings),
        1);
    EXPECT_EQ(lines(6, "", "0 actions added to action task (" + uuidToStringEx(stored.id) + ")"), 1);
    EXPECT_EQ(lines(2, "", "Invalid 'action task' entry loaded from db: empty acccount id"), 1);
    EXPECT_EQ(lines(2, "", "Invalid 'action task' entry loaded from db: can't find appropriate account"), 1);
}

TEST_F(CoreTasksTest, LoadActionsFailsWhenTheCleanupFails)
{
    const auto account = registered();
    DatabaseActionEntry action;
    // A finished task's actions are cleaned up when loading starts, so this row is one the trigger
    // will refuse to delete.
    action.actionTaskId = addTask(*account->identifier(), TaskState::FINISHED, 1101);
    database().updateAction(action);
    exec("CREATE TRIGGER keep_actions BEFORE DELETE ON Action BEGIN SELECT RAISE(ABORT, 'kept'); END");
    // The error is logged and then passed on to the caller. Cleaning up comes before the tasks are
    // registered, so none of them is in the list afterwards.
    EXPECT_ANY_THROW(loadActions());
    EXPECT_EQ(lines(2, "Core", "cleanupCompletedActions failed: "), 1);
    EXPECT_TRUE(core_->actionTasks(account).empty());
}

// --- account-wide action settings -----------------------------------------------------------

TEST_F(CoreTasksTest, PauseResumeAndIntensityReachEveryAccount)
{
    const auto first = registered("first");
    const auto second = registered("second");
    core_->pauseActions();
    // Pausing and resuming reach the queues through the engine thread, so each is followed by a
    // drain before the queues are read.
    drain();
    for (const auto& account : {first, second})
        EXPECT_TRUE(context(account)->actionsQueueAccountPtr()->paused());
    core_->resumeActions();
    drain();
    for (const auto& account : {first, second})
        EXPECT_FALSE(context(account)->actionsQueueAccountPtr()->paused());

    core_->setActionsIntensity(ActionsIntensity::Risky);
    drain();
    EXPECT_EQ(core_->actionsItensity(), ActionsIntensity::Risky);
    // This account is registered after the change and still gets the Risky level: the core keeps
    // the setting and gives it to new accounts too.
    const auto third = registered("third");
    for (const auto& account : {first, second, third})
        EXPECT_EQ(context(account)->restrictionRules()->intensity(), ActionsIntensity::Risky);
}

TEST_F(CoreTasksTest, RestrictionsAreReplacedOnTheEngineThread)
{
    EXPECT_FALSE(core_->restrictions());
    DailyActionsLimits caps;
    caps.likes = 500;
    const auto restrictions = Restrictions::create(caps);
    core_->applyRestrictions(restrictions);
    drain();
    EXPECT_EQ(core_->restrictions(), restrictions);
    // Null is a valid argument and clears the restrictions.
    core_->applyRestrictions(nullptr);
    drain();
    EXPECT_FALSE(core_->restrictions());
}

TEST_F(CoreTasksTest, OrderedPerformingIsPerAccount)
{
    const auto account = registered();
    int changes = 0;
    context(account)->subscribeOnOrderedTaskPerformingChanges([&changes](bool) { ++changes; });
    core_->setOrderedActionsTaskPerforming(account, true);
    // Setting the same value again is logged but does not notify subscribers, so there are two log
    // lines and one change. The counter is read without a drain, as subscribers are called before
    // the setter returns.
    core_->setOrderedActionsTaskPerforming(account, true);
    EXPECT_TRUE(core_->orderedActionsTaskPerforming(account));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(lines(4, "Core", "setOrderedActionsTaskPerforming: value = 1 for account = "), 2);

    const auto other = storedOnly();
    // For an account without a context the setter does nothing and logs nothing, so the count of
    // two lines below stays the same. The getter answers false, as it does for null.
    core_->setOrderedActionsTaskPerforming(other, true);
    EXPECT_FALSE(core_->orderedActionsTaskPerforming(other));
    EXPECT_FALSE(core_->orderedActionsTaskPerforming(nullptr));
    EXPECT_EQ(lines(4, "Core", "setOrderedActionsTaskPerforming"), 2);
}

// --- user lists, affected lists, history ----------------------------------------------------

TEST_F(CoreTasksTest, BlackAndUnfollowListsGoThroughTheContext)
{
    const auto account = registered();
    // With their pictures the users need no refresh: the additions end on
    // the engine thread without a request.
    const auto user = User::create(core_, account, "Someone", "1001");
    user->getImpl()->setThumbnailPath(path("someone.jpg"));
    // Additions finish later on the engine thread, so the helper runs the call and then waits for
    // the user to appear in the list.
    EXPECT_TRUE(
        waitForMember(*context(account)->blackList(), user, [&] { core_->addToBlackList(account, user); }));
    DatabasePhotoEntry row;
    row.instagramCode = "code";
    row.userName = "author";
    row.userId = "2002";
    // The photo's author is built from the user name and id in its row. Blacklisting a photo puts
    // this author on the list, hence the check for "2002" below.
    const auto photo = Photo::create(PhotoImpl::create(core_, account, row));
    ASSERT_TRUE(photo->user());
    photo->user()->getImpl()->setThumbnailPath(path("author.jpg"));
    EXPECT_TRUE(waitForMember(*context(account)->blackList(), photo->user(),
                              [&] { core_->addToBlackList(account, photo); }));

    const auto list = boost::dynamic_pointer_cast<UsersList>(core_->blackList(account));
    ASSERT_TRUE(list);
    // The core wraps the context's own list and does not copy it, so later changes show through
    // the same object.
    EXPECT_EQ(list->list(), context(account)->blackList());
    EXPECT_TRUE(list->list()->check("1001"));
    EXPECT_TRUE(list->list()->check("2002"));
    // A removal takes effect before the call returns, so it needs no wait, unlike an addition.
    core_->removeFromBlackList(account, user);
    EXPECT_FALSE(list->list()->check("1001"));

    EXPECT_TRUE(addToList(*context(account)->unfollowList(), user));
    core_->removeFromUnfollowList(account, user);
    EXPECT_FALSE(context(account)->unfollowList()->check(user));
    EXPECT_EQ(boost::dynamic_pointer_cast<UsersList>(core_->unfollowList(account))->list(),
              context(account)->unfollowList());

    // Not registered: nothing happens and nothing is logged.
    const auto other = storedOnly();
    EXPECT_FALSE(core_->blackList(other));
    EXPECT_FALSE(core_->unfollowList(nullptr));
    core_->addToBlackList(other, user);
    core_->removeFromUnfollowList(other, user);
    EXPECT_TRUE(logLines(2, "Core").empty());
}

TEST_F(CoreTasksTest, UnfollowListSwitch)
{
    EXPECT_TRUE(core_->unfollowListEnabled());
    // The overload with an argument sets the switch and the one without reads it. The switch is on
    // by default.
    core_->unfollowListEnabled(false);
    EXPECT_FALSE(core_->unfollowListEnabled());
}

TEST_F(CoreTasksTest, RelationshipRowsKeepOnePerAccountUserAndType)
{
    const auto account = registered();
    const auto user = User::create(core_, account, "MixedCase", "77");
    user->getImpl()->writeToDb();
    core_->addToRelationshipUsers(account, user, DatabaseRelationshipType::BlackList, 100);
    // The same account, user and type as the call before, so the existing row is updated and its
    // time goes from 100 to 200. The next call differs in type and gets a row of its own.
    core_->addToRelationshipUsers(account, user, DatabaseRelationshipType::BlackList, 200);
    core_->addToRelationshipUsers(account, user, DatabaseRelationshipType::UnfollowList, 300);
    EXPECT_EQ(rows("SELECT username, instagramId, relationshipType, timestamp FROM RelationshipUsers "
                   "WHERE relationshipType IN (3, 4) ORDER BY relationshipType"),
              (std::vector<std::string>{"mixedcase|77|3|200", "mixedcase|77|4|300"}));

    core_->addToRelationshipUsers(account, nullptr, DatabaseRelationshipType::BlackList, 1);
    // An account without an id cannot own a row, so it is refused with the same message as a null
    // user.
    core_->addToRelationshipUsers(AccountImpl::create(core_, "fresh"), user,
                                  DatabaseRelationshipType::BlackList, 1);
    EXPECT_EQ(lines(2, "Core", "addToRelationshipUsers error: invalid argument"), 2);
}

TEST_F(CoreTasksTest, AffectedUserGetsARowAtItsInteractionTime)
{
    const auto account = registered();
    const auto user = User::create(core_, account, "Target", "55");
    core_->addToAffectedList(account, user);
    // A second User object over the same implementation counts as the same user, so there is still
    // one row and a count of one.
    core_->addToAffectedList(account, User::create(user->getImpl()));
    // The test never stored the user itself: adding it to the list did, which is how it got its
    // id.
    ASSERT_TRUE(user->getImpl()->hasDatabaseId());
    const auto interaction = user->getImpl()->interactionTime();
    ASSERT_TRUE(interaction);
    EXPECT_EQ(rows("SELECT username, timestamp FROM RelationshipUsers WHERE relationshipType = 5"),
              std::vector<std::string>{"target|" + std::to_string(*interaction)});
    EXPECT_EQ(context(account)->affectedUsersCount(), 1u);

    // The null pointer needs its type here, because addToAffectedList takes users as well as
    // photos and a bare nullptr would be ambiguous.
    core_->addToAffectedList(account, boost::shared_ptr<User>());
    core_->addToAffectedList(nullptr, user);
    EXPECT_EQ(lines(2, "Core", "addToAffectedList error: invalid argument"), 2);
}

TEST_F(CoreTasksTest, AffectedPhotoIsStoredOncePerAccount)
{
    const auto account = registered();
    const auto photo = Photo::create(core_, account, "code9", "999");
    core_->addToAffectedList(account, photo);
    // Adding the same photo again changes neither the table nor the context's count.
    core_->addToAffectedList(account, photo);
    EXPECT_EQ(count("AffectedPhotoForAccount"), 1);
    EXPECT_EQ(context(account)->affectedPhotosCount(), 1u);

    // Not registered: the post is stored, the account's row has no id.
    core_->addToAffectedList(AccountImpl::create(core_, "fresh"),
                             Photo::create(core_, account, "code8", "888"));
    EXPECT_EQ(count("AffectedPhotoForAccount"), 1);
    EXPECT_EQ(lines(2, "Core", "addToAffectedList failed"), 1);
}

TEST_F(CoreTasksTest, ActionsHistoryCountsConsecutiveIntervals)
{
    const auto account = registered();
    LabeledTimingEvents& events = core_->events(account);
    // The end lies a minute back, so that every event is in the past.
    const long end = static_cast<long>(std::time(nullptr)) - 60;
    const long hour = 3600;
    // Oldest interval: one like; middle: a like and a follow; newest: two comments.
    events.registerEvent("action.like", end - 3 * hour + 10);
    events.registerEvent("action.like", end - 2 * hour + 10);
    // Ten seconds before the newest interval begins, so it falls in the middle one. The events
    // near a boundary keep this distance, which means the test does not settle which side an event
    // exactly on a boundary belongs to.
    events.registerEvent("action.relationship", end - hour - 10);
    events.registerEvent("action.comment", end - 100);
    events.registerEvent("action.comment", end - 200);
    // An hour before the oldest interval, so it must not be counted. It is also registered last,
    // which shows that the result does not depend on the order of registration.
    events.registerEvent("action.like", end - 4 * hour);

    const auto at = std::chrono::system_clock::from_time_t(end);
    const std::chrono::nanoseconds step = std::chrono::hours(1);
    const std::set<InstagramActionType> all = {InstagramActionType::Like, InstagramActionType::Follow,
                                               InstagramActionType::Comment};
    // Three steps of one hour are counted back from the end and listed oldest first: one like,
    // then a like and a follow, then two comments.
    EXPECT_EQ(core_->actionsHistory(account, all, 3, step, at), (std::vector<int>{1, 2, 2}));
    EXPECT_EQ(core_->actionsHistory(account, {InstagramActionType::Like}, 3, step, at),
              (std::vector<int>{1, 1, 0}));
    // With no types to count, there is still one zero for each interval.
    EXPECT_EQ(core_->actionsHistory(account, {}, 3, step, at), (std::vector<int>{0, 0, 0}));

    // An account without a context gives an empty vector and an error in the log, so a caller can
    // tell this from a history without events.
    EXPECT_TRUE(core_->actionsHistory(storedOnly(), all, 3, step, at).empty());
    EXPECT_EQ(lines(2, "Core", "actionsHistory error: "), 1);
}

} // namespace
} // namespace test
} // namespace instagramcommunity
} // namespace velquor
