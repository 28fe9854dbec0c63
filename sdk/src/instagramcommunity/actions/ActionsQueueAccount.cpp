#include <velquor/instagramcommunity/ActionsQueueAccount.h>

#include <velquor/instagramcommunity/ActionsRestrictionRules.h>
#include <velquor/instagramcommunity/Core.h>

#include <boost/make_shared.hpp>

namespace velquor
{
namespace instagramcommunity
{

boost::shared_ptr<ActionsQueueAccount> ActionsQueueAccount::create(const boost::shared_ptr<Core>& core,
                                                                   const boost::shared_ptr<Account>& account)
{
    return boost::make_shared<ActionsQueueAccount>(core, account);
}

ActionsQueueAccount::ActionsQueueAccount(const boost::shared_ptr<Core>& core,
                                         const boost::shared_ptr<Account>& account)
    : core_(core), account_(account)
{
}

ActionsQueueAccount::~ActionsQueueAccount() = default;

void ActionsQueueAccount::pause()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (paused_ || stopped_)
        return;
    paused_ = true;
}

void ActionsQueueAccount::resume()
{
    std::lock_guard<std::mutex> lock(mutex_);
    paused_ = false;
}

void ActionsQueueAccount::stop()
{
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
}

bool ActionsQueueAccount::paused() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return paused_;
}

bool ActionsQueueAccount::stopped() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return stopped_;
}

void ActionsQueueAccount::setRestriction(const boost::shared_ptr<ActionsRestrictionRules>& rules)
{
    std::lock_guard<std::mutex> lock(mutex_);
    rules_ = rules;
}

boost::shared_ptr<ActionsRestrictionRules> ActionsQueueAccount::restriction() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return rules_;
}

} // namespace instagramcommunity
} // namespace velquor
