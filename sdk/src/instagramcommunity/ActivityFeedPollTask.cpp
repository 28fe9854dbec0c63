/*
 * Keeps the handler and the running, paused and stopped flags of a feed poll task. Calls to run,
 * pause and resume post their flag changes through the core, so the flags change only when the
 * posted closure executes, whereas stop acts at once on the calling thread. The closures hold weak
 * pointers, so a queued change does not keep the task alive.
 */
#include <velquor/instagramcommunity/ActivityFeedPollTask.h>

#include <velquor/instagramcommunity/Core.h>

#include <boost/make_shared.hpp>

namespace velquor
{
namespace instagramcommunity
{

ActivityElement::~ActivityElement() = default;

boost::shared_ptr<ActivityFeedPollTask>
ActivityFeedPollTask::create(const boost::shared_ptr<Core>& core, const boost::shared_ptr<Account>& account)
{
    return boost::make_shared<ActivityFeedPollTask>(core, account);
}

ActivityFeedPollTask::ActivityFeedPollTask(const boost::shared_ptr<Core>& core,
                                           const boost::shared_ptr<Account>& account)
    : core_(core), account_(account)
{
}

ActivityFeedPollTask::~ActivityFeedPollTask() = default;

// An empty handler leaves the stored one in place, so a task can be run again without passing it
// anew. The handler is stored even when the core is already gone.
void ActivityFeedPollTask::run(Handler&& handler)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (handler)
            handler_ = std::move(handler);
    }
    const boost::shared_ptr<Core> core = core_.lock();
    if (!core)
        return;
    // Needs a task owned by a shared_ptr, as create provides; otherwise shared_from_this throws.
    const boost::weak_ptr<ActivityFeedPollTask> weak = shared_from_this();
    core->runAsync(
        [weak]
        {
            // The stopped flag is read when the closure executes, not when run was called, so a
            // stop that finished in between leaves running false.
            if (const boost::shared_ptr<ActivityFeedPollTask> self = weak.lock())
                self->running_ = !self->stopped_;
        });
}

void ActivityFeedPollTask::defaultHandler(const std::vector<boost::shared_ptr<ActivityElement>>&) {}

void ActivityFeedPollTask::pause()
{
    setPaused(true);
}

void ActivityFeedPollTask::resume()
{
    setPaused(false);
}

void ActivityFeedPollTask::setPaused(bool value)
{
    const boost::shared_ptr<Core> core = core_.lock();
    if (!core)
        return;
    const boost::weak_ptr<ActivityFeedPollTask> weak = shared_from_this();
    core->runAsync(
        [weak, value]
        {
            if (const boost::shared_ptr<ActivityFeedPollTask> self = weak.lock())
                self->paused_ = value;
        });
}

void ActivityFeedPollTask::stop()
{
    // Swapped into a local so that the handler is destroyed after the lock is released. Its
    // captured objects may run destructors that call back into this task, and mutex_ is not
    // recursive.
    Handler handler;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        handler.swap(handler_);
    }
    stopped_ = true;
    running_ = false;
}

bool ActivityFeedPollTask::running() const
{
    return running_;
}

bool ActivityFeedPollTask::paused() const
{
    return paused_;
}

bool ActivityFeedPollTask::stopped() const
{
    return stopped_;
}

} // namespace instagramcommunity
} // namespace velquor
