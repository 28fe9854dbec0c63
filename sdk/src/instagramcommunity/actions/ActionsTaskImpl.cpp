/*
 * Implements one task: actions of one type for one account, with their counters, state and
 * database row. Commands check the state under mutex_ and go down to the task queue. State changes
 * and action results come back through weak callbacks; the former rewrite the row, the latter move
 * the counters, and both are posted to the executor as signals. Tasks are made by create(), which
 * attaches the queues after construction. The mutex is not recursive, so private helpers that use
 * guarded fields expect the caller to hold it, and public methods that lock it must not be called
 * from under it.
 */
#include "actions/details/ActionsTaskImpl.h"

#include <stdexcept>

#include <boost/format.hpp>
#include <boost/throw_exception.hpp>

#include <velquor/AsyncContext.h>
#include <velquor/Log.h>
#include <velquor/instagramcommunity/accounts/SearchResult.h>
#include <velquor/instagramcommunity/actions/ActionFactory.h>
#include <velquor/instagramcommunity/actions/ActionFollow.h>
#include <velquor/instagramcommunity/actions/ActionsQueueTaskManager.h>
#include <velquor/instagramcommunity/common/Account.h>
#include <velquor/instagramcommunity/common/ActionServices.h>
#include <velquor/instagramcommunity/common/EngineUtils.h>
#include <velquor/instagramcommunity/common/ICActionTaskCommentSettings.h>
#include <velquor/instagramcommunity/common/ICActionTaskInteractUserSettings.h>
#include <velquor/instagramcommunity/common/ICActionTaskRelationshipSettings.h>
#include <velquor/instagramcommunity/common/ICActionTaskSettings.h>
#include <velquor/instagramcommunity/db/Database.h>
#include <velquor/instagramcommunity/records/Photo.h>
#include <velquor/instagramcommunity/records/User.h>
#include <velquor/sqlite/Uuid.h>

#include "../../details/CurrentException.h"
#include "../../details/MakeSharedHelper.h"

namespace velquor
{
namespace instagramcommunity
{

namespace
{

const char kCategory[] = "ActionsTaskImpl";

// The settings as another kind, through their text; empty when they are not
// of that kind.
template <class Kind> boost::shared_ptr<Kind> asKind(const boost::shared_ptr<ActionTaskSettings>& settings)
{
    return settings ? Kind::create(settings->serialize()) : boost::shared_ptr<Kind>();
}

// Decides whether create() may make a new task of this type. Null settings fail for the three
// types named here and pass for the rest.
bool settingsFit(InstagramActionType type, const boost::shared_ptr<ActionTaskSettings>& settings)
{
    switch (type)
    {
    case InstagramActionType::Comment:
        return static_cast<bool>(asKind<ActionTaskCommentSettings>(settings));
    case InstagramActionType::InteractByLike:
        return static_cast<bool>(asKind<ActionTaskInteractUserSettings>(settings));
    case InstagramActionType::InteractByComment:
    {
        const auto interact = asKind<ActionTaskInteractUserSettings>(settings);
        // Two levels must fit: the interaction settings themselves and the comment settings nested
        // in them.
        return interact && asKind<ActionTaskCommentSettings>(interact->commentSettings());
    }
    default:
        return true;
    }
}

// States in passing at the last run come back settled.
TaskState::Value restoredState(int stored)
{
    // A passing state belongs to work that ended with the process. For example, a row stored as
    // InProgress returns as WaitingForStart, the one state from which start() goes on, and one
    // stored as InPausingProcess returns as Paused, which resume() accepts. Other values pass
    // through unchanged.
    switch (stored)
    {
    case TaskState::InProgress:
    case TaskState::Wait:
        return TaskState::WaitingForStart;
    case TaskState::InDeletingProcess:
        return TaskState::DELETED;
    case TaskState::InPausingProcess:
        return TaskState::Paused;
    case TaskState::InPuttingInLineProcess:
        return TaskState::InLine;
    default:
        return static_cast<TaskState::Value>(stored);
    }
}

std::int64_t seconds(std::chrono::system_clock::time_point at)
{
    // The cast drops the fraction: 1.9 seconds after the epoch gives 1.
    return std::chrono::duration_cast<std::chrono::seconds>(at.time_since_epoch()).count();
}

// Tells doOnPerformAction() when an action is over, so that it is counted and its marks are
// released. Other statuses are only reported.
bool isFinalResult(ActionResultStatus status)
{
    return status == ActionResultDone || status == ActionResultNotDone ||
           status == ActionResultFailedAfterRetries || status == ActionResultCancelled;
}

// The log's name of a state: the two line states have none.
std::string stateText(TaskState::Value value)
{
    if (value == TaskState::InLine || value == TaskState::InPuttingInLineProcess)
        return "unexpected state";
    return toString(value);
}

} // namespace

// --- making -------------------------------------------------------------------------------------

ActionsTaskImpl::ActionsTaskImpl(const boost::shared_ptr<ActionServices>& core,
                                 const boost::shared_ptr<Account>& account, InstagramActionType type,
                                 const boost::shared_ptr<ActionTaskSettings>& settings,
                                 const TaskState& state, std::int64_t timestamp, const Options& options)
    : core_(core), account_(account), type_(type), settings_(settings), state_(state), timestamp_(timestamp),
      options_(options)
{
}

ActionsTaskImpl::~ActionsTaskImpl() = default;

// Runs after construction, as a second step of create(). Without services neither queue is set;
// without a manager only the account queue is, and taskQueue_ stays null, which the commands and
// add() test for.
void ActionsTaskImpl::setUpQueues(const boost::shared_ptr<ActionServices>& core,
                                  const boost::shared_ptr<ActionsTasksManager>& manager)
{
    if (!core)
        return;
    accountQueue_ = core->actionsQueueAccountPtr(account_);
    if (manager)
        taskQueue_ = ActionsQueueTaskManager::create(core, accountQueue_, manager, state_, type_,
                                                     static_cast<long>(timestamp_));
}

// Makes a new task in WaitingForStart. Settings are checked before anything is built, so a bad
// combination throws without leaving a queue registered with the manager.
boost::shared_ptr<ActionsTaskImpl>
ActionsTaskImpl::create(const boost::shared_ptr<ActionServices>& core,
                        const boost::shared_ptr<Account>& account, InstagramActionType type,
                        const boost::shared_ptr<ActionTaskSettings>& settings,
                        const boost::shared_ptr<ActionsTasksManager>& manager, const Options& options)
{
    if (!settingsFit(type, settings))
        BOOST_THROW_EXCEPTION(std::runtime_error("Invalid settings"));
    // A clock given in the options replaces the system clock, which makes the timestamp
    // controllable by the caller.
    const std::chrono::system_clock::time_point now =
        options.clock ? options.clock() : std::chrono::system_clock::now();
    const boost::shared_ptr<ActionsTaskImpl> task = velquor::details::makeShared<ActionsTaskImpl>(
        core, account, type, settings, TaskState(TaskState::WaitingForStart), seconds(now), options);
    task->setUpQueues(core, manager);
    return task;
}

boost::shared_ptr<ActionsTaskImpl>
ActionsTaskImpl::create(const boost::shared_ptr<ActionServices>& core,
                        const boost::shared_ptr<Account>& account, InstagramActionType type,
                        const boost::shared_ptr<ActionTaskSettings>& settings)
{
    // With no manager the task gets no task queue: start(), resume(), pause() and deleteTask()
    // return at once and add() ignores the action.
    return create(core, account, type, settings, boost::shared_ptr<ActionsTasksManager>());
}

// Rebuilds a task from its row. Unlike the creation of a new task it does not throw on unsuitable
// settings: settings that cannot be parsed stay null, and the task still comes back with its id,
// state and timestamp.
boost::shared_ptr<ActionsTaskImpl>
ActionsTaskImpl::create(const boost::shared_ptr<ActionServices>& core,
                        const boost::shared_ptr<Account>& account, const DatabaseActionTaskEntry& row,
                        const boost::shared_ptr<ActionsTasksManager>& manager, const Options& options)
{
    boost::shared_ptr<ActionTaskSettings> settings;
    try
    {
        settings = ActionTaskSettings::create(row.settings);
    }
    catch (const std::exception&)
    {
        // Reported by the loading at each stored action.
    }
    const TaskState::Value state = restoredState(row.state);
    const boost::shared_ptr<ActionsTaskImpl> task = velquor::details::makeShared<ActionsTaskImpl>(
        core, account, static_cast<InstagramActionType>(row.type), settings, TaskState(state), row.timestamp,
        options);
    task->databaseId(row.id);
    try
    {
        task->applyAttributes(row.attributes);
    }
    catch (const std::exception&)
    {
        // Unreadable attributes are dropped rather than the whole task.
    }
    // Counters are taken from the row only for a finished task. For other states they start at
    // zero, because add() counts each action by its status. With both, a row of 10 actions, 4 of
    // them completed, would show 20 and 8 after its actions were added again.
    if (state == TaskState::FINISHED)
    {
        task->totalActionsCount_ = row.totalActionsCount.value_or(0);
        task->completedActionsCount_ = row.completedActionsCount.value_or(0);
        task->failedActionsCount_ = row.failedActionsCount.value_or(0);
        task->skippedActionsCount_ = row.skippedActionsCount.value_or(0);
    }
    task->setUpQueues(core, manager);
    return task;
}

boost::shared_ptr<ActionsTaskImpl> ActionsTaskImpl::create(const boost::shared_ptr<ActionServices>& core,
                                                           const boost::shared_ptr<Account>& account,
                                                           const DatabaseActionTaskEntry& row)
{
    return create(core, account, row, boost::shared_ptr<ActionsTasksManager>());
}

// --- reading ------------------------------------------------------------------------------------

boost::shared_ptr<Account> ActionsTaskImpl::account() const
{
    return account_;
}

// Takes the mutex, as the counter getters below do. Code that already holds it has to read state_
// directly or it would deadlock.
TaskState ActionsTaskImpl::state() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return state_;
}

int ActionsTaskImpl::totalActionsCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return totalActionsCount_;
}

int ActionsTaskImpl::completedActionsCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return completedActionsCount_;
}

int ActionsTaskImpl::failedActionsCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return failedActionsCount_;
}

int ActionsTaskImpl::skippedActionsCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return skippedActionsCount_;
}

int ActionsTaskImpl::cancelledActionsCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return cancelledActionsCount_;
}

InstagramActionType ActionsTaskImpl::type() const
{
    return type_;
}

long ActionsTaskImpl::timestamp() const
{
    return static_cast<long>(timestamp_);
}

std::vector<boost::shared_ptr<InstagramAction>> ActionsTaskImpl::actions() const
{
    // Returns a copy of the list, so the caller can iterate while add() appends or a deletion
    // empties it. The actions themselves are shared.
    std::lock_guard<std::mutex> lock(mutex_);
    return actions_;
}

const boost::shared_ptr<ActionTaskSettings>& ActionsTaskImpl::settings() const
{
    return settings_;
}

std::string ActionsTaskImpl::attribute(const std::string& name) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return getAttribute(name);
}

void ActionsTaskImpl::attribute(const std::string& name, const std::string& value)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Setting the value an attribute already has ends here and costs no database write. The
        // lock covers both the comparison and the change, and is released before the write is
        // posted, since the posted function takes it again.
        if (getAttribute(name) == value)
            return;
        setAttribute(name, value);
    }
    // Written on the engine main thread like the task's other writes: the
    // caller's thread may meet the engine's end, which closes the database.
    const boost::shared_ptr<ActionsTaskImpl> self = shared_from_this();
    post(
        [self]
        {
            std::lock_guard<std::mutex> lock(self->mutex_);
            self->writeToDb();
        });
}

// Used while a stored task is rebuilt. It changes memory only and writes no row, unlike
// attribute().
void ActionsTaskImpl::applyAttributes(const std::string& text)
{
    std::lock_guard<std::mutex> lock(mutex_);
    deserializeAttributes(text);
}

// --- the row ------------------------------------------------------------------------------------

DatabaseActionTaskEntry ActionsTaskImpl::toDatabaseEntry() const
{
    // Reads guarded fields without locking, so the caller must hold mutex_. That way the state and
    // the counters in one row belong to the same moment.
    DatabaseActionTaskEntry row;
    row.id = databaseId();
    row.type = static_cast<int>(type_);
    row.state = static_cast<int>(state_.value);
    row.accountId = account_ ? account_->identifier() : boost::none;
    row.totalActionsCount = totalActionsCount_;
    row.completedActionsCount = completedActionsCount_;
    row.failedActionsCount = failedActionsCount_;
    row.skippedActionsCount = skippedActionsCount_;
    // A task without settings is stored with an empty JSON object rather than an empty string.
    row.settings = settings_ ? settings_->serialize() : std::string("{}");
    row.timestamp = timestamp_;
    row.attributes = serializeAttributes();
    return row;
}

// Must be called with mutex_ held, because toDatabaseEntry() relies on it. A failed write is
// logged and not passed on, so the caller's state change and its signal still go ahead.
void ActionsTaskImpl::writeToDb()
{
    const boost::shared_ptr<ActionServices> core = core_.lock();
    if (!core)
        return;
    try
    {
        // Set only when it changes: other threads read the id of a stored
        // task without the engine's lock.
        const boost::uuids::uuid id = core->database().updateActionTask(toDatabaseEntry(), false);
        if (databaseId() != id)
            databaseId(id);
    }
    catch (...)
    {
        log(LogLevel::Fatal,
            boost::format("writeToDb: exception: %1%") % velquor::details::currentExceptionText());
    }
}

// --- commands -----------------------------------------------------------------------------------

std::string ActionsTaskImpl::countsText() const
{
    return (boost::format("Actions counts: total = %1%, completed = %2%, failed = %3%, skipped = %4%") %
            totalActionsCount_ % completedActionsCount_ % failedActionsCount_ % skippedActionsCount_)
        .str();
}

void ActionsTaskImpl::start()
{
    std::lock_guard<std::mutex> lock(mutex_);
    startOrResume(false);
}

void ActionsTaskImpl::resume()
{
    std::lock_guard<std::mutex> lock(mutex_);
    startOrResume(true);
}

// Shared body of start() and resume(), called with mutex_ held. It only passes a request to the
// task queue: state_ is not touched here and changes when the queue reports back through
// doOnTaskStateChanged().
void ActionsTaskImpl::startOrResume(bool resuming)
{
    if (!taskQueue_)
        return;
    const TaskState::Value value = state_.value;
    // Resuming is accepted while the task is paused or still pausing, and also while it is in line
    // or being put there. From any other state, such as InProgress or FINISHED, it is ignored.
    if (resuming && value != TaskState::Paused && value != TaskState::InPausingProcess &&
        value != TaskState::InLine && value != TaskState::InPuttingInLineProcess)
        return;
    if (!core_.lock())
        return;
    // An account that is not authorized yet postpones the command instead of refusing it.
    if (!account_ || !account_->authorized())
    {
        retryLater(resuming);
        return;
    }
    if (!resuming && value != TaskState::WaitingForStart)
        return;
    // Has to come before the queue is told to run, or the first state change could pass unheard.
    subscribe();
    log(LogLevel::Info, boost::format("%1% %2% with task queue %3% and account queue %4%. %5%") %
                            (resuming ? "resume" : "start") % uuidToStringEx(databaseId()) %
                            taskQueue_->internalId() % static_cast<const void*>(accountQueue_.get()) %
                            countsText());
    if (resuming)
        taskQueue_->resume();
    else
        taskQueue_->start();
}

// Schedules the same command again after options_.retryPause. The retry enters through the public
// start() or resume(), which take the mutex anew and repeat every check, so a task that was
// deleted or an account that is still unauthorized is noticed then.
void ActionsTaskImpl::retryLater(bool resuming)
{
    const boost::shared_ptr<ActionServices> core = core_.lock();
    if (!core)
        return;
    const boost::shared_ptr<ActionsTaskImpl> self = shared_from_this();
    try
    {
        // The pending retry keeps the task, not the engine: a disposed
        // engine drops it with its timers.
        core->executor().runAsyncTimeoutWeak(options_.retryPause,
                                             [self, resuming]
                                             {
                                                 if (resuming)
                                                     self->resume();
                                                 else
                                                     self->start();
                                             });
    }
    catch (const std::exception&)
    {
        // The engine is going: nothing is retried.
    }
}

void ActionsTaskImpl::pause()
{
    std::lock_guard<std::mutex> lock(mutex_);
    const TaskState::Value value = state_.value;
    // Only a task that runs, waits, or is in line or being put there can be paused. A task already
    // in InPausingProcess is left alone, so a second call does not reach the queue.
    if (!taskQueue_ || (value != TaskState::InProgress && value != TaskState::Wait &&
                        value != TaskState::InLine && value != TaskState::InPuttingInLineProcess))
        return;
    log(LogLevel::Info, boost::format("pause %1% with task queue %2% and account queue %3%. %4%") %
                            uuidToStringEx(databaseId()) % taskQueue_->internalId() %
                            static_cast<const void*>(accountQueue_.get()) % countsText());
    taskQueue_->pause();
}

// Asks the queue to stop; the task becomes DELETED only when the queue reports that state. Until
// then its actions stay in memory.
void ActionsTaskImpl::deleteTask()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Repeated calls are harmless to the queue: once deletion is under way or done, nothing more
    // is sent.
    if (!taskQueue_ || state_.value == TaskState::InDeletingProcess || state_.value == TaskState::DELETED)
        return;
    // A task may be deleted without ever having been started, so the subscription may not exist
    // yet. Without it the change to DELETED would never reach the row or the listeners.
    subscribe();
    log(LogLevel::Info, boost::format("delete %1% with task queue %2% and account queue %3%") %
                            uuidToStringEx(databaseId()) % taskQueue_->internalId() %
                            static_cast<const void*>(accountQueue_.get()));
    taskQueue_->stop();
}

// Called with mutex_ held, which guards the flag. The flag keeps start(), resume() and
// deleteTask() from registering twice, as each of them calls this.
void ActionsTaskImpl::subscribe()
{
    if (subscribedToTaskQueue_)
        return;
    subscribedToTaskQueue_ = true;
    // The task owns the queue and the queue keeps this lambda, so a strong pointer would keep both
    // alive in a cycle.
    const boost::weak_ptr<ActionsTaskImpl> weak = shared_from_this();
    taskQueue_->subscribeOnTaskStateChanged(
        [weak](const TaskState& state)
        {
            if (const boost::shared_ptr<ActionsTaskImpl> self = weak.lock())
                self->doOnTaskStateChanged(state);
        });
}

// --- actions ------------------------------------------------------------------------------------

void ActionsTaskImpl::add(const boost::shared_ptr<InstagramAction>& action, bool writeToDb)
{
    if (!action)
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!taskQueue_)
    {
        // Nothing would ever run it: counting or storing it would report
        // work that never happens.
        log(LogLevel::Warning, "add: the task has no task queue, the action is ignored");
        return;
    }
    // Set before the action is written, so that its row carries the id of this task.
    action->actionTaskId(databaseId());
    if (writeToDb)
    {
        try
        {
            action->writeToDb();
        }
        catch (...)
        {
            log(LogLevel::Fatal, boost::format("add: write action to database exception: %1%") %
                                     velquor::details::currentExceptionText());
        }
    }
    // The check may settle the action at once, so the status is read again below. For example, a
    // pending action that comes back as skipped raises the total and the skipped count by one each
    // and never reaches the queue.
    if (action->status() == InstagramActionPending)
        action->check();
    ++totalActionsCount_;
    actions_.push_back(action);
    const InstagramActionStatus status = action->status();
    // A pending status falls into the default branch and changes no counter; such an action is
    // counted when its final result arrives.
    updateActionsCounts(status, false);
    if (status != InstagramActionPending)
        return;
    // Marks must be in place before the action is queued, because doOnPerformAction() looks them
    // up to release them. The raw pointer serves only as a key and is not followed.
    marks_[action.get()] =
        ActionInProgressHelperInternal::onStartAction(action->user(), action->photo(), action->type());
    // The queue's callback does not keep the task: the task holds the queue,
    // so a strong reference here would keep both alive for good once the
    // task is let go with actions still queued (at the engine's end).
    const boost::weak_ptr<ActionsTaskImpl> weak = shared_from_this();
    taskQueue_->add(action,
                    [weak](const boost::shared_ptr<InstagramAction>& performed, const ActionResult& result)
                    {
                        if (const boost::shared_ptr<ActionsTaskImpl> self = weak.lock())
                            self->doOnPerformAction(performed, result);
                    });
}

// Adds one to the counter that matches the status and ignores any other status. Called with mutex_
// held, from add() without a log line and from doOnPerformAction() with one.
void ActionsTaskImpl::updateActionsCounts(int status, bool log)
{
    switch (status)
    {
    case InstagramActionCompleted:
        ++completedActionsCount_;
        break;
    case InstagramActionFailed:
        ++failedActionsCount_;
        break;
    case InstagramActionSkipped:
        ++skippedActionsCount_;
        break;
    case InstagramActionCancelled:
        ++cancelledActionsCount_;
        break;
    default:
        return;
    }
    // The parameter hides the method of the same name, hence the explicit this.
    if (log && status != InstagramActionCancelled)
        this->log(LogLevel::Trace,
                  boost::format("updateActionsCounts for %1%: completed = %2%, failed = %3%, skipped = %4%, "
                                "cancelled = %5%") %
                      uuidToStringEx(databaseId()) % completedActionsCount_ % failedActionsCount_ %
                      skippedActionsCount_ % cancelledActionsCount_);
}

// Callback of the queue for each action, called without mutex_ held, since it locks for itself.
// Prepared results are gathered into a batch; final ones move the counters and release marks;
// every result that is not a prepared one is sent on singly at the end.
void ActionsTaskImpl::doOnPerformAction(const boost::shared_ptr<InstagramAction>& action,
                                        const ActionResult& result)
{
    if (result.status == ActionResultPrepared)
    {
        std::vector<ActionResult> batch;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            interimResults_.push_back(result);
            // Counts the actions still expected to report. With a total of 5, of which 1 is
            // completed and 1 failed, 3 are open, so the first two prepared results are held back
            // and the third sends all three together.
            const int open =
                totalActionsCount_ - completedActionsCount_ - failedActionsCount_ - skippedActionsCount_;
            // Swapping empties the store in the same step, so the next batch starts from nothing
            // and no result is sent twice.
            if (static_cast<int>(interimResults_.size()) == open)
                batch.swap(interimResults_);
        }
        if (!batch.empty())
            emitResults(batch);
        return;
    }
    if (isFinalResult(result.status))
    {
        // Lives outside the locked block, so what the marks hold is destroyed after the mutex is
        // released. It stays empty when the action had no entry in marks_.
        ActionInProgressMarks released;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (action)
            {
                // The action's own status picks the counter, not the status of the result.
                updateActionsCounts(action->status(), true);
                const auto found = marks_.find(action.get());
                if (found != marks_.end())
                {
                    released = std::move(found->second);
                    marks_.erase(found);
                }
            }
            // Only posted here. The counters signal carries no numbers, so a listener that calls
            // the getters sees the values current at that time.
            emitCounters();
            ActionInProgressHelperInternal::onFinishAction(released);
        }
    }
    emitResults(std::vector<ActionResult>{result});
}

// --- actions from search results ---------------------------------------------------------------

void ActionsTaskImpl::add(const boost::shared_ptr<SearchResult>& result)
{
    const boost::shared_ptr<ActionServices> core = core_.lock();
    if (!core || !result)
        return;
    // makeAction() returns null when the result offers no usable target or the user was added
    // before, and the other overload drops a null action without counting it.
    add(makeAction(core, result), true);
}

void ActionsTaskImpl::add(const boost::shared_ptr<User>& user)
{
    // Calling through the base makes overload lookup use the members of ActionsTask instead of
    // those of this class.
    ActionsTask& self = *this;
    self.add(SearchResult::create(user));
}

void ActionsTaskImpl::add(const boost::shared_ptr<Photo>& photo)
{
    ActionsTask& self = *this;
    self.add(SearchResult::create(photo));
}

// Records the user name and tells whether it is new to this task. Insertion and test are one step
// under the lock, so of two threads adding the same name only one gets true. Names are compared
// exactly, and actions passed directly to add() are not recorded here.
bool ActionsTaskImpl::firstTimeFor(const boost::shared_ptr<ActionServices>& core, const std::string& userName,
                                   const char* operation)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (addedUserNames_.insert(userName).second)
            return true;
    }
    core->log()->write(LogLevel::Warning, kCategory,
                       boost::format("%1%: user %2% already added to action task") % operation % userName);
    return false;
}

// Chooses the target from the search result according to the task's type. It runs without mutex_
// held, because firstTimeFor() locks it.
boost::shared_ptr<InstagramAction> ActionsTaskImpl::makeAction(const boost::shared_ptr<ActionServices>& core,
                                                               const boost::shared_ptr<SearchResult>& result)
{
    const boost::shared_ptr<User> user = result->user();
    const boost::shared_ptr<Photo> photo = result->photo();
    const ActionFactory& factory = ActionFactory::get();
    switch (type_)
    {
    case InstagramActionType::Follow:
    case InstagramActionType::Unfollow:
    {
        const bool follow = type_ == InstagramActionType::Follow;
        // The user of the result comes first, then the owner of the photo. Only a target with a
        // user name can be checked for repeats, so one without it falls through to the photo.
        const boost::shared_ptr<User> target = user    ? user
                                               : photo ? photo->user()
                                                       : boost::shared_ptr<User>();
        if (target && !target->userName().empty())
        {
            if (!firstTimeFor(core, target->userName(),
                              follow ? "createFollowAction" : "createUnfollowAction"))
                return boost::shared_ptr<InstagramAction>();
            RelationshipActionType action = RelationshipActionUnfollow;
            if (follow)
            {
                // Settings of another kind make follows, as no settings do.
                const auto relationship = asKind<ActionTaskRelationshipSettings>(settings_);
                // The settings may name a relationship action other than a plain follow, and a
                // Follow task then performs that one.
                action = relationship ? relationship->actionType() : RelationshipActionFollow;
            }
            return ActionFollow::create(core, account_, target, action);
        }
        // Reached when no user name is known. With a photo the action is built from it, with no
        // check for repeats; with neither there is nothing to act on.
        if (!photo)
            return boost::shared_ptr<InstagramAction>();
        return ActionFollow::create(core, account_, photo,
                                    follow ? RelationshipActionFollow : RelationshipActionUnfollow);
    }
    // These types act on a photo, so a user in the result is not used.
    case InstagramActionType::Like:
    case InstagramActionType::Unlike:
    case InstagramActionType::Comment:
        return factory.make(type_, core, account_, ActionTarget{nullptr, photo, nullptr}, settings_);
    // Takes the comment along with the photo, as both come from the same result.
    case InstagramActionType::RemoveComment:
        return factory.make(type_, core, account_, ActionTarget{nullptr, photo, result->comment()},
                            settings_);
    case InstagramActionType::InteractByLike:
    case InstagramActionType::InteractByComment:
    {
        // Exactly one target is filled in: the given user, else the photo's owner if that owner
        // has a name, else the photo itself. A result with neither user nor photo gives no action.
        ActionTarget target;
        if (user)
            target.user = user;
        else if (!photo)
            return boost::shared_ptr<InstagramAction>();
        else if (const boost::shared_ptr<User> owner = photo->user(); owner && !owner->userName().empty())
            target.user = owner;
        else
            target.photo = photo;
        return factory.make(type_, core, account_, target, settings_);
    }
    case InstagramActionType::ClassificateUser:
        // A named user is classified once per task. A user without a name is passed over in favour
        // of the photo, which is not checked for repeats.
        if (user && !user->userName().empty())
        {
            if (!firstTimeFor(core, user->userName(), "createClassificateAction"))
                return boost::shared_ptr<InstagramAction>();
            return factory.make(type_, core, account_, ActionTarget{user, nullptr, nullptr}, settings_);
        }
        if (!photo)
            return boost::shared_ptr<InstagramAction>();
        return factory.make(type_, core, account_, ActionTarget{nullptr, photo, nullptr}, settings_);
    case InstagramActionType::Null:
        return boost::shared_ptr<InstagramAction>();
    default:
        core->log()->write(LogLevel::Error, kCategory,
                           "add: Invalid action type: " + std::to_string(static_cast<int>(type_)));
        return boost::shared_ptr<InstagramAction>();
    }
}

// --- states and signals -------------------------------------------------------------------------

void ActionsTaskImpl::doOnTaskStateChanged(const TaskState& state)
{
    // The lock stays held to the end, as the row is built from guarded fields. The listeners do
    // not run under it, because emitState() only posts.
    std::lock_guard<std::mutex> lock(mutex_);
    // A repeated report of the current state causes no log line, write or signal.
    if (state.value == state_.value)
        return;
    if (state.value == TaskState::FINISHED || state.value == TaskState::DELETED)
        log(LogLevel::Info,
            boost::format("task %1% %2%. Actions counts: total = %3%, completed = %4%, failed = "
                          "%5%, skipped = %6%, cancelled = %7%") %
                uuidToStringEx(databaseId()) % stateText(state.value) % totalActionsCount_ %
                completedActionsCount_ % failedActionsCount_ % skippedActionsCount_ % cancelledActionsCount_);
    else
        log(LogLevel::Info,
            boost::format("doOnTaskStateChanged (databaseId = %1%): old state = %2%, new state = %3%") %
                uuidToStringEx(databaseId()) % stateText(state_.value) % stateText(state.value));
    // Assigned after the logging, which still needs the old state, and before the write, which
    // stores the new one.
    state_ = state;
    // Swapping with a temporary frees the list's memory as well as its references. The counters
    // stay, so a deleted task still reports its totals.
    if (state.value == TaskState::DELETED)
        std::vector<boost::shared_ptr<InstagramAction>>().swap(actions_);
    writeToDb();
    emitState(state);
}

template <class Emit> void ActionsTaskImpl::post(Emit&& emit)
{
    // Never on the caller's thread: the signals run on the engine main
    // thread, outside every lock of the task, and not once it is going.
    const boost::shared_ptr<ActionServices> core = core_.lock();
    if (!core)
        return;
    core->executor().runAsync(std::forward<Emit>(emit));
}

void ActionsTaskImpl::emitState(const TaskState& state)
{
    const boost::shared_ptr<ActionsTaskImpl> self = shared_from_this();
    // Captures a copy of the state, so the listener gets the one that caused this signal even if
    // the task has moved on. The strong pointer keeps the task alive until the signal has run.
    post([self, state] { self->stateSignal(state); });
}

void ActionsTaskImpl::emitCounters()
{
    const boost::shared_ptr<ActionsTaskImpl> self = shared_from_this();
    post([self] { self->countersSignal(); });
}

void ActionsTaskImpl::emitResults(const std::vector<ActionResult>& results)
{
    const boost::shared_ptr<ActionsTaskImpl> self = shared_from_this();
    post([self, results] { self->resultsSignal(results); });
}

// --- log ----------------------------------------------------------------------------------------

void ActionsTaskImpl::log(LogLevel level, const std::string& text) const
{
    // Takes no lock of the task, so it can be called with mutex_ held. Messages are dropped once
    // the services are gone.
    if (const boost::shared_ptr<ActionServices> core = core_.lock())
        core->log()->write(level, kCategory, text);
}

void ActionsTaskImpl::log(LogLevel level, const boost::format& text) const
{
    if (const boost::shared_ptr<ActionServices> core = core_.lock())
        core->log()->write(level, kCategory, text);
}

} // namespace instagramcommunity
} // namespace velquor
