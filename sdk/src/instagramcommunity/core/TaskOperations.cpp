// The Core's search and action task operations, the account-wide action
// settings, and the affected-list operations.

#include "core/details/TaskOperations.h"

#include "core/details/AccountsRegistry.h"

#include <ctime>
#include <stdexcept>
#include <unordered_map>

#include <boost/atomic/atomic.hpp>
#include <boost/format.hpp>
#include <boost/functional/hash.hpp>
#include <boost/optional/optional.hpp>
#include <boost/throw_exception.hpp>

#include "accounts/details/AccountImpl.h"
#include "actions/details/ActionsTaskImpl.h"
#include "records/details/PhotoImpl.h"
#include "records/details/UserImpl.h"
#include <velquor/Log.h>
#include <velquor/instagramcommunity/accounts/AccountContext.h>
#include <velquor/instagramcommunity/actions/InstagramAction.h>
#include <velquor/instagramcommunity/common/Account.h>
#include <velquor/instagramcommunity/common/EngineUtils.h>
#include <velquor/instagramcommunity/common/ICActionTaskSettings.h>
#include <velquor/instagramcommunity/common/Restrictions.h>
#include <velquor/instagramcommunity/db/Database.h>
#include <velquor/instagramcommunity/events/LabeledTimingEvents.h>
#include <velquor/instagramcommunity/records/Photo.h>
#include <velquor/instagramcommunity/records/User.h>
#include <velquor/instagramcommunity/services/search/SearchTask.h>
#include <velquor/instagramcommunity/services/search/SearchTaskSettings.h>
#include <velquor/sqlite/Uuid.h>

#include "../../details/CurrentException.h"
#include "common/details/LoadingProgress.h"

namespace velquor
{
namespace instagramcommunity
{

namespace
{

// StagedLoading::step reports 55 and 68 itself as the two stages begin and 88 after the second, so
// these ranges have to stay inside those bounds and apart from each other.
const unsigned kSearchesFirst = 55;
const unsigned kSearchesLast = 67;
const unsigned kActionsFirst = 68;
const unsigned kActionsLast = 87;

// Describes the exception being handled at the moment of the call, so it belongs inside a catch
// block.
std::string diagnostic()
{
    return velquor::details::currentExceptionText();
}

template <class Record>
using RecordsById = std::unordered_map<boost::uuids::uuid, Record, boost::hash<boost::uuids::uuid>>;

// True when writing the user would store exactly the row it was made from.
bool storesAsRow(const User& user, const DatabaseUserEntry& row)
{
    // A user without an impl counts as different from its row, which sends the caller down the
    // path that writes.
    return user.getImpl() && Database::writesSameUser(user.getImpl()->toDatabaseEntry(), row);
}

// Takes a task out of its account's list, stops it and removes its rows.
// A list that lost the task must not keep its rows alive: each step runs
// whatever the one before did. Messages go under the category.
template <class Task, class List, class Stop, class RemoveRows>
void removeTask(Core& core, const boost::shared_ptr<Task>& task, const std::string& category,
                const std::string& operation, List&& list, Stop&& stop, RemoveRows&& removeRows)
{
    // Nothing can be stopped or looked up without a task, so a null pointer ends the removal here
    // with a message.
    if (!task)
    {
        core.log()->write(LogLevel::Error, category, operation + ": invalid pointer");
        return;
    }
    const boost::shared_ptr<Account> account = task->account();
    const boost::shared_ptr<AccountContext> context = core.accountContext(account).lock();
    // An account that is gone or has no context skips only the list step; the task is still
    // stopped and its rows are still removed.
    if (account && context)
    {
        try
        {
            list(*context).remove(task);
        }
        catch (...)
        {
            core.log()->write(LogLevel::Error, "Core", operation + ": " + diagnostic());
        }
    }
    // The stop is asked for before the rows go, so a row the task rewrites under its id during
    // that call is removed as well.
    stop(*task);
    removeRows();
}

} // namespace

TaskOperations::TaskOperations(Core& core) : core_(core) {}

// Runs load over the rows and moves the progress between first and last. load returns false for a
// row it refuses and true for one it handled, even if handling it failed and was logged; only
// handled rows can move the progress.
template <class Row, class Load>
void TaskOperations::loadRows(const std::vector<Row>& rows, unsigned first, unsigned last,
                              CoreLoadingState state, const OnLoadingProgress& progress, Load&& load)
{
    // Lifts the progress to the start of the stage's range before the first row, so that the
    // increases below count from there.
    core_.raiseProgress(first);
    const unsigned count = static_cast<unsigned>(rows.size());
    const unsigned step = calcProgressStep(first, last, count);
    const unsigned divider = calcSimpleDividerForProgressInterval(first, last, count, step);
    unsigned number = 0;
    for (const Row& row : rows)
    {
        // Refused rows are counted too. With a divider of 3 and row 6 refused, the progress moves
        // at rows 3 and 9 but not at 6; the stage may thus end below last, and the next stage's
        // own start value makes up the difference.
        ++number;
        if (!load(row))
            continue;
        if (number % divider == 0)
        {
            // The bound keeps the stage out of the next one's range, whatever the rounding of step
            // and divider. The progress moves even when no callback wants to hear of it.
            const unsigned value = core_.increaseProgress(step, last);
            if (progress)
                progress(value, state);
        }
    }
}

// --- search tasks ---------------------------------------------------------------------------

boost::shared_ptr<SearchTask>
TaskOperations::createSearchTask(const boost::shared_ptr<Account>& account,
                                 const boost::shared_ptr<SearchTaskSettings>& settings)
{
    // Each failure in this method is logged and answered with a null pointer, not an exception, so
    // callers have to check the result.
    if (!account)
    {
        core_.log()->write(LogLevel::Error, "Core", "createSearchTask: invalid account pointer");
        return boost::shared_ptr<SearchTask>();
    }
    // loadSearches refuses a row without an account id, so a task for an account without an
    // identifier could not be brought back at the next start.
    if (!account->identifier())
    {
        core_.log()->write(LogLevel::Error, "Core", "createSearchTask: invalid account identifier");
        return boost::shared_ptr<SearchTask>();
    }
    try
    {
        // A new task starts with an empty state and no row id; loadSearches passes both from the
        // stored row instead.
        const boost::shared_ptr<SearchTask> task =
            CreateSearchTask::create(core_.shared_from_this(), account, settings, KeyValueMap());
        if (!task)
            return task;
        const boost::shared_ptr<SearchTask::Impl> impl = task->getImpl();
        try
        {
            // The id that comes back is kept in the task because removeSearchTaskNow finds the row
            // through it; without an id it would leave the row in place.
            impl->databaseId(core_.database().updateSearch(impl->toDatabaseEntry()));
        }
        catch (...)
        {
            // Not registered: a task without its row would vanish at the next start.
            core_.log()->write(LogLevel::Error, "Can't add search entry to databse: " + diagnostic());
            return boost::shared_ptr<SearchTask>();
        }
        const boost::shared_ptr<AccountContext> context = core_.accountContext(account).lock();
        if (!context)
        {
            core_.log()->write(LogLevel::Error, "createSearchTask: invalid account context");
            return boost::shared_ptr<SearchTask>();
        }
        // Added last, once the task has its row id, so that a task found in the list can be
        // removed together with its row.
        context->searchTasks().add(task);
        return task;
    }
    catch (...)
    {
        core_.log()->write(LogLevel::Error, diagnostic());
        return boost::shared_ptr<SearchTask>();
    }
}

// Only queues the removal, so the task may still be listed and running when this returns. The
// queued call holds strong pointers to the Core and the task, which keep both alive until it has
// run.
void TaskOperations::removeSearchTask(const boost::shared_ptr<SearchTask>& task)
{
    const boost::shared_ptr<Core> self = core_.shared_from_this();
    core_.runAsync([self, task] { self->tasks_->removeSearchTaskNow(task); });
}

void TaskOperations::removeSearchTaskNow(const boost::shared_ptr<SearchTask>& task)
{
    Core& core = core_;
    // The empty category matches the other search messages, several of which are written without
    // one. The lambdas may capture locals by reference because removeTask calls them before it
    // returns.
    removeTask(
        core, task, std::string(), "removeSearchTask",
        [](AccountContext& context) -> SearchTasksContext& { return context.searchTasks(); },
        [](SearchTask& running) { running.stop(); },
        [&core, &task]
        {
            const boost::shared_ptr<SearchTask::Impl> impl = task->getImpl();
            // A task that was never stored has no row to remove.
            if (!impl || !impl->hasDatabaseId())
                return;
            try
            {
                core.database().removeSearch(*impl->databaseId());
            }
            catch (...)
            {
                // Logged and not passed on. The row then stays in the database, where loadSearches
                // can find it at the next start.
                core.log()->write(LogLevel::Error, "Can't remove search entry from databse: " + diagnostic());
            }
        });
}

void TaskOperations::loadSearches(const OnLoadingProgress& progress)
{
    // The exception travels up to StagedLoading::process, which ends the run as failed; the stage
    // is not marked done, so a later load repeats it.
    if (!core_.inMainThread())
        BOOST_THROW_EXCEPTION(std::runtime_error("Core::loadSearches: invalid thread"));
    const std::vector<DatabaseSearchEntry> rows = core_.database().loadSearches();
    Core& core = core_;
    loadRows(rows, kSearchesFirst, kSearchesLast, CoreLoadingState::SearchTasks, progress,
             [&core](const DatabaseSearchEntry& row)
             {
                 // The two checks before the try return false, since such a row can be tied to no
                 // account. The rows stay in the database and the loading goes on with the next
                 // one.
                 if (!row.accountId)
                 {
                     core.log()->write(LogLevel::Warning, "Invalid 'search' entry loaded from db: empty id");
                     return false;
                 }
                 // The registry has to hold the accounts already, which is why the accounts stage
                 // comes before this one; run the other way round, every search would be refused
                 // here.
                 const boost::shared_ptr<AccountContext> context = core.registry_->find(*row.accountId);
                 if (!context)
                 {
                     core.log()->write(
                         LogLevel::Warning,
                         "Invalid 'search' entry loaded from db: can't find appropriate account");
                     return false;
                 }
                 try
                 {
                     // The row's id goes in at creation, so that later writes and the removal meet
                     // the stored row and do not add a second one.
                     const boost::shared_ptr<SearchTask> task = CreateSearchTask::create(
                         core.shared_from_this(), context->account(), SearchTaskSettings::create(row.json),
                         velquor::jsonToKeyValue(row.state), row.id);
                     if (!task)
                         return false;
                     const boost::shared_ptr<SearchTask::Impl> impl = task->getImpl();
                     // Kept so that the task writes back the row it came from;
                     // set before the limit, whose change rewrites the row.
                     impl->timestamp(row.timestamp);
                     impl->applyAttributes(row.additionalParams);
                     impl->flag(row.flag);
                     // A stored -1 leaves the task with the limit it was created with.
                     if (row.maxResultsCount != -1)
                         impl->maxResults(row.maxResultsCount);
                     // The flag decides where the task goes: 0 puts it in the account's search
                     // list, 1 makes it the account's user profile. With another value it is
                     // attached to neither.
                     if (row.flag == 0)
                         context->searchTasks().add(task);
                     else if (row.flag == 1)
                         context->setUserProfile(task);
                 }
                 catch (...)
                 {
                     // One search that cannot be restored does not stop the others. The row still
                     // counts as handled, so it can move the progress.
                     core.log()->write(LogLevel::Error, "Load search error: " + diagnostic());
                 }
                 return true;
             });
}

// --- action tasks ---------------------------------------------------------------------------

boost::shared_ptr<ActionsTask>
TaskOperations::createActionsTask(const boost::shared_ptr<Account>& account, InstagramActionType type,
                                  const boost::shared_ptr<ActionTaskSettings>& settings)
{
    // An account without a context gives a null result with no log message, unlike the failures
    // further down.
    const boost::shared_ptr<AccountContext> context = core_.accountContext(account).lock();
    if (!context)
        return boost::shared_ptr<ActionsTask>();
    try
    {
        const boost::shared_ptr<ActionsTaskImpl> task = ActionsTaskImpl::create(
            core_.shared_from_this(), account, type, settings, context->actionsTasksManagerPtr());
        core_.log()->write(LogLevel::Trace, "Core",
                           boost::format("createActionsTask: type: %1%, settings: %2%") %
                               static_cast<int>(type) % (settings ? settings->serialize() : std::string()));
        // Written before the list takes the task: if this throws, the list has not seen it and the
        // caller gets null. The id is also what removeActionTaskNow needs to find the row.
        task->databaseId(core_.database().updateActionTask(task->toDatabaseEntry(), false));
        context->actionTasks().add(task);
        return task;
    }
    catch (...)
    {
        // Nothing half-made is handed out: a task without its row is gone at the next start.
        core_.log()->write(LogLevel::Error, "Core", "createActionsTask: exception: " + diagnostic());
        return boost::shared_ptr<ActionsTask>();
    }
}

// Queued like removeSearchTask: the task may still be listed when this returns, and the captured
// pointers keep it and the Core alive until the removal runs.
void TaskOperations::removeActionTask(const boost::shared_ptr<ActionsTask>& task)
{
    const boost::shared_ptr<Core> self = core_.shared_from_this();
    core_.runAsync([self, task] { self->tasks_->removeActionTaskNow(task); });
}

void TaskOperations::removeActionTaskNow(const boost::shared_ptr<ActionsTask>& task)
{
    Core& core = core_;
    // Same steps as for a search, but the task is told to delete itself through deleteTask and
    // messages go under the Core category.
    removeTask(
        core, task, "Core", "removeActionTask",
        [](AccountContext& context) -> ActionTasksContext& { return context.actionTasks(); },
        [](ActionsTask& running) { running.deleteTask(); },
        [&core, &task]
        {
            // The row id is reached through the implementation class, hence the cast; a task of
            // another class, or one never stored, leaves the database untouched.
            const boost::shared_ptr<ActionsTaskImpl> impl =
                boost::dynamic_pointer_cast<ActionsTaskImpl>(task);
            if (!impl || !impl->hasDatabaseId())
                return;
            try
            {
                core.database().removeActionTask(*impl->databaseId());
            }
            catch (...)
            {
                core.log()->write(LogLevel::Error, "Core",
                                  "Can't remove actions entry from databse: " + diagnostic());
            }
        });
}

void TaskOperations::loadActions(const OnLoadingProgress& progress)
{
    if (!core_.inMainThread())
        BOOST_THROW_EXCEPTION(std::runtime_error("Core::loadActions: invalid thread"));
    // The cleanups come before the rows are read, so that what they remove is not loaded. Failures
    // here and in the read below are logged and thrown on: the run fails, the stage stays undone,
    // and the next load repeats it. A failure in a single task further down is only logged.
    try
    {
        core_.database().cleanupCompletedActions();
        core_.database().cleanupDeletedTasks();
    }
    catch (...)
    {
        core_.log()->write(LogLevel::Error, "Core", "cleanupCompletedActions failed: " + diagnostic());
        core_.log()->write(LogLevel::Error, "Core", diagnostic());
        throw;
    }
    std::vector<DatabaseActionTaskEntry> rows;
    try
    {
        rows = core_.database().loadActionTasks();
    }
    catch (...)
    {
        core_.log()->write(LogLevel::Error, "Core", diagnostic());
        throw;
    }
    Core& core = core_;
    // Taking an action re-writes its row (and its user's), so the stage's
    // writes share one transaction: a file whose rows all change (an older
    // form, users named only) is written page by page once instead of once
    // per task, and a run cut short leaves every row as it was or every row
    // as loaded, never a mix.
    const Database::WriteBatch batch(core_.database());
    loadRows(rows, kActionsFirst, kActionsLast, CoreLoadingState::ActionTasks, progress,
             [this, &core](const DatabaseActionTaskEntry& row)
             {
                 if (!row.accountId)
                 {
                     core.log()->write(LogLevel::Error,
                                       "Invalid 'action task' entry loaded from db: empty acccount id");
                     return false;
                 }
                 // Has to be checked before loadActionTask, which dereferences the id without
                 // asking to select the task's photos, users and actions.
                 if (!row.id)
                 {
                     core.log()->write(LogLevel::Error,
                                       "Invalid 'action task' entry loaded from db: empty id");
                     return false;
                 }
                 // As with searches, the accounts must have been loaded first; a task whose
                 // account is not registered is refused.
                 const boost::shared_ptr<AccountContext> context = core.registry_->find(*row.accountId);
                 if (!context)
                 {
                     core.log()->write(
                         LogLevel::Error,
                         "Invalid 'action task' entry loaded from db: can't find appropriate account");
                     return false;
                 }
                 try
                 {
                     // Caught per task and inside the batch's scope, so one task that fails does
                     // not end the stage or keep the tasks after it from loading.
                     loadActionTask(row, context);
                 }
                 catch (...)
                 {
                     core.log()->write(LogLevel::Error, "Core", "load actions failed: " + diagnostic());
                 }
                 return true;
             });
}

// Rebuilds one task from its row. The photos and users are read first and indexed by id, then each
// action is made and linked to them, and the task joins the account's list at the end. Exceptions
// go to loadActions, which logs them; the task is then not listed.
void TaskOperations::loadActionTask(const DatabaseActionTaskEntry& row,
                                    const boost::shared_ptr<AccountContext>& context)
{
    const boost::shared_ptr<Core> self = core_.shared_from_this();
    const boost::shared_ptr<Account> account = context->account();
    const boost::shared_ptr<ActionsTaskImpl> task =
        ActionsTaskImpl::create(self, account, row, context->actionsTasksManagerPtr());
    core_.log()->write(LogLevel::Info,
                       boost::format("Create ActionTask: type: %1%, settings: %2%, state: %3%, id: %4%") %
                           row.type % row.settings % row.state % uuidToStringEx(row.id));
    // Taken from the task built from the row, not from the row's own text, so the choices below
    // follow what the task made of it.
    const TaskState::Value state = task->state().value;
    // A deleted task is written back and goes no further: its actions are not read and the
    // account's list does not get it.
    if (state == TaskState::DELETED)
    {
        task->writeToDb();
        return;
    }
    // A finished task skips this block and is listed without its actions, which saves reading and
    // building records for it.
    if (state != TaskState::FINISHED)
    {
        // Actions that name the same photo row get the same Photo object through this map. A row
        // without an id cannot be named by an action, so its photo is not kept.
        RecordsById<boost::shared_ptr<Photo>> photos;
        for (const DatabasePhotoEntry& photoRow : core_.database().loadPhotosForActoionTask(*row.id))
        {
            const boost::shared_ptr<Photo> photo = Photo::create(PhotoImpl::create(self, account, photoRow));
            if (photoRow.id)
                photos.emplace(*photoRow.id, photo);
        }
        // Each user with the row it was made from.
        const std::vector<DatabaseUserEntry> userRows = core_.database().loadUsersForActoionTask(*row.id);
        // The pointers lead into userRows, which therefore has to outlive this map and must not
        // grow or be reordered while the map is in use.
        RecordsById<std::pair<boost::shared_ptr<User>, const DatabaseUserEntry*>> users;
        // The element must be taken by reference: the address stored below would otherwise be that
        // of a loop copy that ends with each turn.
        for (const DatabaseUserEntry& userRow : userRows)
        {
            const boost::shared_ptr<User> user = User::create(UserImpl::create(self, account, userRow));
            // emplace keeps the first entry for an id, so a repeated row neither replaces the user
            // nor the row it is compared with.
            if (userRow.id)
                users.emplace(*userRow.id, std::make_pair(user, &userRow));
        }
        int added = 0;
        // The task's settings text is read once, at its first action; every
        // action of the task is given the same object (the kinds only read
        // it), and an unreadable text is still reported at each action.
        bool settingsRead = false;
        boost::shared_ptr<ActionTaskSettings> taskSettings;
        bool unreadable = false;
        std::string why;
        for (const DatabaseActionEntry& actionRow : core_.database().loadActionsForActionTask(*row.id))
        {
            // Written for every stored action: plain joining, the same text
            // as the format's.
            core_.log()->write(LogLevel::Trace, "Create action: " + actionRow.json +
                                                    ", status: " + std::to_string(actionRow.status));
            if (!settingsRead)
            {
                // Set before the attempt, so that a text that fails to parse is not parsed again
                // for the next action.
                settingsRead = true;
                try
                {
                    taskSettings = ActionTaskSettings::create(row.settings);
                }
                catch (const std::exception& e)
                {
                    // The message is copied because the exception object ends with this handler,
                    // while the text is logged for every action.
                    unreadable = true;
                    why = e.what();
                }
            }
            // A copy for this action only. The default chosen below depends on the action's own
            // type, so it must not be put in taskSettings, where the following actions would
            // inherit it.
            boost::shared_ptr<ActionTaskSettings> settings = taskSettings;
            if (unreadable)
            {
                // Unreadable settings text: the actions still load with the
                // defaults of the task's type.
                core_.log()->write(LogLevel::Error,
                                   boost::format("Can't read action settings: %1%, message: %2%") %
                                       row.settings % why);
            }
            // Reached after an unreadable text and also when the parse gave no object without
            // throwing. An action row without a type falls back to type 0.
            if (!settings)
                settings = ActionTaskSettings::create(
                    static_cast<InstagramActionType>(actionRow.actionTaskType.value_or(0)));
            const boost::shared_ptr<InstagramAction> action =
                InstagramAction::create(self, account, actionRow, settings);
            // An action that cannot be made is logged with its row's text and left out; the rest
            // of the task still loads.
            if (!action)
            {
                if (!settings)
                    core_.log()->write(LogLevel::Error,
                                       boost::format("Can't create action settings: %1%") % row.settings);
                core_.log()->write(LogLevel::Error,
                                   boost::format("Create action failed: %1%, ext_type: %2%, settings: %3%") %
                                       actionRow.json % actionRow.actionTaskType.value_or(-1) % row.settings);
                continue;
            }
            // An action whose photo was not loaded is kept without one and not dropped. It then
            // passes the photo test below like an action that never had one.
            const auto photo = photos.find(actionRow.photoId.value_or(boost::uuids::uuid()));
            if (photo != photos.end())
                action->setPhoto(photo->second);
            // Actions by the same user row share one User object, and the test below compares
            // against exactly that object.
            const auto user = users.find(actionRow.userId.value_or(boost::uuids::uuid()));
            if (user != users.end())
                action->setUser(user->second.first);
            // Taking the action writes its row and its user's; where both
            // rows already hold what that would store, neither is written
            // again. A post's row is not read whole, so its actions are.
            if (actionRow.typedAsWritten && !action->photo() &&
                (!action->user() || (user != users.end() && action->user() == user->second.first &&
                                     storesAsRow(*user->second.first, *user->second.second))))
            {
                // The rows were selected by the task.
                DatabaseActionEntry stored = actionRow;
                stored.actionTaskId = row.id;
                // Must come before the add below, because taking the action is what writes. An
                // action with a typed row, no photo and an unchanged user is marked here and
                // causes no write; give it a photo, or a user whose row would change, and it is
                // written again.
                action->storedAs(std::move(stored));
            }
            ++added;
            task->add(action, false);
        }
        core_.log()->write(LogLevel::Trace, boost::format("%1% actions added to action task (%2%)") % added %
                                                uuidToStringEx(row.id));
    }
    // Listed only after its actions are in, so the list does not get a half-filled task. Finished
    // tasks arrive here directly.
    context->actionTasks().add(task);
}

// --- account-wide action settings -----------------------------------------------------------

void TaskOperations::postToAccounts(const boost::function<void(Core&)>& store,
                                    const boost::function<void(AccountContext&)>& apply)
{
    // The queued call holds the Core weakly, unlike the removals: a setting for accounts that no
    // longer exist can be dropped, so it does not prolong the Core's life.
    const boost::weak_ptr<Core> weak = core_.weak_from_this();
    core_.runAsync(
        [weak, store, apply]
        {
            const boost::shared_ptr<Core> self = weak.lock();
            if (!self)
                return;
            // The Core's own value is stored before the first account is told, so code that runs
            // in apply and asks the Core already reads the new one. Pause and resume pass an empty
            // store, as they have nothing to keep here.
            if (store)
                store(*self);
            for (const boost::shared_ptr<AccountContext>& context : self->registry_->contexts())
                apply(*context);
        });
}

// Reaches the accounts registered when the queued call runs. The pause is not recorded in this
// class, so an account that comes later does not learn of it from here.
void TaskOperations::pauseActions()
{
    postToAccounts(boost::function<void(Core&)>(), [](AccountContext& context) { context.pauseActions(); });
}

void TaskOperations::resumeActions()
{
    postToAccounts(boost::function<void(Core&)>(), [](AccountContext& context) { context.resumeActions(); });
}

void TaskOperations::setActionsIntensity(ActionsIntensity value)
{
    // The value is stored in the queued call, not at once: actionsIntensity asked right after this
    // may still return the previous value.
    postToAccounts([value](Core& core) { core.tasks_->actionsIntensity_ = static_cast<int>(value); },
                   [value](AccountContext& context) { context.setActionsIntensity(value); });
}

ActionsIntensity TaskOperations::actionsIntensity() const
{
    return static_cast<ActionsIntensity>(actionsIntensity_.load());
}

void TaskOperations::applyRestrictions(const boost::shared_ptr<Restrictions>& restrictions)
{
    const boost::shared_ptr<Core> self = core_.shared_from_this();
    // Readers may hold or fetch the old object while this runs, so the pointer is swapped
    // atomically and the old object lives until its last holder lets go.
    core_.runAsync([self, restrictions] { boost::atomic_store(&self->tasks_->restrictions_, restrictions); });
}

boost::shared_ptr<Restrictions> TaskOperations::restrictions() const
{
    // Pairs with the atomic stores; a plain read of restrictions_ could meet a store half-way. The
    // result is null after releaseRestrictions, so callers have to check it.
    return boost::atomic_load(&restrictions_);
}

void TaskOperations::releaseRestrictions()
{
    // Takes effect at once and not through the queue, unlike applyRestrictions.
    boost::atomic_store(&restrictions_, boost::shared_ptr<Restrictions>());
}

void TaskOperations::setOrderedActionsTaskPerforming(const boost::shared_ptr<Account>& account, bool value)
{
    // Runs on the caller's thread, unlike the settings posted to all accounts. An unknown account
    // is passed over in silence, and an exception is logged and goes no further.
    try
    {
        const boost::shared_ptr<AccountContext> context = core_.accountContext(account).lock();
        if (!context)
            return;
        context->setOrderedActionsTaskPerforming(value);
        core_.log()->write(LogLevel::Info, "Core",
                           boost::format("setOrderedActionsTaskPerforming: value = %1% for account = %2%") %
                               (value ? 1 : 0) % accountInternalId(account));
    }
    catch (...)
    {
        core_.log()->write(LogLevel::Error, "Core", "setOrderedActionsTaskPerforming error: " + diagnostic());
    }
}

bool TaskOperations::orderedActionsTaskPerforming(const boost::shared_ptr<Account>& account)
{
    try
    {
        const boost::shared_ptr<AccountContext> context = core_.accountContext(account).lock();
        // False also stands for an account without a context, and for an error below, so it does
        // not prove that the setting was switched off.
        return context && context->orderedActionsTaskPerforming();
    }
    catch (...)
    {
        core_.log()->write(LogLevel::Error, "Core", "orderedActionsTaskPerforming error: " + diagnostic());
        return false;
    }
}

// --- affected lists and history -------------------------------------------------------------

namespace
{

// Stores the record, keeps it in the account's affected set, then writes the
// account's row for it; any failure is logged.
template <class Record, class WriteRow>
void addAffected(Core& core, const boost::shared_ptr<Account>& account,
                 const boost::shared_ptr<Record>& record, WriteRow&& writeRow)
{
    if (!record || !account)
    {
        core.log()->write(LogLevel::Error, "Core", "addToAffectedList error: invalid argument");
        return;
    }
    try
    {
        // The order matters: storing the record comes first because the account's row refers to
        // the record's id. If that write throws, neither the set nor the row is touched.
        const auto impl = record->getImpl();
        if (impl)
            impl->writeToDb();
        // Without a context only the set in memory is skipped; the account's row is still written.
        if (const boost::shared_ptr<AccountContext> context = core.accountContext(account).lock())
            context->addToAffectedList(record);
        // The impl may be null here, so each writeRow has to test it before use.
        writeRow(impl);
    }
    catch (...)
    {
        core.log()->write(LogLevel::Error, "Core", "addToAffectedList error: " + diagnostic());
    }
}

} // namespace

void TaskOperations::addToAffectedList(const boost::shared_ptr<Account>& account,
                                       const boost::shared_ptr<Photo>& photo)
{
    Core& core = core_;
    addAffected(core, account, photo,
                [&core, &account](const boost::shared_ptr<Photo::Impl>& impl)
                {
                    const boost::optional<boost::uuids::uuid> accountId = account->identifier();
                    // Both ids are needed for the row. By now the photo may already be in the
                    // account's set, so this failure costs only the stored link, not the entry in
                    // memory.
                    if (!accountId || !impl || !impl->hasDatabaseId())
                    {
                        core.log()->write(LogLevel::Error, "Core", "addToAffectedList failed");
                        return;
                    }
                    DatabaseAffectedPhotoEntry row;
                    row.accountId = *accountId;
                    row.photoId = *impl->databaseId();
                    core.database().updateAffectedPhoto(row);
                });
}

void TaskOperations::addToAffectedList(const boost::shared_ptr<Account>& account,
                                       const boost::shared_ptr<User>& user)
{
    Core& core = core_;
    addAffected(core, account, user,
                [&core, &account, &user](const boost::shared_ptr<User::Impl>& impl)
                {
                    // Taken once, so that the stored relationship and the user's interaction time
                    // carry the same second.
                    const long long seconds = unixTimestamp(std::chrono::system_clock::now());
                    core.addToRelationshipUsers(account, user, DatabaseRelationshipType::AffectedUsers,
                                                seconds);
                    // Only after the relationship was written: if that call throws, the
                    // interaction time stays as it was.
                    if (impl)
                        impl->setInteractionTime(static_cast<std::int64_t>(seconds));
                });
}

// Counts the account's events of the given types in count consecutive intervals that end at the
// given time. The result runs from the oldest interval to the newest, each slot being the sum over
// all the types.
std::vector<int> TaskOperations::actionsHistory(const boost::shared_ptr<Account>& account,
                                                const std::set<InstagramActionType>& types, unsigned count,
                                                std::chrono::nanoseconds step,
                                                std::chrono::system_clock::time_point end)
{
    try
    {
        // Starts at zero, so an interval without events, or an empty set of types, gives 0 and not
        // a missing slot.
        std::vector<int> result(count, 0);
        const boost::shared_ptr<AccountContext> context = core_.accountContext(account).lock();
        // Thrown only to reach the handler below, which logs it and returns the empty result used
        // for every failure.
        if (!account || !context)
            BOOST_THROW_EXCEPTION(std::runtime_error("deleted account or context"));
        const LabeledTimingEvents& events = *context->timingEvents();
        const auto interval = std::chrono::duration_cast<std::chrono::system_clock::duration>(step);
        for (unsigned i = 1; i <= count; ++i)
        {
            // Works back from the end while filling the result from its last slot. With end 12:00,
            // a step of one hour and count 3, i = 1 counts from 11:00 into slot 2, and i = 3
            // counts from 9:00 into slot 0.
            const std::chrono::system_clock::time_point from = end - interval * static_cast<int>(i);
            for (const InstagramActionType type : types)
                result[count - i] +=
                    static_cast<int>(events.count(actionTypeToString(type), from, from + interval));
        }
        return result;
    }
    catch (...)
    {
        // A failure gives an empty vector, where a quiet account gives count zeros; unless count
        // is 0, the size tells the two apart.
        core_.log()->write(LogLevel::Error, "Core", "actionsHistory error: " + diagnostic());
        return std::vector<int>();
    }
}

} // namespace instagramcommunity
} // namespace velquor
