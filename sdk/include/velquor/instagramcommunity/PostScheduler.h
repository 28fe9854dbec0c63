#pragma once

// One account's post scheduler. Until publishing arrives it keeps its state
// and its two settings, runs its signals, and refuses every post.

#include <memory>
#include <mutex>
#include <vector>

#include <boost/enable_shared_from_this.hpp>
#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/signals2/connection.hpp>
#include <boost/system/error_code.hpp>
#include <boost/weak_ptr.hpp>

#include <velquor/instagramcommunity/Post.h>

namespace velquor
{
namespace instagramcommunity
{

class Account;
class Core;

// 0 only comes from a stored state that is none of the three.
enum class PostSchedulerState : int
{
    None = 0,
    Stopped = 1,
    InProgress = 2,
    Suspended = 3,
};

enum class SchedulerPostingPriority : int
{
    PostsOrder = 0,
    PostingTime = 1,
};

enum class SchedulerBehaviorAfterError : int
{
    Continue = 0,
    Suspend = 1,
};

class PostScheduler : public boost::enable_shared_from_this<PostScheduler>
{
public:
    typedef boost::function<void(PostSchedulerState)> StateCallback;
    typedef boost::function<void(const boost::shared_ptr<Post>&, const boost::system::error_code&,
                                 const boost::system::error_code&)>
        PostCallback;

    // In state Stopped; start begins it.
    static boost::shared_ptr<PostScheduler> create(const boost::shared_ptr<Core>& core,
                                                   const boost::shared_ptr<Account>& account);
    ~PostScheduler();

    // Stopped -> InProgress, respectively Suspended -> InProgress; other
    // states stay. The state signal runs on the engine main thread.
    void start();
    void resume();
    PostSchedulerState state() const;
    SchedulerPostingPriority schedulerPostingPriority() const;
    SchedulerBehaviorAfterError schedulerBehaviorAfterError() const;
    // Stored when it differs; no signal.
    void setSchedulerPostingPriority(SchedulerPostingPriority value);
    void setSchedulerBehaviorAfterError(SchedulerBehaviorAfterError value);

    // Null, respectively false: no post is accepted yet.
    boost::shared_ptr<Post> addScheduledPost(const PostParameters& parameters);
    boost::shared_ptr<Post> replaceScheduledPost(const boost::shared_ptr<Post>& post,
                                                 const PostParameters& parameters);
    bool removePost(const boost::shared_ptr<Post>& post);
    std::vector<boost::shared_ptr<Post>> posts() const;

    // Connected at the back; the connection disconnects.
    boost::signals2::connection subscribeOnSchedulerStateChanges(const StateCallback& callback);
    boost::signals2::connection subscribeOnScheduledPostsChanges(const PostCallback& callback);

private:
    struct Signals;

    PostScheduler(const boost::shared_ptr<Core>& core, const boost::shared_ptr<Account>& account);
    void changeState(PostSchedulerState from, PostSchedulerState to);

    std::unique_ptr<Signals> signals_;
    boost::weak_ptr<Core> core_;
    boost::weak_ptr<Account> account_;
    PostSchedulerState state_ = PostSchedulerState::Stopped;
    SchedulerPostingPriority postingPriority_ = SchedulerPostingPriority::PostsOrder;
    SchedulerBehaviorAfterError behaviorAfterError_ = SchedulerBehaviorAfterError::Continue;
    std::vector<boost::shared_ptr<Post>> posts_;
    mutable std::mutex mutex_;
};

} // namespace instagramcommunity
} // namespace velquor
