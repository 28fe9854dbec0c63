#pragma once

// A search task as the account context and the Core hold it, and the
// account's list of them. The search pipeline itself comes with the search
// tasks; until then a task keeps its row and its state.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include <velquor/KeyValueMap.h>
#include <velquor/instagramcommunity/DatabaseEntries.h>
#include <velquor/instagramcommunity/DatabaseStorable.h>
#include <velquor/instagramcommunity/TaskState.h>

namespace velquor
{
namespace instagramcommunity
{

class Account;
class SearchResult;

class SearchTask
{
public:
    // The task's stored part.
    class Impl : public DatabaseStorable
    {
    public:
        explicit Impl(const boost::optional<boost::uuids::uuid>& id = boost::none);

        void timestamp(long long value);
        long long timestamp() const;
        void maxResults(int value);
        int maxResults() const;
        void applyAttributes(const std::string& text);
        std::string attributes() const;
        void json(const std::string& text);
        std::string json() const;
        void flag(int value);
        int flag() const;
        void accountId(const boost::optional<boost::uuids::uuid>& id);
        void state(TaskState value);
        TaskState state() const;
        // Where the task's stages resume; stored as JSON in the row.
        void stateMap(const KeyValueMap& value);
        KeyValueMap stateMap() const;

        // The task's Search row; maxResultsCount -1 when unset.
        DatabaseSearchEntry toDatabaseEntry() const;

    private:
        mutable std::mutex mutex_;
        long long timestamp_ = 0;
        int maxResults_ = -1;
        std::string attributes_;
        std::string json_;
        int flag_ = 0;
        boost::optional<boost::uuids::uuid> accountId_;
        TaskState state_{TaskState::WaitingForStart};
        KeyValueMap stateMap_;
    };

    typedef boost::function<void(boost::shared_ptr<SearchResult>, TaskState, bool)> Callback;

    SearchTask(const boost::shared_ptr<Account>& account, const boost::shared_ptr<Impl>& impl);
    virtual ~SearchTask();

    virtual void start(const Callback& callback);
    virtual void stop();
    boost::shared_ptr<Account> account() const;
    const boost::shared_ptr<Impl>& getImpl() const;
    bool stopped() const;

private:
    boost::weak_ptr<Account> account_;
    boost::shared_ptr<Impl> impl_;
    mutable std::mutex mutex_;
    Callback callback_;
    bool stopped_ = false;
};

// The account's search tasks, in the order they were added.
class SearchTasksContext
{
public:
    SearchTasksContext();
    ~SearchTasksContext();

    // std::runtime_error for a null task.
    void add(const boost::shared_ptr<SearchTask>& task);
    // Stops and drops the task; std::runtime_error when it is not held.
    void remove(const boost::shared_ptr<SearchTask>& task);
    void removeAll();
    std::vector<boost::shared_ptr<SearchTask>> get() const;

private:
    mutable std::mutex mutex_;
    std::vector<boost::shared_ptr<SearchTask>> tasks_;
};

} // namespace instagramcommunity
} // namespace velquor
