#include "actions/details/QueueTimer.h"

#include <algorithm>

#include <boost/make_shared.hpp>

namespace velquor
{
namespace instagramcommunity
{
namespace details
{

boost::shared_ptr<QueueTimer::Pending> QueueTimer::takePending()
{
    boost::shared_ptr<Pending> pending = pending_.lock();
    pending_.reset();
    if (timer_)
        timer_->cancel();
    timer_.reset();
    return pending;
}

void QueueTimer::wait(AsyncContext& context, std::chrono::nanoseconds delay, const Handler& handler)
{
    boost::shared_ptr<Pending> aborted;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        aborted = takePending();
        const auto pending = boost::make_shared<Pending>(Pending{++generation_, handler});
        pending_ = pending;
        // The pending wait holds the handler, and with it the queue: the
        // engine's disposal drops both together.
        timer_ = context.runAsyncTimeoutWeak(std::max(delay, std::chrono::nanoseconds(0)),
                                             [this, pending]
                                             {
                                                 {
                                                     std::lock_guard<std::mutex> lock(mutex_);
                                                     if (pending_.lock() != pending)
                                                         return;
                                                     pending_.reset();
                                                     timer_.reset();
                                                 }
                                                 pending->handler(false);
                                             });
    }
    if (aborted)
        context.runAsync([aborted] { aborted->handler(true); });
}

bool QueueTimer::cancel(AsyncContext& context)
{
    boost::shared_ptr<Pending> aborted;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        aborted = takePending();
    }
    if (!aborted)
        return false;
    context.runAsync([aborted] { aborted->handler(true); });
    return true;
}

} // namespace details
} // namespace instagramcommunity
} // namespace velquor
