/*
 * Keeps the posting state, two settings and the post list of one account behind a single mutex,
 * and tells subscribers about state changes. start() and resume() both go through changeState(),
 * which moves the state only from the one expected value and then queues the signal on the core's
 * executor. The core is held weakly, so a scheduler can outlive it: state changes still take
 * effect then, but no signal is sent.
 */
#include <velquor/instagramcommunity/PostScheduler.h>

#include <velquor/instagramcommunity/Core.h>

#include <boost/make_shared.hpp>
#include <boost/signals2/signal.hpp>

namespace velquor
{
namespace instagramcommunity
{

struct PostScheduler::Signals
{
    boost::signals2::signal<void(PostSchedulerState)> state;
    boost::signals2::signal<void(const boost::shared_ptr<Post>&, const boost::system::error_code&,
                                 const boost::system::error_code&)>
        posts;
};

// Creation goes through a shared pointer because changeState() calls shared_from_this(), which
// needs an existing shared owner.
boost::shared_ptr<PostScheduler> PostScheduler::create(const boost::shared_ptr<Core>& core,
                                                       const boost::shared_ptr<Account>& account)
{
    return boost::shared_ptr<PostScheduler>(new PostScheduler(core, account));
}

PostScheduler::PostScheduler(const boost::shared_ptr<Core>& core, const boost::shared_ptr<Account>& account)
    : signals_(std::make_unique<Signals>()), core_(core), account_(account)
{
}

// Defined here, where Signals is a complete type, so that the owning pointer can delete it.
PostScheduler::~PostScheduler() = default;

void PostScheduler::start()
{
    changeState(PostSchedulerState::Stopped, PostSchedulerState::InProgress);
}

void PostScheduler::resume()
{
    changeState(PostSchedulerState::Suspended, PostSchedulerState::InProgress);
}

// Test and set happen under one lock, so of two racing calls just one makes the move. For example,
// start() on a Stopped scheduler gives InProgress, while a second start() finds InProgress instead
// of Stopped and returns without a signal.
void PostScheduler::changeState(PostSchedulerState from, PostSchedulerState to)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (state_ != from)
            return;
        state_ = to;
    }
    // Subscribers hear of the change on the engine main thread, after it.
    if (const boost::shared_ptr<Core> core = core_.lock())
    {
        // The queued call holds no ownership, so a scheduler released before it runs is simply
        // skipped. The new state is captured by value: a subscriber gets the state of this change
        // even if another has followed.
        const boost::weak_ptr<PostScheduler> weak = shared_from_this();
        core->runAsync(
            [weak, to]
            {
                if (const boost::shared_ptr<PostScheduler> self = weak.lock())
                    self->signals_->state(to);
            });
    }
}

PostSchedulerState PostScheduler::state() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return state_;
}

SchedulerPostingPriority PostScheduler::schedulerPostingPriority() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return postingPriority_;
}

SchedulerBehaviorAfterError PostScheduler::schedulerBehaviorAfterError() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return behaviorAfterError_;
}

void PostScheduler::setSchedulerPostingPriority(SchedulerPostingPriority value)
{
    std::lock_guard<std::mutex> lock(mutex_);
    postingPriority_ = value;
}

void PostScheduler::setSchedulerBehaviorAfterError(SchedulerBehaviorAfterError value)
{
    std::lock_guard<std::mutex> lock(mutex_);
    behaviorAfterError_ = value;
}

boost::shared_ptr<Post> PostScheduler::addScheduledPost(const PostParameters&)
{
    return boost::shared_ptr<Post>();
}

boost::shared_ptr<Post> PostScheduler::replaceScheduledPost(const boost::shared_ptr<Post>&,
                                                            const PostParameters&)
{
    return boost::shared_ptr<Post>();
}

bool PostScheduler::removePost(const boost::shared_ptr<Post>&)
{
    return false;
}

std::vector<boost::shared_ptr<Post>> PostScheduler::posts() const
{
    // The list is copied under the lock, so callers can walk the result without it; the posts
    // themselves stay shared.
    std::lock_guard<std::mutex> lock(mutex_);
    return posts_;
}

boost::signals2::connection PostScheduler::subscribeOnSchedulerStateChanges(const StateCallback& callback)
{
    return signals_->state.connect(callback);
}

boost::signals2::connection PostScheduler::subscribeOnScheduledPostsChanges(const PostCallback& callback)
{
    return signals_->posts.connect(callback);
}

} // namespace instagramcommunity
} // namespace velquor
