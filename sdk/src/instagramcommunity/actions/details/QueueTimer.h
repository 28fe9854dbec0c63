#pragma once

// A one-shot wall-clock wait of an action queue on the engine main thread.
// Like an Asio wait, its handler always runs once: expired, or aborted when
// the wait is cancelled or replaced. The pending wait does not hold the
// engine, and a wait the disposed engine drops runs nothing.

#include <chrono>
#include <cstdint>
#include <mutex>

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include <velquor/AsyncContext.h>

namespace velquor
{
namespace instagramcommunity
{
namespace details
{

class QueueTimer
{
public:
    typedef boost::function<void(bool aborted)> Handler;

    QueueTimer() = default;
    QueueTimer(const QueueTimer&) = delete;
    QueueTimer& operator=(const QueueTimer&) = delete;

    // Aborts a pending wait, then waits for the delay (a negative delay
    // expires at once; the largest one never does).
    void wait(AsyncContext& context, std::chrono::nanoseconds delay, const Handler& handler);
    // Aborts a pending wait; false when none was pending.
    bool cancel(AsyncContext& context);

private:
    struct Pending
    {
        std::uint64_t generation;
        Handler handler;
    };

    // Under the lock: takes the pending wait out for its aborted run.
    boost::shared_ptr<Pending> takePending();

    std::mutex mutex_;
    std::uint64_t generation_ = 0;
    boost::weak_ptr<Pending> pending_;
    AsyncTimerPtr timer_;
};

} // namespace details
} // namespace instagramcommunity
} // namespace velquor
