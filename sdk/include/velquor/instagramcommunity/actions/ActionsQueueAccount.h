#pragma once

// One account's action queue: the actions of all the account's tasks, first
// in, first out, performed one at a time and spaced by the restriction rules.
// One chain of steps runs while there is work: wait, perform, report, next.
// Steps, waits and reports run on the engine main thread; the commands may
// come from any thread.

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <boost/enable_shared_from_this.hpp>
#include <boost/format/format_fwd.hpp>
#include <boost/function.hpp>
#include <boost/optional/optional.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include <velquor/instagramcommunity/accounts/AccountWorkerControls.h>

namespace velquor
{
enum class LogLevel : int;

namespace instagramcommunity
{

class Account;
class ActionsRestrictionRules;
class ActionServices;
class InstagramAction;
struct ActionResult;

namespace details
{
class QueueTimer;
} // namespace details

class ActionsQueueAccount : public boost::enable_shared_from_this<ActionsQueueAccount>,
                            public AccountQueueControl
{
public:
    typedef boost::function<void(const boost::shared_ptr<InstagramAction>&, const ActionResult&)> Callback;

    struct ActionElement
    {
        // Null: skipped without a report.
        boost::shared_ptr<InstagramAction> action;
        Callback callback;
    };

    // Throws "AsyncContext: deadlock detected" while the engine is disposed.
    static boost::shared_ptr<ActionsQueueAccount> create(const boost::shared_ptr<ActionServices>& core,
                                                         const boost::shared_ptr<Account>& account);

    ~ActionsQueueAccount();

    // Starts a chain when none runs. After stop the action is reported
    // cancelled (status 5) at once, so that no caller waits for ever.
    void add(const boost::shared_ptr<InstagramAction>& action, const Callback& callback);
    // The chain stops at its next step until resume; nothing when paused or
    // stopped already.
    void pause() override;
    void resume() override;
    // Once and for good: the waiting actions are dropped without a report;
    // an action already planned is reported cancelled when its wait ends.
    void stop();
    // Reports every waiting action with status 6; the chain goes on.
    void clean();
    bool paused() const;
    bool stopped() const;

    // Replaced on the engine main thread; a planned wait keeps its length.
    void setRestriction(const boost::shared_ptr<ActionsRestrictionRules>& rules) override;
    boost::shared_ptr<ActionsRestrictionRules> restriction() const;

protected:
    ActionsQueueAccount(const boost::shared_ptr<ActionServices>& core,
                        const boost::shared_ptr<Account>& account);

private:
    void run();
    void runImpl();
    void runStep();
    void makeAction(const ActionElement& entry);
    void onCompleteAction(const boost::shared_ptr<InstagramAction>& action, const Callback& callback,
                          const ActionResult& result);
    std::chrono::nanoseconds calcWaitingIntervalForAction(const boost::shared_ptr<InstagramAction>& action);
    // Nanoseconds since the epoch; 0 when the label never reported.
    std::int64_t lastActionTime(const std::string& label) const;
    void setLastActionTime(const std::string& label);
    void log(LogLevel level, const std::string& text) const;
    void log(LogLevel level, const boost::format& text) const;

    boost::weak_ptr<ActionServices> core_;
    boost::weak_ptr<Account> account_;
    mutable std::mutex mutex_;
    std::map<std::string, std::int64_t> lastActionTimes_;
    std::unique_ptr<details::QueueTimer> timer_;
    std::unique_ptr<details::QueueTimer> pauseTimer_;
    std::deque<ActionElement> queue_;
    bool stopCommand_ = false;
    bool pauseCommand_ = false;
    bool idleState_ = true;
    // Swapped whole; read atomically by the commands' threads.
    boost::shared_ptr<ActionsRestrictionRules> restrictionRules_;
};

} // namespace instagramcommunity
} // namespace velquor
