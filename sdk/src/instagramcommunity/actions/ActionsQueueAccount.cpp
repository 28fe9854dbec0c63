/*
 * Performs Instagram actions for one account one after another, with a delay before each. The work
 * is a chain of posted steps: run posts runImpl, runStep takes an entry and waits on timer_,
 * makeAction performs it, and onCompleteAction reports the result and calls run again. When
 * nothing is left to take the chain ends, and idleState_ records that so that add can start a new
 * one. mutex_ guards the queue, the command flags and the last action times. It is not recursive,
 * so code holding it must not call a method that locks it.
 */
#include <velquor/instagramcommunity/actions/ActionsQueueAccount.h>

#include <algorithm>
#include <limits>
#include <utility>

#include <boost/exception/diagnostic_information.hpp>
#include <boost/format.hpp>

#include <velquor/AsyncContext.h>
#include <velquor/Log.h>
#include <velquor/instagramcommunity/accounts/ActionsRestrictionRules.h>
#include <velquor/instagramcommunity/actions/InstagramAction.h>
#include <velquor/instagramcommunity/common/Account.h>
#include <velquor/instagramcommunity/common/ActionServices.h>
#include <velquor/instagramcommunity/common/ErrorCategories.h>

#include "../../details/MakeSharedHelper.h"
#include "actions/details/QueueSupport.h"
#include "actions/details/QueueTimer.h"

namespace velquor
{
namespace instagramcommunity
{

// Posted steps and timer handlers hold the queue through shared_from_this, which works only when a
// shared pointer already owns the object.
boost::shared_ptr<ActionsQueueAccount>
ActionsQueueAccount::create(const boost::shared_ptr<ActionServices>& core,
                            const boost::shared_ptr<Account>& account)
{
    return velquor::details::makeShared<ActionsQueueAccount>(core, account);
}

// The engine and the account are held weakly, so a queue does not keep either alive; methods that
// need the engine lock core_ first and give up when it is gone.
ActionsQueueAccount::ActionsQueueAccount(const boost::shared_ptr<ActionServices>& core,
                                         const boost::shared_ptr<Account>& account)
    : core_(core), account_(account), timer_(std::make_unique<details::QueueTimer>()),
      pauseTimer_(std::make_unique<details::QueueTimer>()),
      restrictionRules_(ActionsRestrictionRules::create())
{
    // The waits run on the engine main thread: a disposing engine has none.
    if (core)
        core->executor().getWorkingService();
}

ActionsQueueAccount::~ActionsQueueAccount() = default;

// Takes no lock on mutex_, so it may be called with the mutex held, as add, stop and pause do.
void ActionsQueueAccount::log(LogLevel level, const std::string& text) const
{
    if (const boost::shared_ptr<ActionServices> core = core_.lock())
        core->log()->write(level, "ActionsQueueAccount", text);
}

void ActionsQueueAccount::log(LogLevel level, const boost::format& text) const
{
    if (const boost::shared_ptr<ActionServices> core = core_.lock())
        core->log()->write(level, "ActionsQueueAccount", text);
}

void ActionsQueueAccount::add(const boost::shared_ptr<InstagramAction>& action, const Callback& callback)
{
    const boost::shared_ptr<ActionServices> core = core_.lock();
    if (!core)
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopCommand_)
    {
        // A stopped queue never performs it: say so, rather than keep the
        // caller waiting for a report that cannot come.
        if (action && callback)
        {
            const ActionResult result = details::queueReport(action, ActionResultCancelled);
            // Posted rather than called here, because mutex_ is still held and a callback that
            // used this queue would lock it a second time.
            core->executor().runAsync([action, callback, result] { callback(action, result); });
        }
        return;
    }
    queue_.push_back(ActionElement{action, callback});
    // Tested and cleared under the same lock as the push, so two threads adding to an idle queue
    // start one chain and not two. While a chain is going, the new entry just waits for its turn.
    if (idleState_)
    {
        idleState_ = false;
        log(LogLevel::Trace, boost::format("add (this = %1%): idleState == true -> call run") %
                                 static_cast<const void*>(this));
        run();
    }
}

// Only posts the step and locks nothing, so it can be called with mutex_ held. The captured
// pointer keeps the queue alive until the step has run.
void ActionsQueueAccount::run()
{
    if (const boost::shared_ptr<ActionServices> core = core_.lock())
    {
        const boost::shared_ptr<ActionsQueueAccount> self = shared_from_this();
        core->executor().runAsync([self] { self->runImpl(); });
    }
}

// Chooses between ending the chain, parking it and going on. The flags are copied under the lock
// and acted on after its release, since runStep locks mutex_ itself. Stop is tested first, so it
// wins over a pause.
void ActionsQueueAccount::runImpl()
{
    const boost::shared_ptr<ActionServices> core = core_.lock();
    if (!core)
        return;
    bool stop = false;
    bool pause = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop = stopCommand_;
        pause = pauseCommand_;
    }
    if (stop)
    {
        log(LogLevel::Info,
            boost::format("runImpl (this = %1%): stopCommand") % static_cast<const void*>(this));
        return;
    }
    if (pause)
    {
        log(LogLevel::Info,
            boost::format("runImpl (this = %1%): pauseCommand") % static_cast<const void*>(this));
        const boost::shared_ptr<ActionsQueueAccount> self = shared_from_this();
        std::lock_guard<std::mutex> lock(mutex_);
        // A resume or stop since the flags were read found no wait to end:
        // go on at once instead of waiting for a command that already came.
        if (!pauseCommand_ || stopCommand_)
        {
            run();
            return;
        }
        // The duration is the largest there is, so in practice resume or stop ends this wait, and
        // the handler ignores which way it ended. It is set up under mutex_, so neither command
        // can slip in between the check above and the wait. The handler locks mutex_ too and
        // therefore must not run from inside this call.
        pauseTimer_->wait(core->executor(), std::chrono::nanoseconds::max(),
                          [self](bool)
                          {
                              {
                                  std::lock_guard<std::mutex> lock(self->mutex_);
                                  // After resume the flag is already clear; after stop it is not,
                                  // but the next runImpl sees stopCommand_ first and ends the
                                  // chain.
                                  self->pauseCommand_ = false;
                              }
                              self->run();
                          });
        return;
    }
    runStep();
}

void ActionsQueueAccount::runStep()
{
    const boost::shared_ptr<ActionServices> core = core_.lock();
    if (!core)
        return;
    boost::optional<ActionElement> entry;
    {
        // Found empty and marked idle at once: an add from another thread in
        // between would otherwise wait for a chain that has ended.
        std::lock_guard<std::mutex> lock(mutex_);
        entry = details::takeFirstValid(queue_);
        if (!entry)
            idleState_ = true;
    }
    if (!entry)
    {
        log(LogLevel::Trace, boost::format("runStep (this = %1%): no valid actions. Set idleState_ = true") %
                                 static_cast<const void*>(this));
        return;
    }
    // Worked out after the lock is released, because lastActionTime takes it again.
    const std::chrono::nanoseconds wait = calcWaitingIntervalForAction(entry->action);
    log(LogLevel::Trace, boost::format("runStep (this = %1%): next step planned after: %2% seconds") %
                             static_cast<const void*>(this) %
                             std::chrono::duration_cast<std::chrono::seconds>(wait).count());
    const boost::shared_ptr<ActionsQueueAccount> self = shared_from_this();
    // The entry has left queue_ and now lives in the timer handler alone, so a clean during the
    // wait does not hand it back.
    const ActionElement planned = *entry;
    // A second chain's newer step aborts this wait: its entry goes back to
    // the end and only one chain goes on.
    timer_->wait(core->executor(), wait,
                 [self, planned](bool aborted)
                 {
                     if (aborted)
                     {
                         self->log(
                             LogLevel::Warning,
                             "runStep: timer_ was canceled, add current action to the end of the queue");
                         std::lock_guard<std::mutex> lock(self->mutex_);
                         self->queue_.push_back(planned);
                         return;
                     }
                     self->makeAction(planned);
                 });
}

// The wait is what remains of the delay for this action type, but at least half the base delay.
// With a type delay of 30 s, a base delay of 10 s and the last such action 12 s ago, 18 s remain
// against a floor of 5 s, so it waits 18 s. After 28 s only 2 s remain and the floor of 5 s
// applies. Direct mode and missing rules both give no wait.
std::chrono::nanoseconds
ActionsQueueAccount::calcWaitingIntervalForAction(const boost::shared_ptr<InstagramAction>& action)
{
    const boost::shared_ptr<ActionServices> core = core_.lock();
    if (core && core->directActionMode())
        return std::chrono::nanoseconds(0);
    const boost::shared_ptr<ActionsRestrictionRules> rules = restriction();
    if (!rules)
        return std::chrono::nanoseconds(0);
    const std::string label = action->typeId();
    const std::int64_t typeDelay = rules->getDelayByType(label).count();
    const std::int64_t halfDelay = rules->getBaseDelay().count() / 2;
    const std::int64_t since = details::saturatingDifference(details::queueNow(), lastActionTime(label));
    const std::int64_t remainder = since < typeDelay ? details::saturatingDifference(typeDelay, since) : 0;
    return std::chrono::nanoseconds(std::max(remainder, halfDelay));
}

// A type with no record reads as 0. On a clock counting from 1970 that is far in the past, so the
// first action of a type waits just half the base delay.
std::int64_t ActionsQueueAccount::lastActionTime(const std::string& label) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = lastActionTimes_.find(label);
    return found == lastActionTimes_.end() ? 0 : found->second;
}

void ActionsQueueAccount::setLastActionTime(const std::string& label)
{
    std::lock_guard<std::mutex> lock(mutex_);
    lastActionTimes_[label] = details::queueNow();
}

// Runs when the planned wait is over. stopCommand_ is read again because stop does not cancel
// timer_, so it may have come during the wait.
void ActionsQueueAccount::makeAction(const ActionElement& entry)
{
    const boost::shared_ptr<Account> account = account_.lock();
    const boost::shared_ptr<ActionServices> core = core_.lock();
    if (!account || !core)
        return;
    bool stop = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop = stopCommand_;
    }
    if (stop || core->accountDisposing(account))
    {
        log(LogLevel::Info,
            boost::format("makeAction (this = %1%): stop command received") % static_cast<const void*>(this));
        // The report also leads to the next step. After a stop, runImpl ends the chain there;
        // while the account is being disposed the chain goes on, so the remaining entries are
        // taken and cancelled in turn.
        onCompleteAction(entry.action, entry.callback,
                         details::queueReport(entry.action, ActionResultCancelled));
        return;
    }
    try
    {
        const boost::shared_ptr<ActionsQueueAccount> self = shared_from_this();
        const Callback callback = entry.callback;
        entry.action->perfrom(
            [self, callback](const boost::shared_ptr<InstagramAction>& action, const ActionResult& result)
            {
                // Progress reports restart the delay as well. The time is stored before the
                // completion is posted, so the next step already counts from it.
                if (action)
                    self->setLastActionTime(action->typeId());
                self->onCompleteAction(action, callback, result);
            });
    }
    catch (...)
    {
        log(LogLevel::Fatal, boost::format("makeAction: unexpected exception: %1%") %
                                 boost::current_exception_diagnostic_information());
        // An exception from perfrom becomes an error report, so the caller still gets an answer
        // and the chain moves on.
        onCompleteAction(entry.action, entry.callback,
                         details::queueReport(entry.action, ActionResultError,
                                              make_error_code(error::general::unexpected)));
    }
}

// Posts the report, so the callback and the next step run from the executor and not inside the
// action's own call, nor under a lock held by the caller.
void ActionsQueueAccount::onCompleteAction(const boost::shared_ptr<InstagramAction>& action,
                                           const Callback& callback, const ActionResult& result)
{
    const boost::shared_ptr<ActionServices> core = core_.lock();
    if (!core)
        return;
    const boost::shared_ptr<ActionsQueueAccount> self = shared_from_this();
    core->executor().runAsync(
        [self, action, callback, result]
        {
            try
            {
                const bool failed =
                    result.status == ActionResultNotDone || result.status == ActionResultError;
                // A missing description or flag counts as no login needed. The reset comes before
                // the callback and the next step, so neither goes on with the old authorization.
                if (failed && result.description && result.description->loginRequired.value_or(false))
                {
                    self->log(LogLevel::Error,
                              boost::format("onCompleteAction (this = %1%): Reset auth after action") %
                                  static_cast<const void*>(self.get()));
                    if (const boost::shared_ptr<Account> account = self->account_.lock())
                        account->resetAuth();
                }
                if (callback)
                    callback(action, result);
                // Progress leaves the action under way, and TakenBack comes from clean for entries
                // that were still waiting; a run for either would start an extra chain. Cleaning
                // three waiting entries gives three reports and no new step.
                if (result.status != ActionResultProgress && result.status != ActionResultTakenBack)
                    self->run();
            }
            catch (...)
            {
                self->log(LogLevel::Fatal, boost::format("onCompleteAction: unexpected exception: %1%") %
                                               boost::current_exception_diagnostic_information());
                // The callback may have thrown before run was reached. Without this call the chain
                // would end with idleState_ still false, and later adds would not start it again.
                self->run();
            }
        });
}

// Gives the waiting actions back to their owners as TakenBack while the queue itself stays in use.
// They are moved out under the lock and reported after it, and an empty queue reports nothing.
void ActionsQueueAccount::clean()
{
    log(LogLevel::Info, boost::format("clean call (this = %1%)") % static_cast<const void*>(this));
    std::deque<ActionElement> moved;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        moved.swap(queue_);
    }
    for (const ActionElement& entry : moved)
        onCompleteAction(entry.action, entry.callback,
                         details::queueReport(entry.action, ActionResultTakenBack));
}

void ActionsQueueAccount::stop()
{
    const boost::shared_ptr<ActionServices> core = core_.lock();
    std::deque<ActionElement> dropped;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopCommand_)
            return;
        log(LogLevel::Info, boost::format("stop call (this = %1%)") % static_cast<const void*>(this));
        stopCommand_ = true;
        dropped.swap(queue_);
        // A paused chain is parked in pauseTimer_, whose handler keeps this queue alive. Ending
        // that wait lets the chain run once more, find stopCommand_ and finish.
        if (core)
            pauseTimer_->cancel(core->executor());
    }
}

// Sets a flag that the chain reads at its next runImpl. An action already planned or being
// performed still completes and is reported.
void ActionsQueueAccount::pause()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (pauseCommand_ || stopCommand_)
        return;
    log(LogLevel::Info, boost::format("pause call (this = %1%)") % static_cast<const void*>(this));
    pauseCommand_ = true;
}

// Clears the flag and ends the wait under one lock. If the chain has not parked yet there is no
// wait to cancel, and the second look at the flag in runImpl sends it on.
void ActionsQueueAccount::resume()
{
    const boost::shared_ptr<ActionServices> core = core_.lock();
    std::lock_guard<std::mutex> lock(mutex_);
    if (!pauseCommand_ || stopCommand_)
        return;
    log(LogLevel::Info, boost::format("resume call (this = %1%)") % static_cast<const void*>(this));
    pauseCommand_ = false;
    if (core)
        pauseTimer_->cancel(core->executor());
}

bool ActionsQueueAccount::paused() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return pauseCommand_;
}

bool ActionsQueueAccount::stopped() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return stopCommand_;
}

// Applies from the first delay calculated after the posted store; a wait already planned keeps its
// length. Null rules switch the delay off.
void ActionsQueueAccount::setRestriction(const boost::shared_ptr<ActionsRestrictionRules>& rules)
{
    const boost::shared_ptr<ActionServices> core = core_.lock();
    if (!core)
        return;
    const boost::shared_ptr<ActionsQueueAccount> self = shared_from_this();
    core->executor().runAsync([self, rules] { boost::atomic_store(&self->restrictionRules_, rules); });
}

boost::shared_ptr<ActionsRestrictionRules> ActionsQueueAccount::restriction() const
{
    // This pointer is not under mutex_. The atomic load pairs with the atomic store in
    // setRestriction, so a reader on another thread gets either the old rules or the new ones.
    return boost::atomic_load(&restrictionRules_);
}

} // namespace instagramcommunity
} // namespace velquor
