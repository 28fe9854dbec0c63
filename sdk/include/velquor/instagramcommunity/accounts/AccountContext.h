#pragma once

// The per-account hub: it owns what exists once per account (action queue,
// task manager, restriction rules, black and unfollow lists, event log,
// task lists, action status, user cache, activity poll, own user, followers
// and following lists, post scheduler) and carries the account's switches.
// The Core's accounts map owns it; everything else holds it weakly.

#include <atomic>
#include <memory>
#include <mutex>
#include <set>

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/signals2/signal.hpp>
#include <boost/weak_ptr.hpp>

#include <velquor/instagramcommunity/common/AccountWorker.h>
#include <velquor/instagramcommunity/common/CoreSettings.h>
#include <velquor/instagramcommunity/common/InstagramActionType.h>
#include <velquor/instagramcommunity/records/Photo.h>
#include <velquor/instagramcommunity/records/User.h>

namespace velquor
{
namespace instagramcommunity
{

class Account;
class AccountPollControl;
class AccountQueueControl;
class ActionStatus;
class ActionTasksContext;
class ActionsQueueAccount;
class ActionsRestrictionRules;
class ActionsTasksManager;
class ActivityFeedPollTask;
class AccountServices;
class LabeledTimingEventsImpl;
class PostScheduler;
class RelationshipUsers;
class SearchTask;
class SearchTasksContext;
class UserCache;
class UsersListInternal;

class AccountContext
{
public:
    // Made and registered outside the Core's accounts map: for engine parts
    // that work over a bare account (records, statistics).
    static boost::shared_ptr<AccountContext> create(const boost::shared_ptr<AccountServices>& core,
                                                    const boost::shared_ptr<Account>& account);

    // std::runtime_error "account_context: invalid core ptr" / "...invalid
    // account ptr" for a null argument.
    AccountContext(const boost::shared_ptr<AccountServices>& core, const boost::shared_ptr<Account>& account);
    ~AccountContext();

    // --- under the context's mutex ---
    bool enabled() const;
    // On a change the poll and the queue follow: disabling pauses both,
    // enabling resumes the poll, and the queue unless actions are paused.
    void enable(bool value);
    void pauseActions();
    // The queue resumes only while enabled.
    void resumeActions();
    // Made on first use; empty once the Core is gone.
    boost::shared_ptr<PostScheduler> postScheduler();

    // --- switches ---
    // Stops the activity poll and marks the context disposing for good;
    // nothing once the Core is gone.
    void stop();
    bool disposing() const;
    bool orderedActionsTaskPerforming();
    // Emits only on a change.
    void setOrderedActionsTaskPerforming(bool value);
    void callOrderedTaskPerformingSignal(bool value);
    // Connected for the life of the context.
    void subscribeOnOrderedTaskPerformingChanges(const boost::function<void(bool)>& callback);
    void setActionsIntensity(ActionsIntensity intensity);

    // --- what the context owns; callers never own what is returned ---
    boost::shared_ptr<Account> account() const;
    const boost::shared_ptr<LabeledTimingEventsImpl>& timingEvents() const;
    SearchTasksContext& searchTasks();
    const SearchTasksContext& searchTasks() const;
    ActionTasksContext& actionTasks();
    const ActionTasksContext& actionTasks() const;
    ActionStatus& actionStatus();
    boost::shared_ptr<ActionsQueueAccount> actionsQueueAccountPtr() const;
    boost::shared_ptr<ActionsTasksManager> actionsTasksManagerPtr() const;
    boost::shared_ptr<ActionsRestrictionRules> restrictionRules() const;
    boost::shared_ptr<UsersListInternal> blackList();
    boost::shared_ptr<UsersListInternal> unfollowList();
    // Built on first use; a fake list, not kept, once the Core is gone.
    boost::shared_ptr<RelationshipUsers> following();
    boost::shared_ptr<RelationshipUsers> followers();
    // The plain fetcher inside following(); empty before it was built.
    boost::shared_ptr<RelationshipUsers> followingList();
    const boost::shared_ptr<UserCache>& userCache() const;
    boost::shared_ptr<ActivityFeedPollTask> activityPoll() const;
    boost::shared_ptr<User> selfUser() const;
    boost::shared_ptr<SearchTask> userProfile() const;

    void setSelfUser(const boost::shared_ptr<User>& user);
    void setUserProfile(boost::shared_ptr<SearchTask> task);

    // --- restored sets, polls and the info request ---
    // Each needs the Core and the account's database id; database errors
    // pass to the caller.
    void loadSelfUser();
    void loadAffectedPhotos();
    // The interaction time of a user is the latest of its rows.
    void loadAffectedUsers();
    // A record is held once however many handles reach it.
    void addToAffectedList(const boost::shared_ptr<Photo>& photo);
    void addToAffectedList(const boost::shared_ptr<User>& user);
    std::size_t affectedPhotosCount() const;
    std::size_t affectedUsersCount() const;
    // std::logic_error "uninitialized activity poll task" after stop.
    void runPermanentActivityPoll();
    // One extra poll with a task of its own, then callback; at once when the
    // account is not logged in.
    void pollActivityFeed(const boost::function<void()>& callback);
    // GET "/getinfo" from the maker's info service through the account's own
    // connection settings, without its session's cookies or headers; the
    // reply is only logged (cut). Nothing without an info host.
    void queryInfo();

    // --- diagnostics; nothing in the application starts them ---
    // Each holds the Core and the account weakly: a step that finds either
    // gone ends its chain. Periods come from the Core's options; every call
    // starts a chain of its own.
    // Each period, logs the account's counts of type over the last four
    // hours in ten-minute steps, oldest first.
    static void runDbgHistogramTask(const boost::shared_ptr<AccountServices>& core,
                                    const boost::shared_ptr<Account>& account, InstagramActionType type);
    // After the delay switches the account off, after the same delay again
    // back on; once.
    static void runDbgEnableAccountTask(const boost::shared_ptr<AccountServices>& core,
                                        const boost::shared_ptr<Account>& account);
    // Each period, logs the account's likes and comments of the last day.
    static void runDbgStatsTask(const boost::shared_ptr<AccountServices>& core,
                                const boost::shared_ptr<Account>& account);

private:
    void enableAccount();
    void disableAccount();
    boost::shared_ptr<AccountPollControl> activityPollControl() const;

    boost::signals2::signal<void(bool)> orderedSignal_;
    boost::weak_ptr<AccountServices> core_;
    boost::shared_ptr<Account> account_;
    boost::shared_ptr<SearchTasksContext> searchTasks_;
    boost::shared_ptr<ActionTasksContext> actionTasks_;
    AccountWorker<ActionsQueueAccount, AccountQueueControl> actionsQueue_;
    boost::shared_ptr<LabeledTimingEventsImpl> timingEvents_;
    boost::shared_ptr<ActionStatus> actionStatus_;
    boost::shared_ptr<SearchTask> userProfile_;
    boost::shared_ptr<ActionsRestrictionRules> restrictionRules_;
    boost::shared_ptr<UsersListInternal> blackList_;
    boost::shared_ptr<UsersListInternal> unfollowList_;
    boost::shared_ptr<ActionsTasksManager> tasksManager_;
    boost::shared_ptr<PostScheduler> postScheduler_;
    std::set<boost::shared_ptr<Photo::Impl>> affectedMedia_;
    std::set<boost::shared_ptr<User::Impl>> affectedUsers_;
    AccountWorker<ActivityFeedPollTask, AccountPollControl> activityPoll_;
    boost::shared_ptr<User> selfUser_;
    boost::shared_ptr<RelationshipUsers> following_;
    boost::shared_ptr<RelationshipUsers> followingList_;
    boost::shared_ptr<RelationshipUsers> followers_;
    boost::shared_ptr<UserCache> userCache_;
    std::unique_ptr<std::mutex> mutex_;
    std::atomic<bool> orderedPerforming_{false};
    bool enabled_ = true;
    bool actionsPaused_ = false;
    std::atomic<bool> disposing_{false};
    // Guards what the GUI thread and the engine main thread may reach at
    // once: the lazily built lists, the sets, the replaceable members. A
    // leaf: taken under mutex_, never the other way round.
    mutable std::mutex guard_;
};

} // namespace instagramcommunity
} // namespace velquor
