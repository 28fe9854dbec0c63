#pragma once

// The poll of one account's activity feed: one reading per pass, the entries
// handed newest first to a handler, the next pass after a delay that grows
// while the feed brings nothing new. The standard handler keeps the account's
// event log in step with the likes, comments and follows it received.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

#include <boost/enable_shared_from_this.hpp>
#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include <velquor/instagramcommunity/accounts/AccountWorkerControls.h>
#include <velquor/instagramcommunity/services/ReceiveActivityFeed.h>

namespace velquor
{

class AsyncTimer;

namespace instagramcommunity
{

class Account;
class WorkerServices;

class ActivityFeedPollTask : public boost::enable_shared_from_this<ActivityFeedPollTask>,
                             public AccountPollControl
{
public:
    typedef boost::function<void(const std::vector<boost::shared_ptr<ActivityElement>>&)> Handler;

    // The delay to the next pass, in milliseconds: a base and a ceiling from
    // the follower count, times a Fibonacci step that grows with every quiet
    // pass, spread at random by up to 15 %.
    struct IntervalTracker
    {
        // Where setup's results are clamped.
        struct Bounds
        {
            std::uint32_t baseLow = 5000;
            std::uint32_t baseHigh = 60000;
            std::uint32_t maximumLow = 300000;
            std::uint32_t maximumHigh = 900000;
        };

        IntervalTracker() = default;
        // Starts at the lowest base and the highest ceiling.
        explicit IntervalTracker(const Bounds& bounds);

        void setup(std::uint32_t followers);
        // Back to the first step when reset is true.
        std::chrono::nanoseconds interval(bool reset);
        // Anything merged or dropped goes back to the first step; a quiet
        // pass moves one step up.
        void update(std::int64_t first, std::int64_t last, std::uint32_t merged, std::uint32_t dropped);
        // One step down, with unsigned wrap-around.
        void error();

        std::uint32_t step = 0;
        std::uint32_t followers = 1000;
        std::uint32_t baseInterval = 5000;
        std::uint32_t maximumInterval = 900000;
        Bounds bounds;
    };

    // The first reader is made at once; nothing runs until run().
    static boost::shared_ptr<ActivityFeedPollTask> create(const boost::shared_ptr<WorkerServices>& core,
                                                          const boost::shared_ptr<Account>& account);

    ActivityFeedPollTask(const boost::shared_ptr<WorkerServices>& core,
                         const boost::shared_ptr<Account>& account);
    virtual ~ActivityFeedPollTask();

    // A non-empty handler replaces the current one; the first pass is posted
    // to the engine main thread.
    void run(Handler&& handler);
    // Stores likes, comments and follows in the account's event log (the
    // entries newest first) and moves the tracker.
    void defaultHandler(const std::vector<boost::shared_ptr<ActivityElement>>& entries);
    // run() with the standard handler, holding the task weakly.
    void runWithDefaultHandler() override;
    // run() with a handler that holds the task until the first batch, hands
    // it to the standard handler, calls done and stops the task; stopping
    // drops the handler and with it the task.
    void runOnce(const boost::function<void()>& done) override;
    // Posted to the engine main thread; nothing happens once the engine is
    // gone or being disposed. A paused task looks again every paused wait.
    void pause() override;
    void resume() override;
    // Cancels the pending timer and drops the handler, on the caller's
    // thread. A pass in flight still ends, and arms nothing more, failed or
    // not; run() starts the poll again.
    void stop() override;

    // Observers for the owner and tests.
    bool running() const;
    bool paused() const;
    bool stopped() const;
    IntervalTracker tracker() const;

private:
    void runStep();
    void onActivityEntry(const boost::shared_ptr<ActivityElement>& entry,
                         const boost::system::error_code& error, bool last);
    void onFeedGathered();
    void reset();
    // Runs step on the engine main thread after the delay.
    template <class Step>
    void arm(const boost::shared_ptr<WorkerServices>& core, std::chrono::nanoseconds delay, Step step);
    ReceiveActivityFeed::Callback entryCallback();
    void setPaused(bool value);

    boost::weak_ptr<WorkerServices> core_;
    boost::weak_ptr<Account> account_;
    std::int32_t attempts_ = 0;
    // The handler and the timer are also reached from stop() on the
    // caller's thread; the rest lives on the engine main thread.
    mutable std::mutex mutex_;
    Handler handler_;
    boost::shared_ptr<ReceiveActivityFeed> reader_;
    std::vector<boost::shared_ptr<ActivityElement>> gathered_;
    boost::shared_ptr<AsyncTimer> timer_;
    IntervalTracker tracker_;
    std::atomic<bool> paused_{false};
    std::atomic<bool> stopped_{false};
};

} // namespace instagramcommunity
} // namespace velquor
