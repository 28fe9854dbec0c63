#pragma once

// An action task as the account context and the Core hold it: an account's
// stored batch of actions of one type with its state, counters and signals,
// and the account's list of them.

#include <mutex>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <boost/signals2/signal.hpp>

#include <velquor/instagramcommunity/accounts/TaskState.h>
#include <velquor/instagramcommunity/common/Attribute.h>
#include <velquor/instagramcommunity/common/InstagramActionType.h>

namespace velquor
{
namespace instagramcommunity
{

class Account;
class InstagramAction;
class Photo;
class SearchResult;
class User;
struct ActionResult;

// The signals are emitted on the engine main thread, never on the thread
// that caused the change, and outside every lock of the task.
class TaskStateNotifier
{
public:
    virtual ~TaskStateNotifier();
    // After the task took over and stored a new state.
    boost::signals2::signal<void(const TaskState&)> stateSignal;
};

class TaskCountersNotifier
{
public:
    virtual ~TaskCountersNotifier();
    // After a final outcome of an action changed the counters.
    boost::signals2::signal<void()> countersSignal;
};

class ActionResultsNotifier
{
public:
    virtual ~ActionResultsNotifier();
    // The interim results as one batch; every other result alone.
    boost::signals2::signal<void(const std::vector<ActionResult>&)> resultsSignal;
};

class ActionsTaskNotifier : public TaskStateNotifier,
                            public TaskCountersNotifier,
                            public ActionResultsNotifier
{
};

class ActionsTaskBase : public ActionsTaskNotifier
{
public:
    virtual boost::shared_ptr<Account> account() const = 0;
    virtual TaskState state() const = 0;
    // Requests to the task's queue: the state changes when the queue
    // reports it.
    virtual void start() = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual void deleteTask() = 0;
    virtual int totalActionsCount() const = 0;
    virtual int completedActionsCount() const = 0;
    virtual int failedActionsCount() const = 0;
    virtual int skippedActionsCount() const = 0;
    virtual int cancelledActionsCount() const = 0;
    ~ActionsTaskBase() override;
};

class ActionsTask : public ActionsTaskBase, public Attribute
{
public:
    virtual InstagramActionType type() const = 0;
    // Creation time in whole seconds since 1970.
    virtual long timestamp() const = 0;
    // Make the action of the task's type for the target and attach it.
    virtual void add(const boost::shared_ptr<SearchResult>& result) = 0;
    virtual void add(const boost::shared_ptr<User>& user) = 0;
    virtual void add(const boost::shared_ptr<Photo>& photo) = 0;
    // Attaches an existing action; writeToDb false when it comes back from
    // its stored row.
    virtual void add(const boost::shared_ptr<InstagramAction>& action, bool writeToDb) = 0;
};

// The account's action tasks, in the order they were added. Locked, so that
// readers on other threads see a whole list.
class ActionTasksContext
{
public:
    ActionTasksContext();
    ~ActionTasksContext();

    // std::runtime_error for a null task; a task already held is added again.
    void add(const boost::shared_ptr<ActionsTask>& task);
    // Asks the task to delete itself, then lets it go; std::runtime_error
    // when the task is not held.
    void remove(const boost::shared_ptr<ActionsTask>& task);
    // Asks every task to delete itself, then empties the list.
    void removeAll();
    std::vector<boost::shared_ptr<ActionsTask>> get() const;
    int count() const;
    // std::out_of_range for an index outside the list.
    boost::shared_ptr<ActionsTask> at(int index) const;

private:
    mutable std::mutex mutex_;
    std::vector<boost::shared_ptr<ActionsTask>> tasks_;
};

} // namespace instagramcommunity
} // namespace velquor
