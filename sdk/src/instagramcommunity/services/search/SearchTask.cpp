#include <velquor/instagramcommunity/SearchTask.h>

#include <algorithm>
#include <stdexcept>

#include <boost/throw_exception.hpp>

namespace velquor
{
namespace instagramcommunity
{

// --- SearchTask::Impl -------------------------------------------------------------

SearchTask::Impl::Impl(const boost::optional<boost::uuids::uuid>& id) : DatabaseStorable(id) {}

void SearchTask::Impl::timestamp(long long value)
{
    std::lock_guard<std::mutex> lock(mutex_);
    timestamp_ = value;
}

long long SearchTask::Impl::timestamp() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return timestamp_;
}

void SearchTask::Impl::maxResults(int value)
{
    std::lock_guard<std::mutex> lock(mutex_);
    maxResults_ = value;
}

int SearchTask::Impl::maxResults() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return maxResults_;
}

void SearchTask::Impl::applyAttributes(const std::string& text)
{
    std::lock_guard<std::mutex> lock(mutex_);
    attributes_ = text;
}

std::string SearchTask::Impl::attributes() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return attributes_;
}

void SearchTask::Impl::json(const std::string& text)
{
    std::lock_guard<std::mutex> lock(mutex_);
    json_ = text;
}

std::string SearchTask::Impl::json() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return json_;
}

void SearchTask::Impl::flag(int value)
{
    std::lock_guard<std::mutex> lock(mutex_);
    flag_ = value;
}

int SearchTask::Impl::flag() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return flag_;
}

void SearchTask::Impl::accountId(const boost::optional<boost::uuids::uuid>& id)
{
    std::lock_guard<std::mutex> lock(mutex_);
    accountId_ = id;
}

void SearchTask::Impl::state(TaskState value)
{
    std::lock_guard<std::mutex> lock(mutex_);
    state_ = value;
}

TaskState SearchTask::Impl::state() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return state_;
}

void SearchTask::Impl::stateMap(const KeyValueMap& value)
{
    std::lock_guard<std::mutex> lock(mutex_);
    stateMap_ = value;
}

KeyValueMap SearchTask::Impl::stateMap() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return stateMap_;
}

DatabaseSearchEntry SearchTask::Impl::toDatabaseEntry() const
{
    DatabaseSearchEntry row;
    row.id = databaseId();
    std::lock_guard<std::mutex> lock(mutex_);
    row.json = json_;
    row.state = keyValueToJson(stateMap_);
    row.timestamp = timestamp_;
    row.accountId = accountId_;
    row.flag = flag_;
    row.additionalParams = attributes_;
    row.maxResultsCount = maxResults_;
    return row;
}

// --- SearchTask -------------------------------------------------------------------

SearchTask::SearchTask(const boost::shared_ptr<Account>& account, const boost::shared_ptr<Impl>& impl)
    : account_(account), impl_(impl)
{
}

SearchTask::~SearchTask() = default;

void SearchTask::start(const Callback& callback)
{
    std::lock_guard<std::mutex> lock(mutex_);
    callback_ = callback;
    stopped_ = false;
}

void SearchTask::stop()
{
    Callback callback;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        callback.swap(callback_);
        stopped_ = true;
    }
}

boost::shared_ptr<Account> SearchTask::account() const
{
    return account_.lock();
}

const boost::shared_ptr<SearchTask::Impl>& SearchTask::getImpl() const
{
    return impl_;
}

bool SearchTask::stopped() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return stopped_;
}

// --- SearchTasksContext -----------------------------------------------------------

SearchTasksContext::SearchTasksContext() = default;
SearchTasksContext::~SearchTasksContext() = default;

void SearchTasksContext::add(const boost::shared_ptr<SearchTask>& task)
{
    if (!task)
        BOOST_THROW_EXCEPTION(std::runtime_error("SearchTasksContext::add: invalid pointer"));
    std::lock_guard<std::mutex> lock(mutex_);
    tasks_.push_back(task);
}

void SearchTasksContext::remove(const boost::shared_ptr<SearchTask>& task)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = std::find(tasks_.begin(), tasks_.end(), task);
        if (!task || found == tasks_.end())
            BOOST_THROW_EXCEPTION(std::runtime_error(
                "SearchTasksContext::remove: can't find searchTask (possible, invalid Account)"));
        tasks_.erase(found);
    }
    // Stopped outside the lock: a task's stop may report back.
    task->stop();
}

void SearchTasksContext::removeAll()
{
    std::vector<boost::shared_ptr<SearchTask>> tasks;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        tasks.swap(tasks_);
    }
    for (const boost::shared_ptr<SearchTask>& task : tasks)
        task->stop();
}

std::vector<boost::shared_ptr<SearchTask>> SearchTasksContext::get() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return tasks_;
}

} // namespace instagramcommunity
} // namespace velquor
