#pragma once

// One account's action queue: first in, first out, one action at a time.
// Until the actions arrive it keeps its switches and its rules.

#include <mutex>

#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

namespace velquor
{
namespace instagramcommunity
{

class Account;
class ActionsRestrictionRules;
class Core;

class ActionsQueueAccount
{
public:
    static boost::shared_ptr<ActionsQueueAccount> create(const boost::shared_ptr<Core>& core,
                                                         const boost::shared_ptr<Account>& account);

    ActionsQueueAccount(const boost::shared_ptr<Core>& core, const boost::shared_ptr<Account>& account);
    ~ActionsQueueAccount();

    // No new action starts; nothing when paused or stopped already.
    void pause();
    // Clears the pause.
    void resume();
    // Once: drops the waiting actions for good.
    void stop();
    bool paused() const;
    bool stopped() const;

    void setRestriction(const boost::shared_ptr<ActionsRestrictionRules>& rules);
    boost::shared_ptr<ActionsRestrictionRules> restriction() const;

private:
    boost::weak_ptr<Core> core_;
    boost::weak_ptr<Account> account_;
    mutable std::mutex mutex_;
    boost::shared_ptr<ActionsRestrictionRules> rules_;
    bool paused_ = false;
    bool stopped_ = false;
};

} // namespace instagramcommunity
} // namespace velquor
