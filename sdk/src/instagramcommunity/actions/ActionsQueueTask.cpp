/*
 * Feeds the actions of one task to an account queue and publishes the task's state to subscribers.
 * Public calls record a command and post a step; runImpl carries the command out, and runStep
 * takes the next action, checks it against daily caps, authorization and rate limits, then hands
 * it over or puts it back and waits. onCompleteAction records what a result says about limits,
 * requeues the action where needed and posts the next step. queueState_ tells where the task is,
 * command_ where it has been asked to go, and mutex_ guards both along with the queue and the
 * progress flags.
 */
#include <velquor/instagramcommunity/actions/ActionsQueueTask.h>

#include <cstdint>
#include <ctime>
#include <utility>
#include <vector>

#include <boost/exception/diagnostic_information.hpp>
#include <boost/format.hpp>

#include <velquor/AsyncContext.h>
#include <velquor/Log.h>
#include <velquor/Utils.h>
#include <velquor/instagramcommunity/accounts/AccountContext.h>
#include <velquor/instagramcommunity/accounts/ActionStatus.h>
#include <velquor/instagramcommunity/actions/InstagramAction.h>
#include <velquor/instagramcommunity/common/Account.h>
#include <velquor/instagramcommunity/common/ActionServices.h>
#include <velquor/instagramcommunity/common/CoreSettings.h>
#include <velquor/instagramcommunity/common/EngineUtils.h>
#include <velquor/instagramcommunity/common/ErrorCategories.h>
#include <velquor/instagramcommunity/common/Restrictions.h>
#include <velquor/instagramcommunity/events/LabeledTimingEvents.h>

#include "../../details/MakeSharedHelper.h"
#include "actions/details/QueueSupport.h"
#include "actions/details/QueueTimer.h"

namespace velquor
{
namespace instagramcommunity
{

namespace
{

// 300,000,000,000 ns is 300 seconds, or five minutes. It stands in for the configured wait when
// there is no engine to ask for settings.
const std::chrono::nanoseconds kModerateWaitWithoutEngine(300000000000LL);

// An action may have no account; the log then shows an empty name instead of the call going
// through a null pointer.
std::string accountName(const boost::shared_ptr<InstagramAction>& action)
{
    return action->account() ? action->account()->userName() : std::string();
}

} // namespace

boost::shared_ptr<ActionsQueueTask>
ActionsQueueTask::create(const boost::shared_ptr<ActionServices>& core,
                         const boost::shared_ptr<ActionsQueueAccount>& accountQueue, const TaskState& state)
{
    return velquor::details::makeShared<ActionsQueueTask>(core, accountQueue, state);
}

// Takes its starting point from a given task state. An in-process state maps to the settled one,
// because a new queue has no step under way that would finish the change. A queue that begins as
// Paused or WaitingInLine ignores start, which accepts NotStarted alone, and goes on through
// resume.
ActionsQueueTask::ActionsQueueTask(const boost::shared_ptr<ActionServices>& core,
                                   const boost::shared_ptr<ActionsQueueAccount>& accountQueue,
                                   const TaskState& state)
    : core_(core), accountQueue_(accountQueue), moderateTimer_(std::make_unique<details::QueueTimer>())
{
    switch (state.value)
    {
    case TaskState::Paused:
    case TaskState::InPausingProcess:
        queueState_ = Paused;
        break;
    case TaskState::InLine:
    case TaskState::InPuttingInLineProcess:
        queueState_ = WaitingInLine;
        break;
    default:
        queueState_ = NotStarted;
    }
}

ActionsQueueTask::~ActionsQueueTask() = default;

// The object's address serves as the id in log lines. It tells queues apart only while they live,
// since a later queue may get the same address.
void* ActionsQueueTask::internalId() const
{
    return const_cast<ActionsQueueTask*>(this);
}

void ActionsQueueTask::log(LogLevel level, const std::string& text) const
{
    if (const boost::shared_ptr<ActionServices> core = core_.lock())
        core->log()->write(level, "ActionsQueueTask", text);
}

void ActionsQueueTask::log(LogLevel level, const boost::format& text) const
{
    if (const boost::shared_ptr<ActionServices> core = core_.lock())
        core->log()->write(level, "ActionsQueueTask", text);
}

// Callbacks are called from tasks that changeState posts, not from inside the command that caused
// the change. Dropping the returned connection does not unsubscribe; the caller has to disconnect
// it.
boost::signals2::connection
ActionsQueueTask::subscribeOnTaskStateChanged(const boost::function<void(const TaskState&)>& callback)
{
    return stateChanged_.connect(callback);
}

// --- commands ---------------------------------------------------------------------------

void ActionsQueueTask::add(const boost::shared_ptr<InstagramAction>& action, const Callback& callback)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (queueState_ == Stopped || command_ == Stop)
        return;
    // Only stores the entry and posts no step, so actions added before start wait for it.
    queue_.push_back(ActionElement{action, callback});
}

void ActionsQueueTask::start()
{
    if (core_.expired())
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    // Accepted only while no command has been given yet; once the task has left NotStarted, resume
    // is the way to continue it.
    if (!(queueState_ == NotStarted && command_ == None))
        return;
    log(LogLevel::Info, boost::format("start call (internalId = %1%)") % internalId());
    if (initialNotificationPending_)
        initialNotification();
    // changeState and run both just post work and lock nothing, so they can be called while mutex_
    // is held here.
    changeState(TaskState(TaskState::InProgress));
    command_ = Start;
    run();
}

// Asks for a pause and publishes InPausingProcess at once; Paused follows when a step has carried
// the command out. An action already handed to the account queue is not interrupted.
void ActionsQueueTask::pause()
{
    const boost::shared_ptr<ActionServices> core = core_.lock();
    if (!core)
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    const bool idle = (queueState_ == NotStarted || queueState_ == Running || queueState_ == WaitingInLine) &&
                      command_ == None;
    // Besides a settled queue, a paused one is accepted whose Start or PutInLine has been recorded
    // but not yet carried out; the new command replaces that one.
    const bool overriding = queueState_ == Paused && (command_ == Start || command_ == PutInLine);
    if (!idle && !overriding)
        return;
    log(LogLevel::Info, boost::format("pause call (internalId = %1%)") % internalId());
    if (initialNotificationPending_)
        initialNotification();
    changeState(TaskState(TaskState::InPausingProcess));
    command_ = Pause;
    // The queue may be waiting to retry a postponed action. The cancelled wait ends without
    // posting a step, so this method has to post one itself.
    moderateTimer_->cancel(core->executor());
    // With an action in flight no step is posted, because its report will post one, and that step
    // finds the pause. Posting here as well would carry the command out early and let the later
    // report start another action.
    if (!actionInProgress_)
        run();
}

void ActionsQueueTask::resume()
{
    if (core_.expired())
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    // The range test relies on the numeric order of the state constants, so a constant inserted
    // between these two would make its state resumable.
    const bool idle = queueState_ >= NotStarted && queueState_ <= WaitingInLine && command_ == None;
    const bool overriding = queueState_ == Paused && (command_ == Start || command_ == PutInLine);
    if (!idle && !overriding)
        return;
    log(LogLevel::Info, boost::format("resume call (internalId = %1%)") % internalId());
    changeState(TaskState(TaskState::InProgress));
    command_ = Start;
    // Unlike pause, this leaves moderateTimer_ running: a running task that waits to retry a
    // postponed action keeps that wait, and the timer brings the next step.
    run();
}

// Follows the pattern of pause, but leads to WaitingInLine: the retry wait is ended, and an action
// in flight is allowed to finish before the command is carried out.
void ActionsQueueTask::putInLine()
{
    const boost::shared_ptr<ActionServices> core = core_.lock();
    if (!core)
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    const bool idle =
        (queueState_ == NotStarted || queueState_ == Running || queueState_ == Paused) && command_ == None;
    const bool overriding = queueState_ == WaitingInLine && (command_ == Start || command_ == Pause);
    if (!idle && !overriding)
        return;
    log(LogLevel::Info, boost::format("putInLine call (internalId = %1%)") % internalId());
    if (initialNotificationPending_)
        initialNotification();
    changeState(TaskState(TaskState::InPuttingInLineProcess));
    command_ = PutInLine;
    moderateTimer_->cancel(core->executor());
    if (!actionInProgress_)
        run();
}

void ActionsQueueTask::stop()
{
    const boost::shared_ptr<ActionServices> core = core_.lock();
    if (!core)
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (queueState_ == Stopped || command_ == Stop)
        return;
    changeState(TaskState(TaskState::InDeletingProcess));
    // No command replaces Stop: the other methods require None or one of Start, Pause and
    // PutInLine here. processLastActionDone depends on this when it turns the command into the
    // final state.
    command_ = Stop;
    moderateTimer_->cancel(core->executor());
    // Posted even with an action in flight, since the actions still queued can be cancelled
    // without waiting for its report.
    run();
}

// Calls prepare on the queued actions before the task first moves. It reads queue_ without
// locking, so the caller must hold mutex_, as start, pause and putInLine do.
void ActionsQueueTask::initialNotification()
{
    for (const ActionElement& entry : queue_)
    {
        if (entry.action)
            entry.action->prepare(entry.callback);
    }
    // Cleared so that a later command does not prepare the same actions twice.
    initialNotificationPending_ = false;
}

// Turns the pending command into the state. This works only while each command constant has the
// same number as the state it leads to: Start as Running, Pause as Paused, PutInLine as
// WaitingInLine and Stop as Stopped. It locks mutex_, so the caller must not hold it.
void ActionsQueueTask::updateQueueState()
{
    std::lock_guard<std::mutex> lock(mutex_);
    queueState_ = command_;
    command_ = None;
}

// Posts the notification, so subscribers are not called under mutex_ and may use the queue's
// commands. An exception from a subscriber is logged and does not reach the step that made the
// change.
void ActionsQueueTask::changeState(const TaskState& state)
{
    const boost::shared_ptr<ActionServices> core = core_.lock();
    if (!core)
        return;
    const boost::shared_ptr<ActionsQueueTask> self = shared_from_this();
    core->executor().runAsync(
        [self, state]
        {
            try
            {
                self->stateChanged_(state);
            }
            catch (...)
            {
                self->log(LogLevel::Fatal, boost::format("changeState (internalId = %1%): exception: %2%") %
                                               self->internalId() %
                                               boost::current_exception_diagnostic_information());
            }
        });
}

// --- the steps --------------------------------------------------------------------------

void ActionsQueueTask::run()
{
    if (const boost::shared_ptr<ActionServices> core = core_.lock())
    {
        const boost::shared_ptr<ActionsQueueTask> self = shared_from_this();
        core->executor().runAsync([self] { self->runImpl(); });
    }
}

// Works on copies of the state and the command, because the handlers called below lock mutex_
// themselves. With no command pending, the step simply goes on to the next action.
void ActionsQueueTask::runImpl()
{
    int state = 0;
    int command = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        state = queueState_;
        command = command_;
    }
    if (state == Stopped || command == None)
    {
        runStep();
        return;
    }
    switch (command)
    {
    case Start:
        updateQueueState();
        // Tests the state from before the update. A resume on a running task must not start a
        // second chain: if it meets the run posted by a report, whichever comes first uses up the
        // command, the other finds None, and together they take one step.
        if (state != Running)
            runStep();
        break;
    case Pause:
        if (state == Paused)
            runStep();
        else
            processPauseCommand();
        break;
    case PutInLine:
        if (state == WaitingInLine)
            runStep();
        else
            processPutInLineCommand();
        break;
    case Stop:
        processStopCommand();
        break;
    default:
        runStep();
    }
}

// Removes the entry it returns, so the caller owns it from then on and must either send it or put
// it back.
boost::optional<ActionsQueueTask::ActionElement> ActionsQueueTask::nextValidActionElement()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return details::takeFirstValid(queue_);
}

// Takes one action and either sends it or postpones it. After sending, nothing more is posted
// here; the action's report posts the next step.
void ActionsQueueTask::runStep()
{
    if (core_.expired())
        return;
    try
    {
        const boost::optional<ActionElement> entry = nextValidActionElement();
        if (!entry)
        {
            log(LogLevel::Trace,
                boost::format("runStep (internalId = %1%): no valid actions") % internalId());
            // Nothing is posted after this, so the chain ends here.
            changeState(TaskState(TaskState::FINISHED));
            return;
        }
        TaskState::WaitReason reason = TaskState::UndefinedReason;
        // The checks stop at the first one that holds the action back, and that check sets the
        // reason. An action over its daily cap on an unauthorized account is therefore shown as
        // DailyLimitReached.
        if (postponeByGlobalRestrictions(entry->action, reason) ||
            postponeByNoAuthorized(entry->action, reason) || postponeByRateLimits(entry->action, reason))
        {
            postponeNextAction(*entry, reason);
            return;
        }
        changeState(TaskState(TaskState::InProgress));
        log(LogLevel::Trace, boost::format("runStep (internalId = %1%): Send action to main queue: \"%2%\"") %
                                 internalId() % entry->action->description());
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Set before the hand-over. If it were set afterwards, a quick report could clear it
            // first, and the flag would then stay true with nothing in flight.
            actionInProgress_ = true;
        }
        const boost::shared_ptr<ActionsQueueTask> self = shared_from_this();
        const Callback callback = entry->callback;
        accountQueue_->add(entry->action, [self, callback](const boost::shared_ptr<InstagramAction>& action,
                                                           const ActionResult& result)
                           { self->onCompleteAction(action, callback, result); });
    }
    catch (...)
    {
        log(LogLevel::Fatal, boost::format("runStep (internalId = %1%): exception: %2%") % internalId() %
                                 boost::current_exception_diagnostic_information());
        changeState(TaskState(TaskState::FatalError));
    }
}

void ActionsQueueTask::processPauseCommand()
{
    bool done = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        done = lastActionDone_;
    }
    updateQueueState();
    // The last action completed while the pause was pending. Another step, now with no command,
    // finds an empty queue and publishes FINISHED, so the task does not stay Paused with nothing
    // left to do.
    if (done)
        run();
    else
        changeState(TaskState(TaskState::Paused));
}

// Posts no further step, so the task rests in line until another command comes.
void ActionsQueueTask::processPutInLineCommand()
{
    updateQueueState();
    changeState(TaskState(TaskState::InLine));
}

// Reached from the stop step, from the end of the cancellation and from later reports, and decides
// each time how far the stop has got. The flags are copied first, because the branches lock mutex_
// again.
void ActionsQueueTask::processStopCommand()
{
    bool empty = false;
    bool inFlight = false;
    bool done = false;
    bool notStarted = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        empty = queue_.empty();
        inFlight = actionInProgress_;
        done = lastActionDone_;
        notStarted = !cancelling_ && !allCancelled_;
    }
    // The stop is complete when nothing is queued or in flight, or when the last action has
    // already been reported. Otherwise the first pass cancels the queued actions, and later passes
    // wait for the action in flight, whose report posts the next one.
    if ((empty && !inFlight) || done)
        processLastActionDone();
    else if (notStarted)
        processCancelAllActions();
    else
        log(LogLevel::Trace,
            boost::format("processStopCommand (internalId = %1%): waiting for the last action") %
                internalId());
}

void ActionsQueueTask::processLastActionDone()
{
    log(LogLevel::Info,
        boost::format("processLastActionDone (internalId = %1%): task queue stopped") % internalId());
    updateQueueState();
    changeState(TaskState(TaskState::DELETED));
}

void ActionsQueueTask::processCancelAllActions()
{
    log(LogLevel::Trace,
        boost::format("processCancelAllActions (internalId = %1%): actions cancellation process") %
            internalId());
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set before the first cancel call, so a report from the action in flight that arrives
        // meanwhile does not start a second cancellation.
        cancelling_ = true;
        allCancelled_ = false;
    }
    const boost::shared_ptr<ActionsQueueTask> self = shared_from_this();
    cancelAllActions(
        [self]
        {
            {
                std::lock_guard<std::mutex> lock(self->mutex_);
                self->cancelling_ = false;
                self->allCancelled_ = true;
            }
            self->log(LogLevel::Trace,
                      boost::format("processCancelAllActions (internalId = %1%): all actions cancelled") %
                          self->internalId());
            // Looks at the stop again: with nothing in flight the task becomes DELETED now,
            // otherwise after the last report.
            self->processStopCommand();
        });
}

// Empties the queue and calls done once, after the last entry has been dealt with. The counters
// are members, so two cancellations must not overlap; cancelling_ and allCancelled_ prevent that.
void ActionsQueueTask::cancelAllActions(const boost::function<void()>& done)
{
    std::deque<ActionElement> moved;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        moved.swap(queue_);
        cancelledCount_ = 0;
        // The total is fixed before any cancel call, so an action that reports at once is not
        // taken for the last. With three entries the count goes 1, 2, 3, and only the third equals
        // the total.
        pendingCancellations_ = static_cast<int>(moved.size());
    }
    if (moved.empty())
    {
        // Happens, for example, when the single action of a task is in flight: there is nothing to
        // cancel, and processStopCommand goes straight on to wait for it.
        done();
        return;
    }
    const boost::shared_ptr<ActionsQueueTask> self = shared_from_this();
    auto counted = [self, done]
    {
        bool last = false;
        {
            std::lock_guard<std::mutex> lock(self->mutex_);
            last = ++self->cancelledCount_ == self->pendingCancellations_;
        }
        // Called after the lock is released, because done locks mutex_ too.
        if (last)
            done();
    };
    for (const ActionElement& entry : moved)
    {
        if (!entry.action)
        {
            // An entry without an action gets no report, so it is counted here; otherwise the
            // total would not be reached and the stop would hang.
            counted();
            continue;
        }
        const Callback callback = entry.callback;
        entry.action->cancel(
            [self, callback, counted](const boost::shared_ptr<InstagramAction>& action,
                                      const ActionResult& result)
            {
                // The report is posted before the count goes up, so even the last action's report
                // is posted ahead of the DELETED notification.
                self->onCompleteAction(action, callback, result);
                counted();
            });
    }
}

// Cancels an action that came back from the account queue during a stop, after cancelAllActions
// had emptied the queue. The caller's callback has already had the first result and now gets the
// cancellation as a second report.
void ActionsQueueTask::cancelReturned(const ActionElement& entry)
{
    const boost::shared_ptr<ActionsQueueTask> self = shared_from_this();
    const Callback callback = entry.callback;
    entry.action->cancel(
        [self, callback](const boost::shared_ptr<InstagramAction>& action, const ActionResult& result)
        {
            self->onCompleteAction(
                action,
                [self, callback](const boost::shared_ptr<InstagramAction>& reported,
                                 const ActionResult& report)
                {
                    if (callback)
                        callback(reported, report);
                    // onCompleteAction posts no step for a cancelled action, so the wrapped
                    // callback does it; without it the stop would not get to DELETED.
                    self->run();
                },
                result);
        });
}

// --- admission --------------------------------------------------------------------------

bool ActionsQueueTask::postponeByGlobalRestrictions(const boost::shared_ptr<InstagramAction>& action,
                                                    TaskState::WaitReason& reason)
{
    try
    {
        const boost::shared_ptr<ActionServices> core = core_.lock();
        // Without an engine, an account or an account context there is nothing to count against,
        // and the action passes.
        const boost::shared_ptr<AccountContext> context = core && action->account()
                                                              ? core->accountContext(action->account()).lock()
                                                              : boost::shared_ptr<AccountContext>();
        if (!context)
            return false;
        const boost::shared_ptr<Restrictions> restrictions = core->restrictions();
        if (!restrictions)
            return false;
        const std::string label = action->typeId();
        const std::int64_t count = context->timingEvents()->count(label, Restrictions::day());
        const unsigned cap = restrictions->daylyByType(label);
        // Counts events of this type over the interval given by Restrictions::day(). The cap
        // itself still passes: with a cap of 100, a count of 100 goes through and 101 is held
        // back.
        if (static_cast<std::uint64_t>(count) <= static_cast<std::uint64_t>(cap))
            return false;
        log(LogLevel::Warning,
            boost::format("postponeByGlobalRestrictions (internalId = %1%): Daily limit reached: "
                          "username = %2%, action type = %3%, events count = %4%, limit = %5%") %
                internalId() % accountName(action) % label % count % cap);
        reason = TaskState::DailyLimitReached;
        return true;
    }
    catch (...)
    {
        log(LogLevel::Fatal,
            boost::format("postponeByGlobalRestrictions (internalId = %1%): exception: %2%") % internalId() %
                boost::current_exception_diagnostic_information());
        // A failed check does not hold the action back; it passes on to the next checks.
        return false;
    }
}

// Holds an action back only when its account has a context and is not authorized. The action is
// tried again after the moderate wait, so it goes out by itself once the account has logged in.
bool ActionsQueueTask::postponeByNoAuthorized(const boost::shared_ptr<InstagramAction>& action,
                                              TaskState::WaitReason& reason)
{
    const boost::shared_ptr<ActionServices> core = core_.lock();
    const boost::shared_ptr<Account> account = action->account();
    if (!core || !account || !core->accountContext(account).lock() || account->authorized())
        return false;
    reason = TaskState::WaitAuthorization;
    log(LogLevel::Warning,
        boost::format(
            "postponeByNoAuthorized (internalId = %1%): Account is not authorized: username = %2%") %
            internalId() % account->userName());
    return true;
}

// Chooses the test by the last status recorded for this action type. With no error the hard limits
// apply, a spam mark blocks for a fixed time, reaching the follow maximum postpones once, and the
// other errors bring the soft limits plus a wait that depends on the error count.
bool ActionsQueueTask::postponeByRateLimits(const boost::shared_ptr<InstagramAction>& action,
                                            TaskState::WaitReason& reason)
{
    try
    {
        const boost::shared_ptr<ActionServices> core = core_.lock();
        const boost::shared_ptr<Account> account = action->account();
        const boost::shared_ptr<AccountContext> context =
            core && account ? core->accountContext(account).lock() : boost::shared_ptr<AccountContext>();
        if (!context)
            return false;
        const boost::shared_ptr<const CoreSettings> settings = core->settings();
        const std::string label = action->typeId();
        const ActionStatus::StatusTime status = context->actionStatus().get(label);
        const std::int64_t now = details::queueNow();
        // The status keeps whole seconds while queueNow counts nanoseconds, so 5 s becomes
        // 5,000,000,000 before the two are subtracted.
        const std::int64_t stored = static_cast<std::int64_t>(status.time) * 1000000000LL;
        const std::chrono::nanoseconds elapsed(details::saturatingDifference(now, stored));
        const LabeledTimingEvents& events = *context->timingEvents();
        switch (status.status)
        {
        case ActionStatus::SpamError:
        {
            const std::chrono::nanoseconds block = settings->spamWaitDuration();
            // The mark itself stays when the block is over. The action is let through, and a done
            // or progress report then resets the status.
            if (elapsed >= block)
                return false;
            log(LogLevel::Warning,
                boost::format(
                    "postponeByRateLimits (this = %1%): Action marked as spam: username = %2%, action type = "
                    "%3%, last action time = %4%, already wating = %5%, have to wait = %6%") %
                    internalId() % accountName(action) % label %
                    formatDateTime(std::chrono::system_clock::from_time_t(status.time)) %
                    formatDuration(elapsed) % formatDuration(block));
            reason = TaskState::MarkAsSpam;
            return true;
        }
        case ActionStatus::MaxFollowsError:
            reason = TaskState::MaxFollowsReached;
            // Resetting the status makes this a single postponement: after the wait the same
            // action is judged by the hard limits and may be sent.
            context->actionStatus().set(label, ActionStatus::NoError);
            return true;
        case ActionStatus::NoError:
        {
            const RateLimits& hard = settings->hardRateLimits();
            const std::int64_t count = events.count(label, hard.getInterval(label));
            // The interval and the limit both belong to this action type. As with the daily cap,
            // the action is held back only when the count exceeds the limit.
            const int limit = hard.getRateLimits(label);
            if (count <= limit)
                return false;
            log(LogLevel::Warning,
                boost::format("postponeByRateLimits (internalId = %1%): Six hour limit reached: "
                              "username = %2%, action type = %3%, events count = %4%, limit = %5%") %
                    internalId() % accountName(action) % label % count % limit);
            reason = TaskState::SixHourLimitReached;
            return true;
        }
        default:
        {
            // Reached after refusals such as too many requests or a bad request. The soft limits
            // are tested first, so a type over its limit is held back even when enough time has
            // passed since the error.
            const RateLimits& soft = settings->softRateLimits();
            const std::int64_t count = events.count(label, soft.getInterval(label));
            const int limit = soft.getRateLimits(label);
            if (count > limit)
            {
                log(LogLevel::Warning,
                    boost::format(
                        "postponeByRateLimits (internalId = %1%): Hour limit reached: username = %2%, "
                        "action type = %3%, events count = %4%, limit = %5%") %
                        internalId() % accountName(action) % label % count % limit);
                reason = TaskState::OneHourLimitReached;
                return true;
            }
            // The multiplier comes from the recorded error count. If the moderate wait is 5
            // minutes and the multiplier is 3, the action is held for 15 minutes after the error.
            // postponeNextAction waits only 5 minutes at a time, so the check may repeat and fail
            // before the action passes.
            const std::chrono::nanoseconds wait =
                settings->moderateWaitDuration() * settings->getDurationMultiplier(status.count);
            if (elapsed >= wait)
                return false;
            log(LogLevel::Warning,
                boost::format(
                    "postponeByRateLimits (internalId = %1%): Instagram limit reached: username = %2%, "
                    "action type = %3%, last action time = %4%, already wating = %5%, have to wait = %6%") %
                    internalId() % accountName(action) % label %
                    formatDateTime(std::chrono::system_clock::from_time_t(status.time)) %
                    formatDuration(elapsed) % formatDuration(wait));
            reason = TaskState::InstagamError;
            return true;
        }
        }
    }
    catch (...)
    {
        log(LogLevel::Fatal, boost::format("postponeByRateLimits (internalId = %1%): exception: %2%") %
                                 internalId() % boost::current_exception_diagnostic_information());
        // As with the daily check, an exception lets the action through.
        return false;
    }
}

// The time between two attempts at a postponed action. Direct mode makes it zero, so the action is
// checked again without a pause.
std::chrono::nanoseconds ActionsQueueTask::getModerateWaitDuration() const
{
    const boost::shared_ptr<ActionServices> core = core_.lock();
    if (!core)
        return kModerateWaitWithoutEngine;
    if (core->directActionMode())
        return std::chrono::nanoseconds(0);
    return core->settings()->moderateWaitDuration();
}

// Puts the action back and plans another step. The same action is then taken first again, so those
// behind it wait as well, even if they are of a type that is not limited.
void ActionsQueueTask::postponeNextAction(const ActionElement& entry, TaskState::WaitReason reason)
{
    const boost::shared_ptr<ActionServices> core = core_.lock();
    if (!core)
        return;
    log(LogLevel::Info,
        boost::format("postponeNextAction (internalId = %1%): postpone action: description = (%2%); "
                      "postponeReason = %3%") %
            internalId() % entry.action->description() % toString(reason));
    changeState(TaskState(TaskState::Wait, reason));
    const std::chrono::nanoseconds wait = getModerateWaitDuration();
    const boost::shared_ptr<ActionsQueueTask> self = shared_from_this();
    // Held over both the push and the start of the wait, so a pause or stop from another thread
    // comes either before both or after both, and in the second case finds a wait that it can
    // cancel.
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_front(entry);
    log(LogLevel::Trace, boost::format("postponeNextAction (internalId = %1%): wait for %2%") % internalId() %
                             formatDuration(wait));
    moderateTimer_->wait(
        core->executor(), wait,
        [self](bool aborted)
        {
            if (aborted)
            {
                self->log(LogLevel::Warning,
                          boost::format("postponeNextAction (internalId = %1%): moderateTimer_ was "
                                        "canceled") %
                              self->internalId());
                // No step is posted here: the command that cancelled the wait sees to that, and a
                // second one would start another chain.
                return;
            }
            self->run();
        });
}

// --- reports ----------------------------------------------------------------------------

void ActionsQueueTask::onCompleteAction(const boost::shared_ptr<InstagramAction>& action,
                                        const Callback& callback, const ActionResult& result)
{
    const boost::shared_ptr<ActionServices> core = core_.lock();
    if (!core || !action)
        return;
    const boost::shared_ptr<ActionsQueueTask> self = shared_from_this();
    // Posted, so the caller may hold a lock and the action's own call is finished first. The queue
    // and the action stay alive through the captured pointers.
    core->executor().runAsync(
        [self, action, callback, result]
        {
            const boost::shared_ptr<ActionServices> engine = self->core_.lock();
            const boost::shared_ptr<AccountContext> context =
                engine ? engine->accountContext(action->account()).lock()
                       : boost::shared_ptr<AccountContext>();
            if (!context)
                return;
            const int status = result.status;
            try
            {
                const std::string label = action->typeId();
                bool stopping = false;
                {
                    std::lock_guard<std::mutex> lock(self->mutex_);
                    // Read once before the result is handled. During a stop an action must not go
                    // back into the queue, because the cancellation has already emptied it.
                    stopping = self->command_ == Stop || self->queueState_ == Stopped;
                }
                bool returned = false;
                if (status == ActionResultDone || status == ActionResultProgress)
                {
                    // Progress counts as success for the limits too, so it clears an earlier
                    // refusal for this type.
                    context->actionStatus().set(label, ActionStatus::NoError);
                    if (status == ActionResultProgress)
                        self->log(
                            LogLevel::Info,
                            boost::format("onCompleteAction (internalId = %1%): partialy completed action") %
                                self->internalId());
                }
                else if (status == ActionResultTakenBack)
                {
                    returned = true;
                    if (!stopping)
                    {
                        std::lock_guard<std::mutex> lock(self->mutex_);
                        // The account queue gave this action back without performing it, so it
                        // returns to the front and keeps its turn.
                        self->queue_.push_front(ActionElement{action, callback});
                    }
                }
                else if (status == ActionResultNotDone || status == ActionResultError ||
                         status == ActionResultFailedAfterRetries)
                {
                    self->processActionResultError(action, result);
                    const ActionStatus::Status refusal = context->actionStatus().get(label).status;
                    // After a refusal the actions still waiting in the account queue are handed
                    // back. They return through the TakenBack branch and have to pass the
                    // admission checks again, instead of being performed right after the refusal.
                    if (refusal != ActionStatus::NoError && self->accountQueue_)
                        self->accountQueue_->clean();
                    if (status == ActionResultError)
                    {
                        returned = true;
                        if (!stopping)
                        {
                            std::lock_guard<std::mutex> lock(self->mutex_);
                            // Error is the one failure that is tried again, and from the back, so
                            // the other actions go first. NotDone and FailedAfterRetries are
                            // reported and not queued again.
                            self->queue_.push_back(ActionElement{action, callback});
                        }
                    }
                }
                // Called without mutex_, so the callback may add further actions to this queue. It
                // comes before the test for an empty queue below, so an action added here keeps
                // lastActionDone_ from being set.
                if (callback)
                    callback(action, result);
                if (returned && stopping)
                {
                    // The stop's cancellation has passed this action by: cancel
                    // it now, and let its report run the queue to DELETED.
                    self->cancelReturned(ActionElement{action, callback});
                    return;
                }
                {
                    std::lock_guard<std::mutex> lock(self->mutex_);
                    self->actionInProgress_ = false;
                    // A requeued action leaves the queue non-empty, so the task is not done. If
                    // its only action fails with Error, it is back in the queue and the flag stays
                    // false; when a retry succeeds, the queue is empty and the flag is set.
                    if (self->queue_.empty() && status != ActionResultProgress &&
                        status != ActionResultCancelled)
                        self->lastActionDone_ = true;
                }
                // These three do not end a turn. Progress and Prepared leave the action still to
                // be completed, and a cancellation is followed up by the count in cancelAllActions
                // or by cancelReturned.
                if (status != ActionResultProgress && status != ActionResultCancelled &&
                    status != ActionResultPrepared)
                    self->run();
            }
            catch (...)
            {
                self->log(LogLevel::Fatal,
                          boost::format("onCompleteAction (internalId = %1%): exception: %2%") %
                              self->internalId() % boost::current_exception_diagnostic_information());
                // Keeps the chain going when the callback or the handling above has thrown;
                // otherwise no further step would be posted for this report.
                self->run();
            }
        });
}

// Turns a failure into the status that postponeByRateLimits reads before the next action of this
// type. Skipped, private-data and unhandled errors are only logged, so they leave the stored
// status as it was.
void ActionsQueueTask::processActionResultError(const boost::shared_ptr<InstagramAction>& action,
                                                const ActionResult& result)
{
    const boost::shared_ptr<ActionServices> core = core_.lock();
    const boost::shared_ptr<AccountContext> context =
        core ? core->accountContext(action->account()).lock() : boost::shared_ptr<AccountContext>();
    // The context can only come from a live engine, so past this line core is not null either.
    if (!context)
        return;
    const std::string label = action->typeId();
    const boost::system::error_code& e = result.error;
    const boost::shared_ptr<const CoreSettings> settings = core->settings();
    // Builds log text only. It captures by reference and must not be kept beyond this call.
    auto limitsText = [&](const RateLimits& limits)
    {
        const std::chrono::nanoseconds interval = limits.getInterval();
        const long to = static_cast<long>(std::time(nullptr));
        // The window ends now: with an interval of 3600 s and a current time of 10000, events from
        // 6400 to 10000 are counted.
        const long from =
            to - static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(interval).count());
        return (boost::format("(events count = %1%, time interval for counting = %2%)") %
                context->timingEvents()->count(label, from, to) % formatDuration(interval))
            .str();
    };
    // The order decides when a result fits several cases. Too many requests wins over a spam flag,
    // and a spam flag wins over a bad request, so a bad request marked as spam gets the spam block
    // and not the multiplied moderate wait.
    if (isTooManyRequestsError(e))
    {
        context->actionStatus().set(label, ActionStatus::TooManyRequestsError);
        log(LogLevel::Warning,
            boost::format("processActionResultError (internalId = %1%): TooManyRequest error: "
                          "action type = %2%, soft rate limits = %3%, hard rate limits = %4%") %
                internalId() % label % limitsText(settings->softRateLimits()) %
                limitsText(settings->hardRateLimits()));
    }
    else if (result.description && result.description->spam.value_or(false))
    {
        context->actionStatus().set(label, ActionStatus::SpamError);
        log(LogLevel::Warning,
            boost::format("processActionResultError (this = %1%): action %2% marked as spam") % internalId() %
                label);
    }
    else if (isBadRequestError(e))
    {
        context->actionStatus().set(label, ActionStatus::BadRequestError);
        log(LogLevel::Warning,
            boost::format("processActionResultError (internalId = %1%): BadRequest error: "
                          "action type = %2%, soft rate limits = %3%, hard rate limits = %4%") %
                internalId() % label % limitsText(settings->softRateLimits()) %
                limitsText(settings->hardRateLimits()));
    }
    else if (e == make_error_code(error::instagram::max_follows_count_reached))
    {
        // Stays until the next action of this type is checked, which reports MaxFollowsReached
        // once and clears it.
        context->actionStatus().set(label, ActionStatus::MaxFollowsError);
        log(LogLevel::Warning,
            boost::format("processActionResultError (internalId = %1%): Max follows reached") % internalId());
    }
    else if (e == make_error_code(error::general::action_skipped))
        log(LogLevel::Warning,
            boost::format("processActionResultError (internalId = %1%): Skipped error: action type = %2%") %
                internalId() % label);
    else if (e == make_error_code(error::instagram::no_access_to_private_data))
        log(LogLevel::Warning,
            boost::format(
                "processActionResultError (internalId = %1%): Invalid argument error: action type = %2%") %
                internalId() % label);
    else
        log(LogLevel::Warning,
            boost::format("processActionResultError (internalId = %1%): Unhandled error: action "
                          "type = %2%, error = %3%") %
                internalId() % label % e);
}

} // namespace instagramcommunity
} // namespace velquor
