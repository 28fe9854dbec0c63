#pragma once

// One account's post scheduler: it keeps the account's scheduled posts and
// stories, stores them, and publishes them one post at a time at their time,
// retrying inside each post's posting window. Planning, steps and both
// signals run on the engine main thread; adds, replaces and removals run on
// the caller's thread, except the asynchronous add.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/enable_shared_from_this.hpp>
#include <boost/format/format_fwd.hpp>
#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/signals2/connection.hpp>
#include <boost/system/error_code.hpp>
#include <boost/weak_ptr.hpp>

#include <velquor/instagramcommunity/scheduling/Post.h>

namespace velquor
{
enum class LogLevel : int;

class AsyncTimer;

namespace instagramcommunity
{

class Account;
class WorkerServices;
class PostImpl;
class PublicationImpl;
struct PublicationOutcome;

namespace planning
{
struct Step;
}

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

    // Loads the stored state, settings and posts of an account that has a
    // database identifier, and ends what a previous run left unfinished.
    static boost::shared_ptr<PostScheduler> create(const boost::shared_ptr<WorkerServices>& core,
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

    typedef boost::function<void(const boost::shared_ptr<Post>&)> AddCallback;

    // Checks the post, prepares and copies its photos and stores it; null
    // when it is refused (the reason is logged). Seconds of work for a large
    // photo: the application uses the form below.
    boost::shared_ptr<Post> addScheduledPost(const PostParameters& parameters);
    // The same on the engine's processing pool; returns at once, and the
    // callback gets the post (or null) on the engine main thread. Nothing
    // runs once the engine is being disposed.
    void addScheduledPostAsync(const PostParameters& parameters, const AddCallback& callback);
    // Null, with the old post back at the end of the list, when the new one
    // is refused; a post in progress is never replaced.
    boost::shared_ptr<Post> replaceScheduledPost(const boost::shared_ptr<Post>& post,
                                                 const PostParameters& parameters);
    // The same on the engine's processing pool, answered like the add above.
    void replaceScheduledPostAsync(const boost::shared_ptr<Post>& post, const PostParameters& parameters,
                                   const AddCallback& callback);
    // False when the post is not in the list.
    bool removePost(const boost::shared_ptr<Post>& post);
    // In the order of the last planning pass, posts added since at the end.
    std::vector<boost::shared_ptr<Post>> posts() const;

    // Connected at the back; the connection disconnects.
    boost::signals2::connection subscribeOnSchedulerStateChanges(const StateCallback& callback);
    boost::signals2::connection subscribeOnScheduledPostsChanges(const PostCallback& callback);

private:
    struct Signals;
    typedef boost::shared_ptr<PostImpl> PostPtr;
    typedef std::unique_lock<std::mutex> Lock;

    PostScheduler(const boost::shared_ptr<WorkerServices>& core, const boost::shared_ptr<Account>& account);
    void load(const boost::shared_ptr<WorkerServices>& core, const boost::shared_ptr<Account>& account);
    // Runs the work on the processing pool and hands its post to the
    // callback on the engine main thread.
    void answerFromProcessing(boost::function<boost::shared_ptr<Post>(PostScheduler&)> work,
                              const AddCallback& callback);

    // Posts a planning pass to the engine main thread; never waits.
    void run();
    void runImpl();
    // Ends the post in progress as the plan says, announced and stored.
    void endPost(const Lock& lock, const boost::shared_ptr<Account>& account, const planning::Step& step);
    // Arms the one wait for the post's next step; a null post only cancels.
    void runStep(const Lock& lock, const boost::shared_ptr<Account>& account, const PostPtr& post,
                 std::chrono::nanoseconds interval);
    void makeStep(const PostPtr& post, std::uint64_t wait);
    void doOnPublicationPublished(const PostPtr& post, const boost::shared_ptr<PublicationImpl>& publication,
                                  const PublicationOutcome& outcome);
    void processPostsAfterResume(const Lock& lock, const boost::shared_ptr<Account>& account);
    void changeState(const Lock& lock, PostSchedulerState state);
    // Under the mutex, except at construction.
    void writeToDb();
    bool listed(const Lock& lock, const PostPtr& post) const;

    void callSchedulerStateSignal(PostSchedulerState state);
    void callSchedulerPostSignal(const PostPtr& post, const boost::system::error_code& internalError,
                                 const boost::system::error_code& instagramError);
    void log(LogLevel level, const std::string& text) const;
    void log(LogLevel level, const boost::format& text) const;

    std::unique_ptr<Signals> signals_;
    boost::weak_ptr<WorkerServices> core_;
    boost::weak_ptr<Account> account_;
    PostSchedulerState state_ = PostSchedulerState::Stopped;
    SchedulerPostingPriority postingPriority_ = SchedulerPostingPriority::PostsOrder;
    SchedulerBehaviorAfterError behaviorAfterError_ = SchedulerBehaviorAfterError::Continue;
    std::vector<PostPtr> posts_;
    // The one wall-clock wait on the engine main thread; each arming gets a
    // new number, so a wait that fired before it was cancelled is ignored.
    boost::shared_ptr<AsyncTimer> timer_;
    std::uint64_t wait_ = 0;
    bool replanningPermitted_ = true;
    mutable std::mutex mutex_;
};

// The scheduler's file-local rules, open to tests.
class PostSchedulerAuxiliaryMethodsTesting
{
public:
    // How long the scheduler waits before the post's next step, truncated
    // to whole seconds.
    static std::int64_t
    waitingIntervalCalculation(const boost::shared_ptr<PostImpl>& post,
                               std::chrono::nanoseconds retryPause = std::chrono::seconds(60),
                               std::chrono::nanoseconds nextPublicationPause = std::chrono::seconds(10));
    // The start-up repair, without storing or logging; true when a post
    // changed.
    static bool processScheduledPosts(const std::vector<boost::shared_ptr<PostImpl>>& posts);
};

} // namespace instagramcommunity
} // namespace velquor
