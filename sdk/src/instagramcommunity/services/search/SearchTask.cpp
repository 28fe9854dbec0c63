/*
 * Gives a search one callback and one clear end, whichever driver does the searching. SearchTask
 * is a facade whose calls go to an Impl; the Impl stores the caller's callback and hands the
 * driver a wrapper from forward(), so reports come back through notify(). There a pending stop
 * turns the next report into FINISHED, and later reports are dropped until restart() or update()
 * rearms the task. SearchTasksContext holds tasks by shared pointer and stops each before letting
 * it go. The Impl's mutex guards its flags and callback and is released before a driver or a
 * caller is called.
 */
#include <velquor/instagramcommunity/services/search/SearchTask.h>

#include <algorithm>
#include <ctime>
#include <stdexcept>

#include <boost/make_shared.hpp>
#include <boost/throw_exception.hpp>

#include <velquor/instagramcommunity/accounts/SearchResult.h>
#include <velquor/sqlite/Uuid.h>

namespace velquor
{
namespace instagramcommunity
{

// --- SearchTask::Impl ---------------------------------------------------------------

SearchTask::Impl::Impl() : timestamp_(static_cast<long long>(std::time(nullptr))) {}

SearchTask::Impl::~Impl() = default;

// Needs the object to be owned by a shared_ptr already, so a constructor can't call it.
SearchTask::Callback SearchTask::Impl::forward()
{
    // Weak: the implementation keeps this callback, and a strong hold would
    // keep every task alive for good. Whoever holds the task (its facade, or
    // the work in flight) keeps it.
    const boost::weak_ptr<Impl> weak = shared_from_this();
    return [weak](boost::shared_ptr<SearchResult> result, TaskState state, bool replayed)
    {
        if (const boost::shared_ptr<Impl> self = weak.lock())
            self->notify(result, state, replayed);
    };
}

// Leaves the flags as they are, unlike restart() and update(): a stop still pending from before
// the start turns the first report into FINISHED.
void SearchTask::Impl::start(const Callback& callback)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        callback_ = callback;
    }
    // Called with the mutex free: a driver may report before startImpl() returns, and notify()
    // takes the same non-recursive mutex.
    startImpl(forward());
}

void SearchTask::Impl::restart(const Callback& callback)
{
    // Rearmed before the driver runs, or finished_ left from the old run would drop the new run's
    // first report.
    rearm(callback);
    restartImpl(forward());
}

void SearchTask::Impl::update(const Callback& callback)
{
    rearm(callback);
    updateImpl(forward());
}

void SearchTask::Impl::rearm(const Callback& callback)
{
    // A stopping or silent task reports again.
    std::lock_guard<std::mutex> lock(mutex_);
    callback_ = callback;
    stopRequested_ = false;
    finished_ = false;
}

// A second stop before the next report does nothing. Once notify() has used the request up,
// another stop reaches the driver again.
void SearchTask::Impl::stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopRequested_)
            return;
        stopRequested_ = true;
    }
    stopImpl();
}

// Drops the report if the task has ended, else updates the flags and calls back outside the lock,
// so that the callback may call stop() or restart(). Example: with a stop pending, a report
// (result, InProgress) reaches the caller as (null, FINISHED); the driver's own FINISHED after it
// finds finished_ set and goes nowhere.
void SearchTask::Impl::notify(const boost::shared_ptr<SearchResult>& result, const TaskState& state,
                              bool replayed)
{
    bool stopping = false;
    Callback callback;
    {
        // Flags and last state change before anyone is called back: a callback
        // that restarts the task must find them settled, or the restart would
        // be silenced by this report's late bookkeeping.
        std::lock_guard<std::mutex> lock(mutex_);
        if (finished_)
            return;
        stopping = stopRequested_;
        lastState_ = stopping ? TaskState(TaskState::FINISHED) : state;
        if (stopping || isFinal(state))
        {
            finished_ = true;
            stopRequested_ = false;
        }
        // A copy, because a restart may replace the stored callback once the lock is gone.
        callback = callback_;
    }
    // Without a stored callback (a task stopped before it was started) the
    // report has nowhere to go.
    if (!callback)
        return;
    if (stopping)
        callback(boost::shared_ptr<SearchResult>(), TaskState(TaskState::FINISHED), replayed);
    else
        callback(result, state, replayed);
}

// Serves drivers that keep no state of their own: the answer is the last state reported, with a
// stop counted as FINISHED.
TaskState SearchTask::Impl::stateImpl()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return lastState_;
}

DatabaseSearchEntry SearchTask::Impl::toDatabaseEntry() const
{
    DatabaseSearchEntry row = toDatabaseEntryImpl();
    // Set after the driver has filled the row, so this object's flag wins over what the driver
    // wrote. With one task wrapped in another, the outer flag is the one saved.
    row.flag = flag();
    return row;
}

long long SearchTask::Impl::timestamp() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return timestamp_;
}

void SearchTask::Impl::timestamp(long long seconds)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        timestamp_ = seconds;
    }
    // Outside the lock, as a driver may pass the time to another task or read it back through
    // timestamp().
    timestampImpl(seconds);
}

void SearchTask::Impl::enableClassification()
{
    std::lock_guard<std::mutex> lock(mutex_);
    classification_ = true;
}

bool SearchTask::Impl::isClassificationEnabled() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return classification_;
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

// --- SearchTask -------------------------------------------------------------------

namespace
{

// Gives make_shared a public constructor to call, so that create() stays the way to make a facade.
struct SearchTaskMakeShared : SearchTask
{
    explicit SearchTaskMakeShared(const boost::shared_ptr<Impl>& impl) : SearchTask(impl) {}
};

} // namespace

boost::shared_ptr<SearchTask> SearchTask::create(const boost::shared_ptr<Impl>& impl)
{
    return boost::make_shared<SearchTaskMakeShared>(impl);
}

SearchTask::SearchTask(const boost::shared_ptr<Impl>& impl) : impl_(impl) {}

SearchTask::~SearchTask() = default;

boost::shared_ptr<SearchTask::Impl> SearchTask::getImpl() const
{
    return impl_;
}

void SearchTask::start(const Callback& callback)
{
    if (impl_)
        impl_->start(callback);
}

void SearchTask::restart(const Callback& callback)
{
    if (impl_)
        impl_->restart(callback);
}

void SearchTask::update(const Callback& callback)
{
    if (impl_)
        impl_->update(callback);
}

void SearchTask::stop()
{
    if (impl_)
        impl_->stop();
}

void SearchTask::pause()
{
    if (impl_)
        impl_->pause();
}

void SearchTask::resume()
{
    if (impl_)
        impl_->resume();
}

TaskState SearchTask::state()
{
    return impl_ ? impl_->state() : TaskState(TaskState::Undefined);
}

boost::shared_ptr<SearchTaskSettings> SearchTask::settings() const
{
    return impl_ ? impl_->settings() : boost::shared_ptr<SearchTaskSettings>();
}

boost::shared_ptr<Account> SearchTask::account() const
{
    return impl_ ? impl_->account() : boost::shared_ptr<Account>();
}

// The database id as text, or an empty string while the task has none.
std::string SearchTask::identifier() const
{
    if (!impl_ || !impl_->hasDatabaseId())
        return std::string();
    return uuidToString(*impl_->databaseId());
}

int SearchTask::maxResults() const
{
    // -1 stands for no value; the drivers return it too when their filter is gone.
    return impl_ ? impl_->maxResults() : -1;
}

void SearchTask::maxResults(int n)
{
    if (impl_)
        impl_->maxResults(n);
}

int SearchTask::currentResults() const
{
    return impl_ ? impl_->currentResults() : 0;
}

void SearchTask::enableClassification()
{
    if (impl_)
        impl_->enableClassification();
}

bool SearchTask::isClassificationEnabled() const
{
    return impl_ && impl_->isClassificationEnabled();
}

void SearchTask::attribute(const std::string& name, const std::string& value)
{
    impl_->attribute(name, value);
}

std::string SearchTask::attribute(const std::string& name) const
{
    return impl_->attribute(name);
}

// --- SearchTasksContext -----------------------------------------------------------

SearchTasksContext::SearchTasksContext() = default;
SearchTasksContext::~SearchTasksContext() = default;

// Duplicates are not looked for: a task added twice is kept twice, and one remove() takes out the
// first entry only.
void SearchTasksContext::add(const boost::shared_ptr<SearchTask>& task)
{
    if (!task)
        BOOST_THROW_EXCEPTION(std::runtime_error("SearchTasksContext::add: invalid pointer"));
    tasks_.push_back(task);
}

void SearchTasksContext::remove(const boost::shared_ptr<SearchTask>& task)
{
    const auto found = std::find(tasks_.begin(), tasks_.end(), task);
    if (!task || found == tasks_.end())
        BOOST_THROW_EXCEPTION(std::runtime_error(
            "SearchTasksContext::remove: can't find searchTask (possible, invalid Account)"));
    // A stop that throws leaves the entry where it was.
    task->stop();
    // Looked up again rather than through found: an add during stop() can reallocate the vector
    // and invalidate that iterator.
    tasks_.erase(std::find(tasks_.begin(), tasks_.end(), task));
}

// Empties the list from the front, one stopped task at a time. If the second of three tasks throws
// on stop, the first is gone and the other two remain. A task added meanwhile is stopped as well,
// since the loop runs until the list is empty.
void SearchTasksContext::removeAll()
{
    while (!tasks_.empty())
    {
        const boost::shared_ptr<SearchTask> task = tasks_.front();
        task->stop();
        tasks_.erase(tasks_.begin());
    }
}

std::vector<boost::shared_ptr<SearchTask>> SearchTasksContext::get() const
{
    return tasks_;
}

int SearchTasksContext::count() const
{
    return static_cast<int>(tasks_.size());
}

boost::shared_ptr<SearchTask> SearchTasksContext::at(int index) const
{
    if (index < 0 || index >= count())
        BOOST_THROW_EXCEPTION(std::out_of_range("SearchTasksContext::at: index out of range"));
    return tasks_[static_cast<std::size_t>(index)];
}

void SearchTasksContext::pause()
{
    // get() returns a copy, so the loop stays valid if a task's pause() leads to a change of the
    // list.
    for (const boost::shared_ptr<SearchTask>& task : get())
        task->pause();
}

void SearchTasksContext::resume()
{
    for (const boost::shared_ptr<SearchTask>& task : get())
        task->resume();
}

} // namespace instagramcommunity
} // namespace velquor
