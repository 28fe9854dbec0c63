#pragma once

// What the engine's areas below the Core need of the engine: its log, threads,
// database, request performers, user caches, site, an account's event log,
// word of new activity, the readers a record hands out, the classifiers; for
// the accounts, actions, post schedulers and services its options, settings,
// switches, folders, the registered accounts and what an account context owns
// of the areas above it. The Core provides it; those areas hold this and never
// the Core, so they build and are read without it.

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include <boost/function.hpp>
#include <boost/optional/optional.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include <velquor/instagramcommunity/common/AccountWorker.h>
#include <velquor/instagramcommunity/common/InstagramActionType.h>
#include <velquor/instagramcommunity/common/TargetVariable.h>

namespace velquor
{
class AsyncContext;
class Log;

namespace http
{
class HttpRequestPerform;
} // namespace http

namespace instagram
{
class InternalSettigns;
struct SiteAddress;
} // namespace instagram

namespace instagramml
{
class AccountClassificator;
} // namespace instagramml

namespace instagramcommunity
{

class Account;
class AccountContext;
class AccountPollControl;
class AccountQueueControl;
class ActionTasksContext;
class ActionsQueueAccount;
class ActionsTasksManager;
class ActivityFeedPollTask;
class Core;
struct CoreOptions;
class CoreSettings;
class Cryptography;
class Database;
enum class DatabaseRelationshipType : int;
struct GeoPosition;
struct Event;
struct EventParties;
class LabeledTimingEvents;
class Photo;
struct PhotoIdentities;
class PostScheduler;
class SearchAsyncBase;
class SearchTasksContext;
class ReceiveComments;
class Restrictions;
class User;
class UserCache;
class UserPosts;

class EngineServices
{
public:
    // The engine log; never null.
    virtual boost::shared_ptr<velquor::Log> log() const = 0;
    virtual Database& database() = 0;
    virtual const Database& database() const = 0;
    // The engine main thread (runAsync) and the processing pool
    // (runProcessing).
    virtual const AsyncContext& executor() const = 0;
    // The account's own performer, else the engine's plain one.
    virtual boost::shared_ptr<http::HttpRequestPerform>
    requestPerformer(const boost::shared_ptr<Account>& account) = 0;
    // The cache of the account's live context, else the engine's own.
    virtual boost::shared_ptr<UserCache> userCache(const boost::shared_ptr<Account>& account) const = 0;
    // Where a user's picture file of that name is kept.
    virtual std::string userPath(const std::string& name) const = 0;
    // The account's persisted event log.
    virtual LabeledTimingEvents& events(const boost::shared_ptr<Account>& account) = 0;
    // Calls onUpdated on the engine main thread whenever the account's activity
    // feed brings something new; nothing for an account without a context.
    virtual void watchActivity(const boost::shared_ptr<Account>& account,
                               const boost::function<void()>& onUpdated) = 0;
    // The statistics' current second: the Core's statsClock option, else
    // time().
    virtual long statsNow() const = 0;
    // Instagram's web site as the engine was made with it.
    virtual const instagram::SiteAddress& site() const = 0;
    // The engine's photo records by id and by code.
    virtual PhotoIdentities& photoIdentities() = 0;
    // The readers of a post's comments and of a user's posts.
    virtual boost::shared_ptr<ReceiveComments> receiveComments(const boost::shared_ptr<Account>& account,
                                                               const std::string& code) = 0;
    virtual boost::shared_ptr<UserPosts> userPosts(const boost::shared_ptr<Account>& account,
                                                   const std::string& userName) = 0;
    // A new post scheduler of the account; its context makes the one it keeps.
    virtual boost::shared_ptr<PostScheduler> makePostScheduler(const boost::shared_ptr<Account>& account) = 0;
    // The classifier built for the target; null when there is none.
    virtual boost::shared_ptr<instagramml::AccountClassificator>
    getAccountClassificator(TargetVariable target) const = 0;
    // The Core behind these services, handed on to callers above the lower
    // areas (a record's getCore); empty once it is gone.
    virtual boost::shared_ptr<Core> owningCore() = 0;

    // --- for the accounts, actions, post schedulers and services: each as
    // the Core's member of the same name ---

    // The engine main thread and the processing pool, for timers and the
    // HTTP context.
    virtual AsyncContext& executor() = 0;
    // The log as given to the Core: null when none was.
    virtual boost::shared_ptr<velquor::Log> logPtr() const = 0;
    virtual const CoreOptions& options() const = 0;
    virtual const Cryptography& cryptography() const = 0;
    virtual boost::shared_ptr<const CoreSettings> settings() const = 0;
    virtual boost::shared_ptr<instagram::InternalSettigns> getInternalSettings() const = 0;
    virtual boost::shared_ptr<Restrictions> restrictions() const = 0;
    virtual boost::shared_ptr<LabeledTimingEvents> globalTimingEvents() = 0;
    virtual std::chrono::nanoseconds getStandardActionTimeout() const = 0;
    virtual std::string infoServiceHost() const = 0;
    virtual unsigned short infoServicePort() const = 0;
    virtual bool debugMode() const = 0;
    virtual bool directActionMode() const = 0;
    virtual bool getClassificationEnable() const = 0;
    virtual bool unfollowListEnabled() const = 0;
    virtual std::string tempPath() const = 0;
    virtual std::string photoPath() const = 0;
    virtual std::string photoPath(const std::string& name) const = 0;
    virtual void queryCurrentLocation(boost::function<void(const GeoPosition&)> callback) = 0;

    // The registered accounts.
    virtual bool updateAccount(boost::shared_ptr<Account> account) = 0;
    virtual boost::weak_ptr<AccountContext>
    accountContext(const boost::shared_ptr<const Account>& account) const = 0;
    virtual void registerAccountContext(const boost::shared_ptr<Account>& account,
                                        const boost::weak_ptr<AccountContext>& context) = 0;
    // Whether the account's unfollow list holds that Instagram id: false for
    // an empty id or an account without a live context. For the records,
    // which may not see the account's context.
    virtual bool unfollowListHolds(const boost::shared_ptr<const Account>& account,
                                   const std::string& userId) const = 0;
    virtual bool accountDisposing(const boost::shared_ptr<const Account>& account) const = 0;
    virtual boost::shared_ptr<ActionsQueueAccount>
    actionsQueueAccountPtr(const boost::shared_ptr<Account>& account) = 0;
    virtual void addToRelationshipUsers(const boost::shared_ptr<Account>& account,
                                        const boost::shared_ptr<User>& user, DatabaseRelationshipType type,
                                        long long timestamp) = 0;
    virtual void addToAffectedList(const boost::shared_ptr<Account>& account,
                                   const boost::shared_ptr<Photo>& photo) = 0;
    virtual void addToAffectedList(const boost::shared_ptr<Account>& account,
                                   const boost::shared_ptr<User>& user) = 0;
    virtual std::vector<int> actionsHistory(const boost::shared_ptr<Account>& account,
                                            const std::set<InstagramActionType>& types, unsigned count,
                                            std::chrono::nanoseconds step,
                                            std::chrono::system_clock::time_point end) = 0;
    // --- What an account's context owns of the areas above the accounts,
    // made for it: the context keeps each and switches the workers through
    // their controls ---
    // The empty lists of the account's search and action tasks.
    virtual boost::shared_ptr<SearchTasksContext> makeSearchTasksContext() = 0;
    virtual boost::shared_ptr<ActionTasksContext> makeActionTasksContext() = 0;
    // The action queue; throws "AsyncContext: deadlock detected" while the
    // engine is disposed.
    virtual AccountWorker<ActionsQueueAccount, AccountQueueControl>
    makeActionsQueue(const boost::shared_ptr<Account>& account) = 0;
    virtual boost::shared_ptr<ActionsTasksManager>
    makeActionsTasksManager(const boost::shared_ptr<Account>& account) = 0;
    // A poll of the account's activity feed; nothing runs until its control
    // runs it.
    virtual AccountWorker<ActivityFeedPollTask, AccountPollControl>
    makeActivityPoll(const boost::shared_ptr<Account>& account) = 0;

    // --- The records an event names, for the event log below them ---
    // The stored keys of the event's user and post.
    virtual EventParties eventParties(const Event& event) const = 0;
    // Names in the event the account's user of that id and, when a code is
    // given, its post of that code: an event read back from the log.
    virtual void nameEventParties(Event& event, const boost::shared_ptr<Account>& account,
                                  const std::string& userId,
                                  const boost::optional<std::string>& photoCode) = 0;

    // --- Search stages the areas below the services run ---
    // The paced search of the posts a query names (a user name: the user's).
    virtual boost::shared_ptr<SearchAsyncBase> moderatedPostsSearch(const boost::shared_ptr<Account>& account,
                                                                    const std::string& query) = 0;
    // The paced search of the users a query names, pause apart.
    virtual boost::shared_ptr<SearchAsyncBase> moderatedUsersSearch(const boost::shared_ptr<Account>& account,
                                                                    const std::string& query,
                                                                    std::chrono::nanoseconds pause) = 0;
    // The source's results without repeats, each with its picture downloaded.
    virtual boost::shared_ptr<SearchAsyncBase>
    distinctWithThumbnails(const boost::shared_ptr<Account>& account,
                           const boost::shared_ptr<SearchAsyncBase>& source) = 0;

protected:
    // Never deleted through this interface: its owner keeps it alive.
    ~EngineServices() = default;
};

// The engine's executor as a pointer that shares the engine's lifetime, for
// what takes the engine's threads alone; null for null services.
inline boost::shared_ptr<AsyncContext> executorOf(const boost::shared_ptr<EngineServices>& services)
{
    return services ? boost::shared_ptr<AsyncContext>(services, &services->executor())
                    : boost::shared_ptr<AsyncContext>();
}

} // namespace instagramcommunity
} // namespace velquor
