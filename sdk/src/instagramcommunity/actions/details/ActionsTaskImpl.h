#pragma once

// The engine's action task: one account's stored batch of actions of one
// type. It makes actions from what it is given, hands each pending one to its
// task queue, counts the outcomes, mirrors the states its queue reports, keeps
// itself as one ActionTask row and announces changes through its signals.

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <boost/enable_shared_from_this.hpp>
#include <boost/format/format_fwd.hpp>
#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include <velquor/EnableAttribute.h>
#include <velquor/instagramcommunity/actions/ActionsTask.h>
#include <velquor/instagramcommunity/actions/InstagramAction.h>
#include <velquor/instagramcommunity/common/InstagramActionType.h>
#include <velquor/instagramcommunity/db/DatabaseEntries.h>
#include <velquor/instagramcommunity/db/DatabaseStorable.h>
#include <velquor/instagramcommunity/records/ActionInProgressStatus.h>

namespace velquor
{
enum class LogLevel : int;

namespace instagramcommunity
{

class ActionTaskSettings;
class ActionsQueueAccount;
class ActionsQueueTaskManager;
class ActionsTasksManager;
class ActionServices;

// What tests shorten or replace in an action task; the engine uses the
// defaults.
struct ActionsTaskOptions
{
    // An account not logged in: start and resume ask again after this.
    std::chrono::nanoseconds retryPause{std::chrono::seconds(3)};
    // The creation time of a new task; empty means the system clock.
    boost::function<std::chrono::system_clock::time_point()> clock;
};

class ActionsTaskImpl : public ActionsTask,
                        public boost::enable_shared_from_this<ActionsTaskImpl>,
                        public DatabaseStorable,
                        public velquor::EnableAttribute
{
public:
    typedef ActionsTaskOptions Options;

    // A new task. std::runtime_error "Invalid settings" when the settings do
    // not fit the type; the Core's exception when the account has no
    // context. Without a manager the task has no queue: its commands do
    // nothing and actions added to it are ignored.
    static boost::shared_ptr<ActionsTaskImpl>
    create(const boost::shared_ptr<ActionServices>& core, const boost::shared_ptr<Account>& account,
           InstagramActionType type, const boost::shared_ptr<ActionTaskSettings>& settings,
           const boost::shared_ptr<ActionsTasksManager>& manager, const Options& options = Options());
    static boost::shared_ptr<ActionsTaskImpl> create(const boost::shared_ptr<ActionServices>& core,
                                                     const boost::shared_ptr<Account>& account,
                                                     InstagramActionType type,
                                                     const boost::shared_ptr<ActionTaskSettings>& settings);
    // A task restored from its row; states in passing come back settled. A
    // settings text that cannot be read counts as none: the task and its
    // actions still come back.
    static boost::shared_ptr<ActionsTaskImpl> create(const boost::shared_ptr<ActionServices>& core,
                                                     const boost::shared_ptr<Account>& account,
                                                     const DatabaseActionTaskEntry& row,
                                                     const boost::shared_ptr<ActionsTasksManager>& manager,
                                                     const Options& options = Options());
    static boost::shared_ptr<ActionsTaskImpl> create(const boost::shared_ptr<ActionServices>& core,
                                                     const boost::shared_ptr<Account>& account,
                                                     const DatabaseActionTaskEntry& row);

    ~ActionsTaskImpl() override;

    // --- ActionsTaskBase ---
    boost::shared_ptr<Account> account() const override;
    TaskState state() const override;
    void start() override;
    void pause() override;
    void resume() override;
    void deleteTask() override;
    int totalActionsCount() const override;
    int completedActionsCount() const override;
    int failedActionsCount() const override;
    int skippedActionsCount() const override;
    int cancelledActionsCount() const override;

    // --- ActionsTask ---
    InstagramActionType type() const override;
    long timestamp() const override;
    void add(const boost::shared_ptr<SearchResult>& result) override;
    void add(const boost::shared_ptr<User>& user) override;
    void add(const boost::shared_ptr<Photo>& photo) override;
    void add(const boost::shared_ptr<InstagramAction>& action, bool writeToDb) override;
    // Writes the row, on the engine main thread, when the value changed; an
    // empty value removes it.
    void attribute(const std::string& name, const std::string& value) override;
    std::string attribute(const std::string& name) const override;

    // The actions attached so far, in order, until the task is deleted.
    std::vector<boost::shared_ptr<InstagramAction>> actions() const;

    DatabaseActionTaskEntry toDatabaseEntry() const;
    // Updates the row, or inserts it and keeps the new id; a failure is
    // logged and the task goes on.
    void writeToDb();
    const boost::shared_ptr<ActionTaskSettings>& settings() const;
    // Replaces the attributes from their stored text; writes nothing.
    void applyAttributes(const std::string& text);

    // What the task queue reports: a result of one of the task's actions,
    // and a new state, which the task takes over unless only its reason
    // differs.
    void doOnPerformAction(const boost::shared_ptr<InstagramAction>& action, const ActionResult& result);
    void doOnTaskStateChanged(const TaskState& state);

protected:
    ActionsTaskImpl(const boost::shared_ptr<ActionServices>& core, const boost::shared_ptr<Account>& account,
                    InstagramActionType type, const boost::shared_ptr<ActionTaskSettings>& settings,
                    const TaskState& state, std::int64_t timestamp, const Options& options);

private:
    // Takes the account queue and, with a manager, makes the task queue.
    void setUpQueues(const boost::shared_ptr<ActionServices>& core,
                     const boost::shared_ptr<ActionsTasksManager>& manager);

    // start and resume alike; with the mutex held.
    void startOrResume(bool resuming);
    void retryLater(bool resuming);
    void subscribe();
    void updateActionsCounts(int status, bool log);
    void emitState(const TaskState& state);
    void emitCounters();
    void emitResults(const std::vector<ActionResult>& results);
    template <class Emit> void post(Emit&& emit);
    std::string countsText() const;

    // The action of the task's type for one result; empty when none fits.
    boost::shared_ptr<InstagramAction> makeAction(const boost::shared_ptr<ActionServices>& core,
                                                  const boost::shared_ptr<SearchResult>& result);
    // The user rule of follow, unfollow and classify: false when the user
    // was taken already (logged under the operation's name).
    bool firstTimeFor(const boost::shared_ptr<ActionServices>& core, const std::string& userName,
                      const char* operation);

    void log(LogLevel level, const std::string& text) const;
    void log(LogLevel level, const boost::format& text) const;

    mutable std::mutex mutex_;
    boost::weak_ptr<ActionServices> core_;
    boost::shared_ptr<Account> account_;
    boost::shared_ptr<ActionsQueueAccount> accountQueue_;
    boost::shared_ptr<ActionsQueueTaskManager> taskQueue_;
    const InstagramActionType type_;
    const boost::shared_ptr<ActionTaskSettings> settings_;
    TaskState state_;
    // Creation time in whole seconds since 1970.
    const std::int64_t timestamp_;
    std::vector<ActionResult> interimResults_;
    std::set<std::string> addedUserNames_;
    int totalActionsCount_ = 0;
    int completedActionsCount_ = 0;
    int failedActionsCount_ = 0;
    int skippedActionsCount_ = 0;
    int cancelledActionsCount_ = 0;
    bool subscribedToTaskQueue_ = false;
    std::vector<boost::shared_ptr<InstagramAction>> actions_;
    // The in-progress marks of the actions in the queue, released at their
    // final outcome.
    std::map<InstagramAction*, ActionInProgressMarks> marks_;
    const Options options_;
};

} // namespace instagramcommunity
} // namespace velquor
