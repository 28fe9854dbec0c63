/*
 * Drives a search by asking a chain of stages for one answer at a time and turning each answer
 * into reports and a next move. begin() posts the first step; step() asks the stage, and handle()
 * takes the answer and ends, pauses, retries after a wait or posts the next step. A run is known
 * by its generation number: a restart raises it, and steps and answers carrying an older number
 * are ignored. mutex_ guards the state, the timers and the asking flags, while reports go through
 * the executor so that callbacks run without that lock.
 */
#include <velquor/instagramcommunity/services/search/SearchTaskAsync.h>

#include <string>

#include <boost/exception/diagnostic_information.hpp>
#include <boost/format.hpp>
#include <boost/lexical_cast.hpp>
#include <boost/make_shared.hpp>

#include <velquor/AsyncContext.h>
#include <velquor/Log.h>
#include <velquor/instagramcommunity/accounts/AccountContext.h>
#include <velquor/instagramcommunity/accounts/SearchResult.h>
#include <velquor/instagramcommunity/common/Account.h>
#include <velquor/instagramcommunity/common/ErrorCategories.h>
#include <velquor/instagramcommunity/common/WorkerServices.h>
#include <velquor/instagramcommunity/services/search/SearchTaskSettings.h>

namespace velquor
{
namespace instagramcommunity
{

namespace
{

const char* const kDriverCategory = "SearchTaskAsync";

struct SearchTaskAsyncMakeShared : SearchTaskAsync
{
    SearchTaskAsyncMakeShared(const boost::shared_ptr<WorkerServices>& core,
                              const boost::shared_ptr<Account>& account,
                              const boost::shared_ptr<SearchTaskSettings>& settings,
                              const boost::shared_ptr<SearchAsyncBase>& stage,
                              const boost::shared_ptr<SearchResultFilter>& resultFilter,
                              const KeyValueMap& state)
        : SearchTaskAsync(core, account, settings, stage, resultFilter, state)
    {
    }
};

// Reads back the number that toDatabaseEntryImpl() saves under _state, so the numeric values of
// TaskState are part of the stored format. No entry means a new task; text that is no integer
// throws bad_lexical_cast out of the constructor.
TaskState storedState(const KeyValueMap& state)
{
    const std::string text = state.get("_state");
    if (text.empty())
        return TaskState(TaskState::WaitingForStart);
    return TaskState(static_cast<TaskState::Value>(boost::lexical_cast<int>(text)));
}

} // namespace

boost::shared_ptr<SearchTaskAsync> SearchTaskAsync::create(
    const boost::shared_ptr<WorkerServices>& core, const boost::shared_ptr<Account>& account,
    const boost::shared_ptr<SearchTaskSettings>& settings, const boost::shared_ptr<SearchAsyncBase>& stage,
    const boost::shared_ptr<SearchResultFilter>& resultFilter, const KeyValueMap& state)
{
    return boost::make_shared<SearchTaskAsyncMakeShared>(core, account, settings, stage, resultFilter, state);
}

// The engine, the account and the filter are held weakly, so a task does not keep them alive.
// Methods lock them on use and cope with their absence, mostly by doing nothing or returning a
// default.
SearchTaskAsync::SearchTaskAsync(const boost::shared_ptr<WorkerServices>& core,
                                 const boost::shared_ptr<Account>& account,
                                 const boost::shared_ptr<SearchTaskSettings>& settings,
                                 const boost::shared_ptr<SearchAsyncBase>& stage,
                                 const boost::shared_ptr<SearchResultFilter>& resultFilter,
                                 const KeyValueMap& state)
    : settings_(settings), core_(core), account_(account), stage_(stage), state_(storedState(state)),
      resultFilter_(resultFilter)
{
}

// A pending retry holds the task itself, but the account wait holds it weakly and can still be
// pending here.
SearchTaskAsync::~SearchTaskAsync()
{
    if (retryTimer_)
        retryTimer_->cancel();
    if (accountTimer_)
        accountTimer_->cancel();
}

// Takes effect with the next wait; a timer already running keeps its length.
void SearchTaskAsync::setPauses(std::chrono::nanoseconds retry, std::chrono::nanoseconds account)
{
    std::lock_guard<std::mutex> lock(mutex_);
    retryPause_ = retry;
    accountPause_ = account;
}

boost::shared_ptr<SearchTaskAsync> SearchTaskAsync::self()
{
    // The base class provides shared_from_this(), so the pointer has to be cast down. The object
    // must already be owned by a shared_ptr.
    return boost::static_pointer_cast<SearchTaskAsync>(shared_from_this());
}

// Posts the report instead of calling back directly: the callers hold mutex_, which the job takes
// again. With current set, the state is read when the job runs, so if a paused task is stopped and
// restarted at once, the report can say InProgress instead of an outdated FINISHED.
void SearchTaskAsync::report(const boost::shared_ptr<SearchResult>& result, const TaskState& state,
                             bool current)
{
    const boost::shared_ptr<WorkerServices> core = core_.lock();
    if (!core)
        return;
    const boost::shared_ptr<SearchTaskAsync> me = self();
    core->executor().runAsync(
        [me, result, state, current]
        {
            Callback callback;
            TaskState reported = state;
            {
                std::lock_guard<std::mutex> lock(me->mutex_);
                callback = me->callback_;
                if (current)
                    reported = me->state_;
            }
            // A task loaded and stopped without ever being started has no
            // callback: its reports go nowhere.
            if (callback)
                callback(result, reported, false);
        });
}

void SearchTaskAsync::startImpl(const Callback& callback)
{
    begin(callback, false);
}

// Begins a run in a fixed order on the executor: restart of the chain if asked for, an InProgress
// report without a result, then the first step. The generation is taken now, so if another restart
// comes before the job runs, its runStep() finds the number outdated and asks nothing.
void SearchTaskAsync::begin(const Callback& callback, bool restartChain)
{
    unsigned generation = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        callback_ = callback;
        generation = generation_;
    }
    const boost::shared_ptr<WorkerServices> core = core_.lock();
    if (!core)
        return;
    const boost::shared_ptr<SearchTaskAsync> me = self();
    core->executor().runAsync(
        [me, generation, restartChain]
        {
            // The chain's stages work on this thread (a filter's request, a
            // source's reply): a restart from the caller's thread would race
            // them below the stage that it passes first.
            if (restartChain && me->stage_)
                me->stage_->restart();
            Callback callback;
            {
                std::lock_guard<std::mutex> lock(me->mutex_);
                callback = me->callback_;
            }
            // The lock is released by now, so the callback may stop, pause or restart the task.
            if (callback)
                callback(boost::shared_ptr<SearchResult>(), TaskState(TaskState::InProgress), false);
            me->runStep(generation);
        });
}

void SearchTaskAsync::restartImpl(const Callback& callback)
{
    // Requests made for the old run must not hit the new one; handle() would otherwise pause or
    // stop it at its first answer.
    pauseRequested_ = false;
    stopRequested_ = false;
    {
        // The run before this one ends here: its pending wait is cancelled and
        // anything it still receives is ignored.
        std::lock_guard<std::mutex> lock(mutex_);
        // With a request of generation 3 out, the number becomes 4: the answer tagged 3 is dropped
        // in handle(), and steps tagged 3 return at once. Cancelling the timers alone would not
        // do, since a timer's job may already be waiting for this mutex.
        ++generation_;
        if (retryTimer_)
            retryTimer_->cancel();
        if (accountTimer_)
            accountTimer_->cancel();
        retryTimer_.reset();
        accountTimer_.reset();
    }
    begin(callback, true);
}

void SearchTaskAsync::updateImpl(const Callback& callback)
{
    restartImpl(callback);
}

// The entry for executor and timer jobs, which do not hold mutex_; step() itself expects it to be
// held.
void SearchTaskAsync::runStep(unsigned generation)
{
    std::lock_guard<std::mutex> lock(mutex_);
    step(generation);
}

// Sends one request unless the run is outdated, the account is disabled or a request is still out.
// If the account object is gone, its check is skipped; if the check throws, the error is logged
// and the search goes on.
void SearchTaskAsync::step(unsigned generation)
{
    if (generation != generation_)
        return;
    const boost::shared_ptr<WorkerServices> core = core_.lock();
    if (!stage_ || !core)
        return;
    if (const boost::shared_ptr<Account> account = account_.lock())
    {
        try
        {
            const boost::shared_ptr<AccountContext> context = core->accountContext(account).lock();
            if (!context)
                return;
            if (!context->enabled())
            {
                // Weak, unlike the retry in handle(): the wait repeats for as long as the account
                // is disabled and must not keep a dropped task alive.
                const boost::weak_ptr<SearchTaskAsync> weak = self();
                accountTimer_ = core->executor().runAsyncTimeoutWeak(accountPause_,
                                                                     [weak, generation]
                                                                     {
                                                                         if (const auto me = weak.lock())
                                                                             me->runStep(generation);
                                                                     });
                return;
            }
        }
        catch (...)
        {
            core->log()->write(
                LogLevel::Error, kDriverCategory,
                boost::format("run: exception in the process of account enabled checking : %1%") %
                    boost::current_exception_diagnostic_information());
        }
    }
    // The stage serves one request at a time: a step that comes while one
    // is out (a resume racing a restart's first step, or a restart while
    // the stage is still answering) runs once that answer is in.
    if (asking_)
    {
        // A flag and not a counter: several steps wanted during one request become a single step.
        stepWanted_ = true;
        return;
    }
    state_ = TaskState(TaskState::InProgress);
    const boost::shared_ptr<SearchTaskAsync> me = self();
    // Set before the request goes out, as the answer clears it. The stage must not answer on this
    // thread before continueProcess() returns, because handle() takes mutex_, which is held here.
    asking_ = true;
    // A false return is taken to mean that no answer follows; asking_ is then cleared, or later
    // steps would wait for one for good.
    if (!stage_->continueProcess([me, generation](const boost::shared_ptr<SearchResult>& result,
                                                  const boost::system::error_code& error, bool finished)
                                 { me->handle(generation, result, error, finished); }))
        asking_ = false;
}

// Takes the answer to one request. The result is reported first, then one outcome is chosen in
// this order: end of the chain, pause, stop, retry, next step. If the last answer comes in while a
// pause is pending, the task ends and the pause is used up.
void SearchTaskAsync::handle(unsigned generation, const boost::shared_ptr<SearchResult>& result,
                             const boost::system::error_code& error, bool finished)
{
    std::lock_guard<std::mutex> lock(mutex_);
    asking_ = false;
    // Both asking flags are cleared even for an outdated answer, because the stage is free again
    // whichever run had asked.
    const bool wanted = stepWanted_;
    stepWanted_ = false;
    const boost::shared_ptr<WorkerServices> core = core_.lock();
    if (!core)
        return;
    if (generation != generation_)
    {
        // An answer to a run that was restarted meanwhile: dropped, and the
        // current run's step goes out now.
        if (wanted)
        {
            const boost::shared_ptr<SearchTaskAsync> me = self();
            const unsigned current = generation_;
            // Posted and not called, because mutex_ is held here and runStep() takes it.
            core->executor().runAsync([me, current] { me->runStep(current); });
        }
        return;
    }
    report(result, state_, false);
    // exchange() uses up both requests whichever branch is taken, so neither is left over for a
    // later answer.
    const bool pause = pauseRequested_.exchange(false);
    const bool stop = stopRequested_.exchange(false);
    if (finished)
    {
        // A chain that ends with error value 1 of the Instagram category gives AccessError; an end
        // with another error, or with none, gives FINISHED.
        const bool privateData = error.value() == 1 && error.category() == getInstagramErrorCategory();
        state_ = TaskState(privateData ? TaskState::AccessError : TaskState::FINISHED);
        report(SearchResult::create(), state_, false);
    }
    else if (pause)
    {
        state_ = TaskState(TaskState::Paused);
        report(SearchResult::create(), state_, false);
    }
    else if (stop)
    {
        state_ = TaskState(TaskState::FINISHED);
        core->log()->write(LogLevel::Trace, kDriverCategory, "Stop command received");
        report(SearchResult::create(), state_, false);
    }
    else if (error)
    {
        // An error without an end is treated as passing: the same run asks again after
        // retryPause_. The job holds the task, which therefore lives through the wait.
        const boost::shared_ptr<SearchTaskAsync> me = self();
        retryTimer_ =
            core->executor().runAsyncTimeout(retryPause_, [me, generation] { me->runStep(generation); });
    }
    else
    {
        const boost::shared_ptr<SearchTaskAsync> me = self();
        core->executor().runAsync([me, generation] { me->runStep(generation); });
    }
}

// A paused task has no request out whose answer would notice the flag, so it is ended here.
// Otherwise handle() sees the flag at the next answer; a request in flight is not cut short.
void SearchTaskAsync::stopImpl()
{
    const boost::shared_ptr<WorkerServices> core = core_.lock();
    if (!core)
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_.value == TaskState::Paused)
    {
        state_ = TaskState(TaskState::FINISHED);
        report(SearchResult::create(), state_, true);
    }
    else
    {
        stopRequested_ = true;
    }
}

// Only leaves a request, which handle() acts on at the next answer. A task already paused ignores
// it, as the flag would pause it again after the first answer following a resume.
void SearchTaskAsync::pauseImpl()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!pauseRequested_ && state_.value != TaskState::Paused)
        pauseRequested_ = true;
}

void SearchTaskAsync::resumeImpl()
{
    // Checked and run under one lock: two resumes run one step.
    std::lock_guard<std::mutex> lock(mutex_);
    // step() and not runStep(), which would lock mutex_ a second time.
    if (state_.value == TaskState::Paused)
        step(generation_);
}

TaskState SearchTaskAsync::stateImpl()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return state_;
}

boost::shared_ptr<SearchTaskSettings> SearchTaskAsync::settingsImpl() const
{
    return settings_;
}

boost::shared_ptr<Account> SearchTaskAsync::accountImpl() const
{
    return account_.lock();
}

int SearchTaskAsync::getMaxResults() const
{
    const boost::shared_ptr<SearchResultFilter> filter = resultFilter_.lock();
    return filter ? filter->maxResults() : -1;
}

void SearchTaskAsync::setMaxResults(int n)
{
    if (const boost::shared_ptr<SearchResultFilter> filter = resultFilter_.lock())
        filter->maxResults(n);
}

int SearchTaskAsync::currentResultsImpl() const
{
    const boost::shared_ptr<SearchResultFilter> filter = resultFilter_.lock();
    return filter ? filter->currentResultsCount() : 0;
}

// Nothing to do for a replayed result: SearchTaskDb gives it to the filter itself.
void SearchTaskAsync::addSearchResultImpl(const boost::shared_ptr<SearchResult>&) {}

void SearchTaskAsync::timestampImpl(long long) {}

// The attributes have a mutex of their own, so they can be read and set while a step holds mutex_.
void SearchTaskAsync::applyAttributes(const std::string& text)
{
    std::lock_guard<std::mutex> lock(attributesMutex_);
    deserializeAttributes(text);
}

void SearchTaskAsync::attribute(const std::string& name, const std::string& value)
{
    std::lock_guard<std::mutex> lock(attributesMutex_);
    setAttribute(name, value);
}

std::string SearchTaskAsync::attribute(const std::string& name) const
{
    std::lock_guard<std::mutex> lock(attributesMutex_);
    return getAttribute(name);
}

// Builds the row in parts, taking mutex_ and attributesMutex_ one after the other and not
// together. The row is therefore no single snapshot: the state is copied first, and the search may
// move on before the stages write their position.
DatabaseSearchEntry SearchTaskAsync::toDatabaseEntryImpl() const
{
    DatabaseSearchEntry row;
    row.id = databaseId();
    row.type = 0;
    row.json = settings_ ? settings_->serialize() : std::string();
    TaskState state;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        state = state_;
    }
    // The stages write their position without the driver lock: a stage may
    // hold its own lock while it answers into the driver.
    if (stage_)
    {
        KeyValueMap map;
        stage_->writeState(map);
        // Set after writeState(), so that the driver's state is what ends up under _state.
        map.set("_state", std::to_string(static_cast<int>(state.value)));
        row.state = keyValueToJson(map);
    }
    row.timestamp = timestamp();
    const boost::shared_ptr<Account> account = account_.lock();
    row.accountId = account ? account->identifier() : boost::none;
    // Only a start value; toDatabaseEntry() puts the task's flag over it.
    row.flag = 0;
    {
        std::lock_guard<std::mutex> lock(attributesMutex_);
        row.additionalParams = serializeAttributes();
    }
    row.maxResultsCount = getMaxResults();
    return row;
}

} // namespace instagramcommunity
} // namespace velquor
