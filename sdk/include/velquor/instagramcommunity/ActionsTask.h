#pragma once

// An action task as the account context and the Core hold it, and the
// account's list of them.

#include <mutex>
#include <vector>

#include <boost/shared_ptr.hpp>

#include <velquor/instagramcommunity/TaskState.h>

namespace velquor
{
namespace instagramcommunity
{

class Account;
class InstagramAction;

class ActionsTask
{
public:
    virtual ~ActionsTask();

    virtual boost::shared_ptr<Account> account() const = 0;
    virtual TaskState state() const = 0;
    virtual void deleteTask() = 0;
    // restoring: false when the action comes back from its stored row.
    virtual void add(const boost::shared_ptr<InstagramAction>& action, bool restoring) = 0;
};

// The account's action tasks, in the order they were added.
class ActionTasksContext
{
public:
    ActionTasksContext();
    ~ActionTasksContext();

    void add(const boost::shared_ptr<ActionsTask>& task);
    // std::runtime_error when the task is not held.
    void remove(const boost::shared_ptr<ActionsTask>& task);
    void removeAll();
    std::vector<boost::shared_ptr<ActionsTask>> get() const;

private:
    mutable std::mutex mutex_;
    std::vector<boost::shared_ptr<ActionsTask>> tasks_;
};

} // namespace instagramcommunity
} // namespace velquor
