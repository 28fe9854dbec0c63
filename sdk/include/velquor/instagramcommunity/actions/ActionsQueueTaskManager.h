#pragma once

// What an action task holds instead of its queue: it makes the task queue,
// registers it with the account's task manager and routes the task's
// commands. Adding, pausing and stopping go straight to the queue; starting
// and resuming go through the task manager, which decides whether the queue
// runs now or waits in line.

#include <boost/enable_shared_from_this.hpp>
#include <boost/format/format_fwd.hpp>
#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include <velquor/instagramcommunity/accounts/TaskState.h>
#include <velquor/instagramcommunity/actions/ActionsQueueTask.h>
#include <velquor/instagramcommunity/common/InstagramActionType.h>

namespace velquor
{
enum class LogLevel : int;

namespace instagramcommunity
{

class ActionsQueueAccount;
class ActionsTasksManager;
class ActionServices;

class ActionsQueueTaskManager : public boost::enable_shared_from_this<ActionsQueueTaskManager>
{
public:
    static boost::shared_ptr<ActionsQueueTaskManager>
    create(const boost::shared_ptr<ActionServices>& core,
           const boost::shared_ptr<ActionsQueueAccount>& accountQueue,
           const boost::shared_ptr<ActionsTasksManager>& tasksManager, const TaskState& state,
           InstagramActionType type, long timestamp);
    ~ActionsQueueTaskManager();

    void add(const boost::shared_ptr<InstagramAction>& action, const ActionsQueueTask::Callback& callback);
    void start();
    void resume();
    void pause();
    void stop();
    // The callback hears every state first; the task manager after it.
    void subscribeOnTaskStateChanged(const boost::function<void(const TaskState&)>& callback);
    void* internalId() const;
    const boost::shared_ptr<ActionsQueueTask>& taskQueue() const;

protected:
    ActionsQueueTaskManager(const boost::shared_ptr<ActionServices>& core,
                            const boost::shared_ptr<ActionsQueueAccount>& accountQueue,
                            const boost::shared_ptr<ActionsTasksManager>& tasksManager,
                            const TaskState& state, InstagramActionType type, long timestamp);

private:
    void doOnTaskStateChanged(TaskState state);
    void log(LogLevel level, const boost::format& text) const;

    boost::weak_ptr<ActionServices> core_;
    boost::shared_ptr<ActionsQueueTask> taskQueue_;
    boost::weak_ptr<ActionsTasksManager> tasksManager_;
};

} // namespace instagramcommunity
} // namespace velquor
