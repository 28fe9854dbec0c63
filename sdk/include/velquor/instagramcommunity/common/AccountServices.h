#pragma once

// What the accounts and their contexts need of the engine besides a worker's
// share: the raw log, secrets, the info service, the current position, the
// engine-wide events, the account's row and registration, its action history,
// the search stages its relationship lists run, and the workers an account's
// context owns of the areas above the accounts, made for it: the context
// keeps each and switches them through their controls.

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include <velquor/instagramcommunity/common/AccountWorker.h>
#include <velquor/instagramcommunity/common/InstagramActionType.h>
#include <velquor/instagramcommunity/common/WorkerServices.h>

namespace velquor
{
class Log;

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
class Cryptography;
struct GeoPosition;
class LabeledTimingEvents;
class PostScheduler;
class SearchAsyncBase;
class SearchTasksContext;

// Each member as the Core's member of the same name, unless said otherwise.
class AccountServices : public virtual WorkerServices
{
public:
    // The log as given to the Core: null when none was.
    virtual boost::shared_ptr<velquor::Log> logPtr() const = 0;
    virtual const Cryptography& cryptography() const = 0;
    virtual std::string infoServiceHost() const = 0;
    virtual unsigned short infoServicePort() const = 0;
    virtual void queryCurrentLocation(boost::function<void(const GeoPosition&)> callback) = 0;
    virtual boost::shared_ptr<LabeledTimingEvents> globalTimingEvents() = 0;

    // The registered accounts.
    virtual bool updateAccount(boost::shared_ptr<Account> account) = 0;
    virtual void registerAccountContext(const boost::shared_ptr<Account>& account,
                                        const boost::weak_ptr<AccountContext>& context) = 0;
    virtual std::vector<int> actionsHistory(const boost::shared_ptr<Account>& account,
                                            const std::set<InstagramActionType>& types, unsigned count,
                                            std::chrono::nanoseconds step,
                                            std::chrono::system_clock::time_point end) = 0;

    // --- What an account's context owns of the areas above the accounts ---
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
    // A new post scheduler of the account; its context makes the one it keeps.
    virtual boost::shared_ptr<PostScheduler> makePostScheduler(const boost::shared_ptr<Account>& account) = 0;

    // --- Search stages the relationship lists run ---
    // The paced search of the users a query names, pause apart.
    virtual boost::shared_ptr<SearchAsyncBase> moderatedUsersSearch(const boost::shared_ptr<Account>& account,
                                                                    const std::string& query,
                                                                    std::chrono::nanoseconds pause) = 0;
    // The source's results without repeats, each with its picture downloaded.
    virtual boost::shared_ptr<SearchAsyncBase>
    distinctWithThumbnails(const boost::shared_ptr<Account>& account,
                           const boost::shared_ptr<SearchAsyncBase>& source) = 0;

protected:
    ~AccountServices() = default;
};

} // namespace instagramcommunity
} // namespace velquor
