#pragma once

// The poll of one account's activity feed. The feed requests and the merge
// into the event log come with the activity feed itself; until then the task
// keeps its switches and its handler and hands over nothing.

#include <atomic>
#include <mutex>
#include <vector>

#include <boost/enable_shared_from_this.hpp>
#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

namespace velquor
{
namespace instagramcommunity
{

class Account;
class Core;

// One entry of an account's activity feed.
class ActivityElement
{
public:
    virtual ~ActivityElement();
};

class ActivityFeedPollTask : public boost::enable_shared_from_this<ActivityFeedPollTask>
{
public:
    typedef boost::function<void(const std::vector<boost::shared_ptr<ActivityElement>>&)> Handler;

    // Idle until run.
    static boost::shared_ptr<ActivityFeedPollTask> create(const boost::shared_ptr<Core>& core,
                                                          const boost::shared_ptr<Account>& account);

    ActivityFeedPollTask(const boost::shared_ptr<Core>& core, const boost::shared_ptr<Account>& account);
    ~ActivityFeedPollTask();

    // A non-empty handler replaces the current one; the first poll step is
    // posted to the engine main thread.
    void run(Handler&& handler);
    void defaultHandler(const std::vector<boost::shared_ptr<ActivityElement>>& elements);
    // Posted to the engine main thread; nothing happens once the engine is
    // gone or being disposed.
    void pause();
    void resume();
    // Drops the handler and what it holds.
    void stop();

    bool running() const;
    bool paused() const;
    bool stopped() const;

private:
    void setPaused(bool value);

    boost::weak_ptr<Core> core_;
    boost::weak_ptr<Account> account_;
    mutable std::mutex mutex_;
    Handler handler_;
    std::atomic<bool> running_{false};
    std::atomic<bool> paused_{false};
    std::atomic<bool> stopped_{false};
};

} // namespace instagramcommunity
} // namespace velquor
