/*
 * Keeps a list of tasks behind one mutex, in the order they were added. Taking a task out also
 * deletes it through deleteTask(), and readers get copies, so they can walk the list without
 * holding the lock.
 */
#include <velquor/instagramcommunity/actions/ActionsTask.h>

#include <algorithm>
#include <stdexcept>

#include <boost/throw_exception.hpp>

#include <velquor/instagramcommunity/actions/InstagramAction.h>

namespace velquor
{
namespace instagramcommunity
{

TaskStateNotifier::~TaskStateNotifier() = default;
TaskCountersNotifier::~TaskCountersNotifier() = default;
ActionResultsNotifier::~ActionResultsNotifier() = default;
ActionsTaskBase::~ActionsTaskBase() = default;

ActionTasksContext::ActionTasksContext() = default;
ActionTasksContext::~ActionTasksContext() = default;

void ActionTasksContext::add(const boost::shared_ptr<ActionsTask>& task)
{
    // Keeps null out of the list, so the loops and remove() can call through each entry unchecked.
    if (!task)
        BOOST_THROW_EXCEPTION(std::runtime_error("ActionTasksContext::add: invalid pointer"));
    std::lock_guard<std::mutex> lock(mutex_);
    tasks_.push_back(task);
}

void ActionTasksContext::remove(const boost::shared_ptr<ActionsTask>& task)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Compares pointers, so the very object that was added must be passed. An unknown task throws
    // and leaves the list as it was.
    const auto found = std::find(tasks_.begin(), tasks_.end(), task);
    if (found == tasks_.end())
        BOOST_THROW_EXCEPTION(std::runtime_error(
            "ActionTasksContext::remove: can't find actionsTask (possible, invalid Account)"));
    (*found)->deleteTask();
    tasks_.erase(found);
}

void ActionTasksContext::removeAll()
{
    // Declared before the lock and therefore destroyed after it: the last references to the tasks
    // are dropped with the mutex already released.
    std::vector<boost::shared_ptr<ActionsTask>> tasks;
    std::lock_guard<std::mutex> lock(mutex_);
    for (const boost::shared_ptr<ActionsTask>& task : tasks_)
        task->deleteTask();
    tasks.swap(tasks_);
}

std::vector<boost::shared_ptr<ActionsTask>> ActionTasksContext::get() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return tasks_;
}

int ActionTasksContext::count() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(tasks_.size());
}

boost::shared_ptr<ActionsTask> ActionTasksContext::at(int index) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Rejects negatives before the cast to an unsigned type; vector::at throws the same exception
    // type for an index past the end.
    if (index < 0)
        BOOST_THROW_EXCEPTION(std::out_of_range("ActionTasksContext::at: invalid index"));
    return tasks_.at(static_cast<std::size_t>(index));
}

} // namespace instagramcommunity
} // namespace velquor
