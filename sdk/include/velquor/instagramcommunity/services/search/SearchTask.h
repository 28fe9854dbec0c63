#pragma once

// A search task as the account context and the Core hold it, and the
// account's list of them. The facade forwards to one implementation; the
// implementation's base owns the gate every report passes on its way to the
// task callback: a pending stop turns the next report into the final
// "FINISHED" one, and a final report silences the task until it is
// restarted or updated.

#include <mutex>
#include <string>
#include <vector>

#include <boost/enable_shared_from_this.hpp>
#include <boost/function.hpp>
#include <boost/noncopyable.hpp>
#include <boost/optional/optional.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/uuid/uuid.hpp>
#include <boost/weak_ptr.hpp>

#include <velquor/KeyValueMap.h>
#include <velquor/instagramcommunity/accounts/SearchAsyncBase.h>
#include <velquor/instagramcommunity/accounts/TaskState.h>
#include <velquor/instagramcommunity/common/Attribute.h>
#include <velquor/instagramcommunity/db/DatabaseEntries.h>
#include <velquor/instagramcommunity/db/DatabaseStorable.h>

namespace velquor
{
namespace instagramcommunity
{

class Account;
class SearchResult;
class SearchTaskSettings;

class SearchTask : public Attribute, private boost::noncopyable
{
public:
    typedef SearchTaskCallback Callback;

    class Impl : public boost::enable_shared_from_this<Impl>,
                 public DatabaseStorable,
                 public Attribute,
                 private boost::noncopyable
    {
    public:
        typedef SearchTaskCallback Callback;

        Impl();
        ~Impl() override;

        // Store the callback (restart and update also make a silent or
        // stopping task report again) and hand the implementation a callback
        // that goes through the gate. boost::bad_weak_ptr when no shared
        // pointer owns this object.
        void start(const Callback& callback);
        void restart(const Callback& callback);
        void update(const Callback& callback);
        // The first call asks the implementation to stop; later ones do nothing.
        void stop();
        void pause() { pauseImpl(); }
        void resume() { resumeImpl(); }
        // The gate: every report of the implementation comes through here.
        void notify(const boost::shared_ptr<SearchResult>& result, const TaskState& state, bool replayed);

        TaskState state() { return stateImpl(); }
        boost::shared_ptr<SearchTaskSettings> settings() const { return settingsImpl(); }
        boost::shared_ptr<Account> account() const { return accountImpl(); }
        void addSearchResult(const boost::shared_ptr<SearchResult>& result) { addSearchResultImpl(result); }
        // The task's Search row, with the flag the row was loaded with.
        DatabaseSearchEntry toDatabaseEntry() const;
        int maxResults() const { return getMaxResults(); }
        void maxResults(int n) { setMaxResults(n); }
        int currentResults() const { return currentResultsImpl(); }

        // Seconds since 1970; the current time at construction.
        long long timestamp() const;
        void timestamp(long long seconds);
        void enableClassification();
        bool isClassificationEnabled() const;
        // The stored row's flag (0 for an ordinary task), written back with it.
        void flag(int value);
        int flag() const;

        virtual void applyAttributes(const std::string& text) = 0;

    protected:
        virtual void timestampImpl(long long seconds) = 0;
        // The state of the last report that passed the gate.
        virtual TaskState stateImpl();
        virtual boost::shared_ptr<SearchTaskSettings> settingsImpl() const = 0;
        virtual void startImpl(const Callback& callback) = 0;
        virtual void restartImpl(const Callback& callback) = 0;
        virtual void updateImpl(const Callback& callback) = 0;
        virtual void stopImpl() = 0;
        virtual void pauseImpl() = 0;
        virtual void resumeImpl() = 0;
        virtual boost::shared_ptr<Account> accountImpl() const = 0;
        virtual void addSearchResultImpl(const boost::shared_ptr<SearchResult>& result) = 0;
        virtual DatabaseSearchEntry toDatabaseEntryImpl() const = 0;
        virtual int getMaxResults() const = 0;
        virtual void setMaxResults(int n) = 0;
        virtual int currentResultsImpl() const = 0;

    private:
        Callback forward();
        void rearm(const Callback& callback);

        mutable std::mutex mutex_;
        bool stopRequested_ = false;
        bool finished_ = false;
        Callback callback_;
        TaskState lastState_{TaskState::WaitingForStart};
        long long timestamp_;
        bool classification_ = false;
        int flag_ = 0;
    };

    static boost::shared_ptr<SearchTask> create(const boost::shared_ptr<Impl>& impl);
    ~SearchTask() override;

    boost::shared_ptr<Impl> getImpl() const;

    void start(const Callback& callback);
    void restart(const Callback& callback);
    void update(const Callback& callback);
    void stop();
    void pause();
    void resume();
    // {Undefined, 0} without implementation.
    TaskState state();
    boost::shared_ptr<SearchTaskSettings> settings() const;
    boost::shared_ptr<Account> account() const;
    // The stored id as 32 upper-case hexadecimal digits; empty without one.
    std::string identifier() const;
    // -1 without a limit to apply.
    int maxResults() const;
    void maxResults(int n);
    int currentResults() const;
    void enableClassification();
    bool isClassificationEnabled() const;

    void attribute(const std::string& name, const std::string& value) override;
    std::string attribute(const std::string& name) const override;

protected:
    explicit SearchTask(const boost::shared_ptr<Impl>& impl);

private:
    const boost::shared_ptr<Impl> impl_;
};

// The account's search tasks, in the order they were added. Used on the
// engine main thread only; get() hands out a copy for other threads.
class SearchTasksContext
{
public:
    SearchTasksContext();
    ~SearchTasksContext();

    // std::runtime_error for a null task.
    void add(const boost::shared_ptr<SearchTask>& task);
    // Stops and drops the first entry of the task; std::runtime_error when
    // it is not held.
    void remove(const boost::shared_ptr<SearchTask>& task);
    // Stops every task in order, then empties the list.
    void removeAll();
    std::vector<boost::shared_ptr<SearchTask>> get() const;
    int count() const;
    // std::out_of_range outside [0, count()).
    boost::shared_ptr<SearchTask> at(int index) const;
    void pause();
    void resume();

private:
    std::vector<boost::shared_ptr<SearchTask>> tasks_;
};

} // namespace instagramcommunity
} // namespace velquor
