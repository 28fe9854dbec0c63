#include "actions/details/ActionsTaskImpl.h"

#include <ctime>

#include <boost/format.hpp>

#include <velquor/Log.h>
#include <velquor/instagramcommunity/Account.h>
#include <velquor/instagramcommunity/Core.h>
#include <velquor/instagramcommunity/Database.h>
#include <velquor/instagramcommunity/ICActionTaskSettings.h>
#include <velquor/instagramcommunity/InstagramAction.h>

#include "../../details/CurrentException.h"
#include "../../details/MakeSharedHelper.h"

namespace velquor
{
namespace instagramcommunity
{

ActionsTaskImpl::ActionsTaskImpl(const boost::shared_ptr<Core>& core,
                                 const boost::shared_ptr<Account>& account,
                                 const DatabaseActionTaskEntry& row,
                                 const boost::shared_ptr<ActionsTasksManager>& manager)
    : DatabaseStorable(row.id), core_(core), account_(account), manager_(manager), row_(row)
{
    row_.id.reset();
}

ActionsTaskImpl::~ActionsTaskImpl() = default;

boost::shared_ptr<ActionsTask> ActionsTaskImpl::create(const boost::shared_ptr<Core>& core,
                                                       const boost::shared_ptr<Account>& account,
                                                       InstagramActionType type,
                                                       const boost::shared_ptr<ActionTaskSettings>& settings,
                                                       const boost::shared_ptr<ActionsTasksManager>& manager)
{
    DatabaseActionTaskEntry row;
    row.type = static_cast<int>(type);
    row.state = TaskState::WaitingForStart;
    row.accountId = account ? account->identifier() : boost::none;
    row.totalActionsCount = 0;
    row.completedActionsCount = 0;
    row.failedActionsCount = 0;
    row.skippedActionsCount = 0;
    row.settings = settings ? settings->serialize() : std::string();
    row.timestamp = static_cast<std::int64_t>(std::time(nullptr));
    return velquor::details::makeShared<ActionsTaskImpl>(core, account, row, manager);
}

boost::shared_ptr<ActionsTask> ActionsTaskImpl::create(const boost::shared_ptr<Core>& core,
                                                       const boost::shared_ptr<Account>& account,
                                                       const DatabaseActionTaskEntry& row,
                                                       const boost::shared_ptr<ActionsTasksManager>& manager)
{
    return velquor::details::makeShared<ActionsTaskImpl>(core, account, row, manager);
}

boost::shared_ptr<Account> ActionsTaskImpl::account() const
{
    return account_.lock();
}

TaskState ActionsTaskImpl::state() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return TaskState(static_cast<TaskState::Value>(row_.state));
}

void ActionsTaskImpl::deleteTask()
{
    std::vector<boost::shared_ptr<InstagramAction>> dropped;
    std::lock_guard<std::mutex> lock(mutex_);
    row_.state = TaskState::DELETED;
    dropped.swap(actions_);
}

void ActionsTaskImpl::add(const boost::shared_ptr<InstagramAction>& action, bool)
{
    if (!action)
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    actions_.push_back(action);
}

InstagramActionType ActionsTaskImpl::type() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<InstagramActionType>(row_.type);
}

std::vector<boost::shared_ptr<InstagramAction>> ActionsTaskImpl::actions() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return actions_;
}

DatabaseActionTaskEntry ActionsTaskImpl::toDatabaseEntry() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    DatabaseActionTaskEntry row = row_;
    row.id = databaseId();
    return row;
}

void ActionsTaskImpl::writeToDb()
{
    const boost::shared_ptr<Core> core = core_.lock();
    if (!core)
        return;
    try
    {
        databaseId(core->database().updateActionTask(toDatabaseEntry(), false));
    }
    catch (...)
    {
        core->log()->write(LogLevel::Error, "ActionsTask",
                           boost::format("writeToDb: exception: %1%") %
                               velquor::details::currentExceptionText());
    }
}

} // namespace instagramcommunity
} // namespace velquor
