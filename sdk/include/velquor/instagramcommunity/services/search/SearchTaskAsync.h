#pragma once

// The task that runs a search chain: it asks the top stage for one result at
// a time on the engine main thread, reports each result and each change of
// state, honours pause and stop between results, and waits before asking
// again after a failed request or while its account is switched off. It
// describes itself as the task's Search row.
//
// Restarting or updating cancels a pending wait without a report: each run
// carries a generation, and a wait or a stage answer of an older run does
// nothing, so the chain never serves two steps at once. The chain itself is
// restarted on the engine main thread, where its stages do their work.

#include <atomic>
#include <chrono>
#include <mutex>

#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include <velquor/AsyncContext.h>
#include <velquor/EnableAttribute.h>
#include <velquor/KeyValueMap.h>
#include <velquor/instagramcommunity/services/search/SearchTask.h>

namespace velquor
{
namespace instagramcommunity
{

class WorkerServices;

class SearchTaskAsync : public SearchTask::Impl, public velquor::EnableAttribute
{
public:
    static constexpr std::chrono::seconds kDefaultPause{30};

    // The state comes from "_state" of the state map (missing or empty:
    // WaitingForStart); a value that is not a decimal integer throws
    // boost::bad_lexical_cast.
    static boost::shared_ptr<SearchTaskAsync>
    create(const boost::shared_ptr<WorkerServices>& core, const boost::shared_ptr<Account>& account,
           const boost::shared_ptr<SearchTaskSettings>& settings,
           const boost::shared_ptr<SearchAsyncBase>& stage,
           const boost::shared_ptr<SearchResultFilter>& resultFilter, const KeyValueMap& state);
    ~SearchTaskAsync() override;

    // The wait after a failed request and the one while the account is off;
    // both 30 seconds unless set.
    void setPauses(std::chrono::nanoseconds retry, std::chrono::nanoseconds account);

    void applyAttributes(const std::string& text) override;
    void attribute(const std::string& name, const std::string& value) override;
    std::string attribute(const std::string& name) const override;

protected:
    SearchTaskAsync(const boost::shared_ptr<WorkerServices>& core, const boost::shared_ptr<Account>& account,
                    const boost::shared_ptr<SearchTaskSettings>& settings,
                    const boost::shared_ptr<SearchAsyncBase>& stage,
                    const boost::shared_ptr<SearchResultFilter>& resultFilter, const KeyValueMap& state);

    void timestampImpl(long long seconds) override;
    TaskState stateImpl() override;
    boost::shared_ptr<SearchTaskSettings> settingsImpl() const override;
    void startImpl(const Callback& callback) override;
    void restartImpl(const Callback& callback) override;
    void updateImpl(const Callback& callback) override;
    void stopImpl() override;
    void pauseImpl() override;
    void resumeImpl() override;
    boost::shared_ptr<Account> accountImpl() const override;
    void addSearchResultImpl(const boost::shared_ptr<SearchResult>& result) override;
    DatabaseSearchEntry toDatabaseEntryImpl() const override;
    int getMaxResults() const override;
    void setMaxResults(int n) override;
    int currentResultsImpl() const override;

private:
    // Starts a run on the engine main thread; with restartChain the chain
    // is restarted there first.
    void begin(const Callback& callback, bool restartChain);
    // One step of the given run; the caller holds the lock.
    void step(unsigned generation);
    void runStep(unsigned generation);
    void handle(unsigned generation, const boost::shared_ptr<SearchResult>& result,
                const boost::system::error_code& error, bool finished);
    // Posts a report to the engine main thread; with `current` the state is
    // the one held when the report runs.
    void report(const boost::shared_ptr<SearchResult>& result, const TaskState& state, bool current);
    boost::shared_ptr<SearchTaskAsync> self();

    const boost::shared_ptr<SearchTaskSettings> settings_;
    mutable std::mutex mutex_;
    const boost::weak_ptr<WorkerServices> core_;
    const boost::weak_ptr<Account> account_;
    const boost::shared_ptr<SearchAsyncBase> stage_;
    Callback callback_;
    std::atomic<bool> pauseRequested_{false};
    std::atomic<bool> stopRequested_{false};
    TaskState state_;
    AsyncTimerPtr retryTimer_;
    AsyncTimerPtr accountTimer_;
    unsigned generation_ = 0;
    // A request is out to the stage; a step asked for meanwhile waits.
    bool asking_ = false;
    bool stepWanted_ = false;
    std::chrono::nanoseconds retryPause_{kDefaultPause};
    std::chrono::nanoseconds accountPause_{kDefaultPause};
    const boost::weak_ptr<SearchResultFilter> resultFilter_;
    mutable std::mutex attributesMutex_;
};

} // namespace instagramcommunity
} // namespace velquor
