/*
 * Ties one ActionsQueueTask to the ActionsTasksManager that tracks it. The constructor makes the
 * queue and registers it under the queue's internalId(), and that id is the key for later calls to
 * the manager. start() and resume() are requests to the manager, while add(), pause() and stop()
 * go straight to the queue. State changes travel back from the queue to the manager once
 * subscribeOnTaskStateChanged() has been called. The services and the manager are held weakly, so
 * either may go away first.
 */
#include <velquor/instagramcommunity/actions/ActionsQueueTaskManager.h>

#include <boost/format.hpp>

#include <velquor/Log.h>
#include <velquor/instagramcommunity/actions/ActionsTasksManager.h>
#include <velquor/instagramcommunity/common/ActionServices.h>

#include "../../details/MakeSharedHelper.h"

namespace velquor
{
namespace instagramcommunity
{

// The result has to be owned by a shared pointer, because subscribeOnTaskStateChanged() calls
// shared_from_this().
boost::shared_ptr<ActionsQueueTaskManager>
ActionsQueueTaskManager::create(const boost::shared_ptr<ActionServices>& core,
                                const boost::shared_ptr<ActionsQueueAccount>& accountQueue,
                                const boost::shared_ptr<ActionsTasksManager>& tasksManager,
                                const TaskState& state, InstagramActionType type, long timestamp)
{
    return velquor::details::makeShared<ActionsQueueTaskManager>(core, accountQueue, tasksManager, state,
                                                                 type, timestamp);
}

// The queue gets its own TaskState built from the value alone, while the manager's entry receives
// the whole state. Registration comes in the body because it needs the id of the finished queue.
ActionsQueueTaskManager::ActionsQueueTaskManager(const boost::shared_ptr<ActionServices>& core,
                                                 const boost::shared_ptr<ActionsQueueAccount>& accountQueue,
                                                 const boost::shared_ptr<ActionsTasksManager>& tasksManager,
                                                 const TaskState& state, InstagramActionType type,
                                                 long timestamp)
    : core_(core), taskQueue_(ActionsQueueTask::create(core, accountQueue, TaskState(state.value))),
      tasksManager_(tasksManager)
{
    // Without a manager nothing is registered, and start() and resume() later return without
    // effect.
    if (tasksManager)
        tasksManager->add(ManagedItem{taskQueue_, type, state, taskQueue_->internalId(), timestamp});
}

ActionsQueueTaskManager::~ActionsQueueTaskManager() = default;

// The id is the address of this object, so it is unique only while the object lives. It appears in
// the log lines; the manager knows the queue by taskQueue_->internalId() instead.
void* ActionsQueueTaskManager::internalId() const
{
    return const_cast<ActionsQueueTaskManager*>(this);
}

const boost::shared_ptr<ActionsQueueTask>& ActionsQueueTaskManager::taskQueue() const
{
    return taskQueue_;
}

void ActionsQueueTaskManager::log(LogLevel level, const boost::format& text) const
{
    if (const boost::shared_ptr<ActionServices> core = core_.lock())
        core->log()->write(level, "ActionsQueueTaskManager", text);
}

// Needs no manager, so actions can be queued whether or not one is still alive.
void ActionsQueueTaskManager::add(const boost::shared_ptr<InstagramAction>& action,
                                  const ActionsQueueTask::Callback& callback)
{
    log(LogLevel::Info, boost::format("add (internalId = %1%): call at the queue with internalId = %2%") %
                            internalId() % taskQueue_->internalId());
    taskQueue_->add(action, callback);
}

// Asks the manager rather than the queue, passing only the id used at registration. When the
// manager is gone the call ends before the log line.
void ActionsQueueTaskManager::start()
{
    const boost::shared_ptr<ActionsTasksManager> manager = tasksManager_.lock();
    if (!manager)
        return;
    log(LogLevel::Info, boost::format("start (internalId = %1%): call at the queue with internalId = %2%") %
                            internalId() % taskQueue_->internalId());
    manager->start(taskQueue_->internalId());
}

void ActionsQueueTaskManager::resume()
{
    const boost::shared_ptr<ActionsTasksManager> manager = tasksManager_.lock();
    if (!manager)
        return;
    log(LogLevel::Info, boost::format("resume (internalId = %1%): call at the queue with internalId = %2%") %
                            internalId() % taskQueue_->internalId());
    manager->resume(taskQueue_->internalId());
}

// Unlike resume(), this acts on the queue directly and so still works after the manager is gone.
// The manager learns the outcome through doOnTaskStateChanged().
void ActionsQueueTaskManager::pause()
{
    log(LogLevel::Info, boost::format("pause (internalId = %1%): call at the queue with internalId = %2%") %
                            internalId() % taskQueue_->internalId());
    taskQueue_->pause();
}

void ActionsQueueTaskManager::stop()
{
    log(LogLevel::Info, boost::format("stop (internalId = %1%): call at the queue with internalId = %2%") %
                            internalId() % taskQueue_->internalId());
    taskQueue_->stop();
}

void ActionsQueueTaskManager::subscribeOnTaskStateChanged(
    const boost::function<void(const TaskState&)>& callback)
{
    taskQueue_->subscribeOnTaskStateChanged(callback);
    // The queue belongs to this object and keeps the lambda, so a strong pointer in it would form
    // a cycle and neither would be freed. The caller's callback is registered first, the
    // forwarding to the manager second.
    const boost::weak_ptr<ActionsQueueTaskManager> weak = shared_from_this();
    taskQueue_->subscribeOnTaskStateChanged(
        [weak](const TaskState& state)
        {
            if (const boost::shared_ptr<ActionsQueueTaskManager> self = weak.lock())
                self->doOnTaskStateChanged(state);
        });
}

// Keeps the manager's entry in step with the queue, and does nothing once the manager is gone.
void ActionsQueueTaskManager::doOnTaskStateChanged(TaskState state)
{
    if (const boost::shared_ptr<ActionsTasksManager> manager = tasksManager_.lock())
        manager->updateState(taskQueue_->internalId(), state);
}

} // namespace instagramcommunity
} // namespace velquor
