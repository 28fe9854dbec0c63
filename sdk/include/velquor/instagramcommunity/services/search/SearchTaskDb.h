#pragma once

// Makes a search task durable: wraps the running task, writes each new
// result (with its user, post and thumbnails) and the task's own row, skips
// results passed on before, and when a stored task starts again first
// replays what it had found, then resumes the search or reports it finished.
// A task without database id writes nothing.

#include <mutex>
#include <string>
#include <unordered_set>

#include <boost/optional/optional.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/uuid/uuid.hpp>
#include <boost/weak_ptr.hpp>

#include <velquor/KeyValueMap.h>
#include <velquor/instagramcommunity/services/search/SearchTask.h>

namespace velquor
{
namespace instagramcommunity
{

class WorkerServices;

class SearchTaskDb : public SearchTask::Impl
{
public:
    // std::runtime_error "SearchTaskDb: Invalid inner search" for a null
    // inner task. A "_state" of the state map that is not a number counts as
    // running.
    static boost::shared_ptr<SearchTaskDb> create(const boost::shared_ptr<WorkerServices>& core,
                                                  const boost::shared_ptr<Account>& account,
                                                  const boost::shared_ptr<SearchTask::Impl>& inner,
                                                  const boost::shared_ptr<SearchResultFilter>& filter,
                                                  const boost::optional<boost::uuids::uuid>& storedId,
                                                  const KeyValueMap& state);
    ~SearchTaskDb() override;

    boost::shared_ptr<SearchTask::Impl> inner() const { return inner_; }

    void applyAttributes(const std::string& text) override;
    void attribute(const std::string& name, const std::string& value) override;
    std::string attribute(const std::string& name) const override;

protected:
    SearchTaskDb(const boost::shared_ptr<WorkerServices>& core, const boost::shared_ptr<Account>& account,
                 const boost::shared_ptr<SearchTask::Impl>& inner,
                 const boost::shared_ptr<SearchResultFilter>& filter,
                 const boost::optional<boost::uuids::uuid>& storedId, const KeyValueMap& state);

    const boost::optional<boost::uuids::uuid>& databaseIdImpl() const override;
    void databaseIdImpl(const boost::optional<boost::uuids::uuid>& id) override;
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
    Callback forwardToSelf();
    void replay();
    void onSearchResult(boost::shared_ptr<SearchResult> result, TaskState state, bool replayed);
    void storeResult(WorkerServices& core, const boost::shared_ptr<SearchResult>& result);
    void writeRow(WorkerServices& core);
    bool running() const;

    const boost::weak_ptr<WorkerServices> core_;
    const boost::weak_ptr<Account> account_;
    const boost::weak_ptr<SearchResultFilter> filter_;
    // Guards the callback and the identifiers passed on: a restart may come
    // from any thread while results arrive.
    mutable std::mutex mutex_;
    Callback callback_;
    const boost::shared_ptr<SearchTask::Impl> inner_;
    const boost::optional<boost::uuids::uuid> storedId_;
    std::unordered_set<std::string> passedIds_;
    TaskState storedState_{TaskState::InProgress};
};

} // namespace instagramcommunity
} // namespace velquor
