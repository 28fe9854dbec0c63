#pragma once

// What the actions, their tasks and the action queues need of the engine
// besides a worker's share: the engine-wide switches and limits, the
// restrictions, the account's queue, the affected lists an action writes,
// and the search of a user's posts the interaction action runs.

#include <chrono>
#include <string>

#include <boost/shared_ptr.hpp>

#include <velquor/instagramcommunity/common/WorkerServices.h>

namespace velquor
{
namespace instagramcommunity
{

class Account;
class ActionsQueueAccount;
class Photo;
class Restrictions;
class SearchAsyncBase;
class User;

// Each member as the Core's member of the same name, unless said otherwise.
class ActionServices : public virtual WorkerServices
{
public:
    virtual bool debugMode() const = 0;
    virtual bool directActionMode() const = 0;
    virtual bool unfollowListEnabled() const = 0;
    virtual std::chrono::nanoseconds getStandardActionTimeout() const = 0;
    virtual boost::shared_ptr<Restrictions> restrictions() const = 0;
    virtual boost::shared_ptr<ActionsQueueAccount>
    actionsQueueAccountPtr(const boost::shared_ptr<Account>& account) = 0;
    virtual void addToAffectedList(const boost::shared_ptr<Account>& account,
                                   const boost::shared_ptr<Photo>& photo) = 0;
    virtual void addToAffectedList(const boost::shared_ptr<Account>& account,
                                   const boost::shared_ptr<User>& user) = 0;
    // The paced search of the posts a query names (a user name: the user's).
    virtual boost::shared_ptr<SearchAsyncBase> moderatedPostsSearch(const boost::shared_ptr<Account>& account,
                                                                    const std::string& query) = 0;

protected:
    ~ActionServices() = default;
};

} // namespace instagramcommunity
} // namespace velquor
