#pragma once

// One account's task manager: an entry per live task queue. While the
// account's ordered mode is on, only the oldest task of each action type runs
// and the others wait in line, released one after another; while it is off,
// start and resume requests pass straight through.

#include <mutex>
#include <string>
#include <vector>

#include <boost/enable_shared_from_this.hpp>
#include <boost/format/format_fwd.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include <velquor/instagramcommunity/accounts/TaskState.h>
#include <velquor/instagramcommunity/common/InstagramActionType.h>

namespace velquor
{
enum class LogLevel : int;

namespace instagramcommunity
{

class Account;
class ActionsQueueTask;
class ActionServices;

struct ManagedItem
{
    // Never kept alive by the manager.
    boost::weak_ptr<ActionsQueueTask> queue;
    InstagramActionType type;
    TaskState state;
    // The queue's internalId(): the key of the entry.
    void* internalId;
    // Creation time in whole seconds: the order of the line.
    long timestamp;
};

class ActionsTasksManager : public boost::enable_shared_from_this<ActionsTasksManager>
{
public:
    static boost::shared_ptr<ActionsTasksManager> create(const boost::shared_ptr<ActionServices>& core,
                                                         const boost::shared_ptr<Account>& account);

    ~ActionsTasksManager();

    // Follows the account context's ordered-mode changes from now on; the
    // current value is not read.
    void init();
    void add(const ManagedItem& item);
    void start(void* const& internalId);
    void resume(void* const& internalId);
    void updateState(void* const& internalId, TaskState state);
    void doOnManagingEnabledChanged(bool enabled);
    // Whether the ordered mode is on, as last announced.
    bool orderedPerforming() const;
    void* internalId() const;

protected:
    ActionsTasksManager(const boost::shared_ptr<ActionServices>& core,
                        const boost::shared_ptr<Account>& account);

private:
    // These three run with the mutex held.
    void inspect(InstagramActionType type);
    void enableManaging();
    void disableManagin();
    // start and resume alike; what names the call in the log.
    void startOrResume(void* const& internalId, bool resuming);
    // The items of the type, oldest first.
    std::vector<ManagedItem*> line(InstagramActionType type);
    void log(LogLevel level, const boost::format& text) const;

    mutable std::mutex mutex_;
    boost::weak_ptr<ActionServices> core_;
    boost::weak_ptr<Account> account_;
    std::vector<ManagedItem> items_;
    bool managingEnabled_ = false;
};

} // namespace instagramcommunity
} // namespace velquor
