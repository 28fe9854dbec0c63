#pragma once

// The engine's action task: a type, its settings and its actions under the
// account's task manager, kept as one ActionTask row. Running the actions
// comes with the action queues.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include <velquor/instagramcommunity/ActionsTask.h>
#include <velquor/instagramcommunity/DatabaseEntries.h>
#include <velquor/instagramcommunity/DatabaseStorable.h>
#include <velquor/instagramcommunity/InstagramActionType.h>

namespace velquor
{
namespace instagramcommunity
{

class ActionTaskSettings;
class ActionsTasksManager;
class Core;

class ActionsTaskImpl : public ActionsTask, public DatabaseStorable
{
public:
    // A new task, not stored yet; settings may be null.
    static boost::shared_ptr<ActionsTask> create(const boost::shared_ptr<Core>& core,
                                                 const boost::shared_ptr<Account>& account,
                                                 InstagramActionType type,
                                                 const boost::shared_ptr<ActionTaskSettings>& settings,
                                                 const boost::shared_ptr<ActionsTasksManager>& manager);
    // A task restored from its row; the row's settings text is kept as read.
    static boost::shared_ptr<ActionsTask> create(const boost::shared_ptr<Core>& core,
                                                 const boost::shared_ptr<Account>& account,
                                                 const DatabaseActionTaskEntry& row,
                                                 const boost::shared_ptr<ActionsTasksManager>& manager);

    ~ActionsTaskImpl() override;

    boost::shared_ptr<Account> account() const override;
    TaskState state() const override;
    // Marks the task deleted and drops its actions.
    void deleteTask() override;
    void add(const boost::shared_ptr<InstagramAction>& action, bool restoring) override;

    InstagramActionType type() const;
    std::vector<boost::shared_ptr<InstagramAction>> actions() const;

    DatabaseActionTaskEntry toDatabaseEntry() const;
    // Updates the row, or inserts it and keeps the new id; a failure is
    // logged ("writeToDb: exception: %1%").
    void writeToDb();

protected:
    ActionsTaskImpl(const boost::shared_ptr<Core>& core, const boost::shared_ptr<Account>& account,
                    const DatabaseActionTaskEntry& row,
                    const boost::shared_ptr<ActionsTasksManager>& manager);

private:
    boost::weak_ptr<Core> core_;
    boost::weak_ptr<Account> account_;
    boost::weak_ptr<ActionsTasksManager> manager_;
    mutable std::mutex mutex_;
    // Everything the row holds but the id.
    DatabaseActionTaskEntry row_;
    std::vector<boost::shared_ptr<InstagramAction>> actions_;
};

} // namespace instagramcommunity
} // namespace velquor
