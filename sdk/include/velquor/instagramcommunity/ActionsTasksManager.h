#pragma once

// One account's action-task manager. It follows its context's
// ordered-performing switch; ordering the tasks comes with the tasks.

#include <atomic>

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

namespace velquor
{
namespace instagramcommunity
{

class Account;
class Core;

class ActionsTasksManager : public boost::enable_shared_from_this<ActionsTasksManager>
{
public:
    static boost::shared_ptr<ActionsTasksManager> create(const boost::shared_ptr<Core>& core,
                                                         const boost::shared_ptr<Account>& account);

    ActionsTasksManager(const boost::shared_ptr<Core>& core, const boost::shared_ptr<Account>& account);
    ~ActionsTasksManager();

    // Subscribes to the account context's ordered-performing switch; nothing
    // when the Core or the context is gone.
    void init();
    // The switch as last announced.
    bool orderedPerforming() const;

private:
    boost::weak_ptr<Core> core_;
    boost::weak_ptr<Account> account_;
    std::atomic<bool> ordered_{false};
};

} // namespace instagramcommunity
} // namespace velquor
