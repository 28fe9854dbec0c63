#pragma once

// An action task's queue: the task's actions not yet performed, handed one at
// a time to the account's action queue once the account is logged in and the
// daily caps, rate limits and Instagram's earlier refusals allow; otherwise
// the next action waits and is checked again. Carries out the task's commands
// and reports every change of the task's state. Steps, waits and reports run
// on the engine main thread; commands and add may come from any thread.

#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include <boost/enable_shared_from_this.hpp>
#include <boost/format/format_fwd.hpp>
#include <boost/function.hpp>
#include <boost/optional/optional.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/signals2/signal.hpp>
#include <boost/weak_ptr.hpp>

#include <velquor/instagramcommunity/accounts/TaskState.h>
#include <velquor/instagramcommunity/actions/ActionsQueueAccount.h>

namespace velquor
{
enum class LogLevel : int;

namespace instagramcommunity
{

class ActionServices;
class InstagramAction;
struct ActionResult;

namespace details
{
class QueueTimer;
} // namespace details

class ActionsQueueTask : public boost::enable_shared_from_this<ActionsQueueTask>
{
public:
    typedef ActionsQueueAccount::Callback Callback;
    typedef ActionsQueueAccount::ActionElement ActionElement;

    // Restored task states 3 and 11 start paused, 12 and 13 in line.
    static boost::shared_ptr<ActionsQueueTask>
    create(const boost::shared_ptr<ActionServices>& core,
           const boost::shared_ptr<ActionsQueueAccount>& accountQueue, const TaskState& state);
    ~ActionsQueueTask();

    // Dropped without a report once stopped.
    void add(const boost::shared_ptr<InstagramAction>& action, const Callback& callback);
    void start();
    void pause();
    void resume();
    void putInLine();
    // Cancels the remaining actions; DELETED once nothing is in flight.
    void stop();

    boost::signals2::connection
    subscribeOnTaskStateChanged(const boost::function<void(const TaskState&)>& callback);
    void* internalId() const;

protected:
    ActionsQueueTask(const boost::shared_ptr<ActionServices>& core,
                     const boost::shared_ptr<ActionsQueueAccount>& accountQueue, const TaskState& state);

private:
    enum QueueState : int
    {
        NotStarted = 1,
        Running = 2,
        Paused = 3,
        WaitingInLine = 4,
        Stopped = 5,
    };
    enum QueueCommand : int
    {
        None = 0,
        Start = 2,
        Pause = 3,
        PutInLine = 4,
        Stop = 5,
    };

    void run();
    void runImpl();
    void runStep();
    void changeState(const TaskState& state);
    void updateQueueState();
    void initialNotification();
    boost::optional<ActionElement> nextValidActionElement();
    void processPauseCommand();
    void processPutInLineCommand();
    void processStopCommand();
    void processLastActionDone();
    void processCancelAllActions();
    void cancelAllActions(const boost::function<void()>& done);
    // Cancels an action reported back while the queue stops, instead of
    // keeping it where no cancellation reaches it; the cancellation's report
    // runs the queue on.
    void cancelReturned(const ActionElement& entry);

    bool postponeByGlobalRestrictions(const boost::shared_ptr<InstagramAction>& action,
                                      TaskState::WaitReason& reason);
    bool postponeByNoAuthorized(const boost::shared_ptr<InstagramAction>& action,
                                TaskState::WaitReason& reason);
    bool postponeByRateLimits(const boost::shared_ptr<InstagramAction>& action,
                              TaskState::WaitReason& reason);
    void postponeNextAction(const ActionElement& entry, TaskState::WaitReason reason);
    std::chrono::nanoseconds getModerateWaitDuration() const;
    void onCompleteAction(const boost::shared_ptr<InstagramAction>& action, const Callback& callback,
                          const ActionResult& result);
    void processActionResultError(const boost::shared_ptr<InstagramAction>& action,
                                  const ActionResult& result);

    void log(LogLevel level, const std::string& text) const;
    void log(LogLevel level, const boost::format& text) const;

    boost::signals2::signal<void(const TaskState&)> stateChanged_;
    mutable std::mutex mutex_;
    boost::weak_ptr<ActionServices> core_;
    std::deque<ActionElement> queue_;
    boost::shared_ptr<ActionsQueueAccount> accountQueue_;
    std::unique_ptr<details::QueueTimer> moderateTimer_;
    int queueState_;
    int command_ = None;
    bool cancelling_ = false;
    bool allCancelled_ = false;
    bool actionInProgress_ = false;
    bool lastActionDone_ = false;
    bool initialNotificationPending_ = true;
    int pendingCancellations_ = 0;
    int cancelledCount_ = 0;
};

} // namespace instagramcommunity
} // namespace velquor
