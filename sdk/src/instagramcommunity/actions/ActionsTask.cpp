#include <velquor/instagramcommunity/ActionsTask.h>

#include <algorithm>
#include <stdexcept>

#include <boost/throw_exception.hpp>

namespace velquor
{
namespace instagramcommunity
{

ActionsTask::~ActionsTask() = default;

ActionTasksContext::ActionTasksContext() = default;
ActionTasksContext::~ActionTasksContext() = default;

void ActionTasksContext::add(const boost::shared_ptr<ActionsTask>& task)
{
    std::lock_guard<std::mutex> lock(mutex_);
    tasks_.push_back(task);
}

void ActionTasksContext::remove(const boost::shared_ptr<ActionsTask>& task)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = std::find(tasks_.begin(), tasks_.end(), task);
    if (found == tasks_.end())
        BOOST_THROW_EXCEPTION(std::runtime_error(
            "ActionTasksContext::remove: can't find actionsTask (possible, invalid Account)"));
    tasks_.erase(found);
}

void ActionTasksContext::removeAll()
{
    std::vector<boost::shared_ptr<ActionsTask>> tasks;
    std::lock_guard<std::mutex> lock(mutex_);
    tasks.swap(tasks_);
}

std::vector<boost::shared_ptr<ActionsTask>> ActionTasksContext::get() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return tasks_;
}

} // namespace instagramcommunity
} // namespace velquor
