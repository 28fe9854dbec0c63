#include <velquor/instagramcommunity/ActionsTasksManager.h>

#include <velquor/instagramcommunity/AccountContext.h>
#include <velquor/instagramcommunity/Core.h>

#include <boost/make_shared.hpp>

namespace velquor
{
namespace instagramcommunity
{

boost::shared_ptr<ActionsTasksManager> ActionsTasksManager::create(const boost::shared_ptr<Core>& core,
                                                                   const boost::shared_ptr<Account>& account)
{
    return boost::make_shared<ActionsTasksManager>(core, account);
}

ActionsTasksManager::ActionsTasksManager(const boost::shared_ptr<Core>& core,
                                         const boost::shared_ptr<Account>& account)
    : core_(core), account_(account)
{
}

ActionsTasksManager::~ActionsTasksManager() = default;

void ActionsTasksManager::init()
{
    const boost::shared_ptr<Core> core = core_.lock();
    const boost::shared_ptr<Account> account = account_.lock();
    if (!core || !account)
        return;
    const boost::shared_ptr<AccountContext> context = core->accountContext(account).lock();
    if (!context)
        return;
    ordered_ = context->orderedActionsTaskPerforming();
    // The context outlives its slots; the manager may not.
    const boost::weak_ptr<ActionsTasksManager> weak = shared_from_this();
    context->subscribeOnOrderedTaskPerformingChanges(
        [weak](bool value)
        {
            if (const boost::shared_ptr<ActionsTasksManager> self = weak.lock())
                self->ordered_ = value;
        });
}

bool ActionsTasksManager::orderedPerforming() const
{
    return ordered_;
}

} // namespace instagramcommunity
} // namespace velquor
