/*
 * Answers questions about accounts by looking up the account's context in the registry and holding
 * it for the length of the call. Adding, updating, removing and loading go straight to the
 * registry. What a missing context means differs by method: yes-or-no questions give false, task
 * lists come back empty, the user cache falls back to a shared one, and the event log and actions
 * queue throw. The black and unfollow list methods go through one helper, which logs an exception
 * and returns a fallback value. The info service's host and port are kept here as well, under
 * mutex_.
 */
#include <velquor/instagramcommunity/core/Core.h>

// The Core's accounts: each call goes to the accounts registry.

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <future>
#include <stdexcept>

#include <openssl/evp.h>

#include <boost/exception/diagnostic_information.hpp>
#include <boost/format.hpp>
#include <boost/make_shared.hpp>
#include <boost/throw_exception.hpp>
#include <nlohmann/json.hpp>

#include <velquor/Log.h>
#include <velquor/http/HttpApplicationContext.h>
#include <velquor/http/HttpConnectionSettings.h>
#include <velquor/instagram/InternalSettigns.h>
#include <velquor/instagramcommunity/accounts/AccountContext.h>
#include <velquor/instagramcommunity/accounts/ICHttpRequestPerform.h>
#include <velquor/instagramcommunity/accounts/ListPredicates.h>
#include <velquor/instagramcommunity/accounts/RelationshipUsers.h>
#include <velquor/instagramcommunity/accounts/UsersList.h>
#include <velquor/instagramcommunity/accounts/UsersListInternal.h>
#include <velquor/instagramcommunity/actions/ActionsQueueAccount.h>
#include <velquor/instagramcommunity/actions/ActionsTask.h>
#include <velquor/instagramcommunity/common/ApplicationSettings.h>
#include <velquor/instagramcommunity/common/ConnectionSettingsSerializer.h>
#include <velquor/instagramcommunity/common/Cryptography.h>
#include <velquor/instagramcommunity/db/Database.h>
#include <velquor/instagramcommunity/events/LabeledTimingEvents.h>
#include <velquor/instagramcommunity/records/ReceiveComments.h>
#include <velquor/instagramcommunity/records/UserCache.h>
#include <velquor/instagramcommunity/records/UserPosts.h>
#include <velquor/instagramcommunity/services/search/SearchTask.h>
#include <velquor/sqlite/Metadata.h>
#include <velquor/thread_pool.h>

#include "../../details/CurrentException.h"
#include "accounts/details/AccountImpl.h"
#include "common/details/JsonText.h"
#include "common/details/LoadingProgress.h"
#include "core/details/AccountsRegistry.h"
#include "core/details/Classifiers.h"
#include "core/details/FileDownloads.h"
#include "core/details/PhotoCheck.h"
#include "core/details/QuickSearch.h"
#include "core/details/StagedLoading.h"
#include "core/details/TaskOperations.h"
#include "events/details/EventTime.h"
#include "records/details/PhotoIdentities.h"

namespace velquor
{
namespace instagramcommunity
{

// --- accounts: kept by the registry ---------------------------------------------------------

bool Core::onEngineThread() const
{
    // The flag is tested first, because until create()'s first task has run there is no id to
    // compare. In that state this answers false, where inMainThread() throws.
    return mainThreadSet_ && std::this_thread::get_id() == mainThreadId_;
}

// An account without a context is ignored without notice, and onUpdated is then not passed to
// anything.
void Core::watchActivity(const boost::shared_ptr<Account>& account, const boost::function<void()>& onUpdated)
{
    if (const boost::shared_ptr<AccountContext> context = accountContext(account).lock())
        context->pollActivityFeed(onUpdated);
}

// The result is weak so that a caller who keeps it does not hold the context alive after its
// owners let go. Lock it for each use and check for null, as the methods below do.
boost::weak_ptr<AccountContext> Core::accountContext(const boost::shared_ptr<const Account>& account) const
{
    return registry_->contextOf(account);
}

// Only a weak pointer is handed over, so whoever registers a context must keep it alive.
void Core::registerAccountContext(const boost::shared_ptr<Account>& account,
                                  const boost::weak_ptr<AccountContext>& context)
{
    registry_->attach(account, context);
}

bool Core::unfollowListHolds(const boost::shared_ptr<const Account>& account, const std::string& userId) const
{
    return isUnfollowlisted(*this, account, userId);
}

bool Core::addAccount(boost::shared_ptr<Account> account)
{
    return registry_->add(account);
}

bool Core::updateAccount(boost::shared_ptr<Account> account)
{
    return registry_->update(account);
}

void Core::setAccountEnabled(boost::shared_ptr<Account> account, bool enabled)
{
    registry_->setEnabled(account, enabled);
}

bool Core::removeAccount(boost::shared_ptr<Account> account)
{
    return registry_->remove(account);
}

void Core::loadAccounts(const OnLoadingProgress& progress)
{
    registry_->load(progress);
}

void Core::addToRelationshipUsers(const boost::shared_ptr<Account>& account,
                                  const boost::shared_ptr<User>& user, DatabaseRelationshipType type,
                                  long long timestamp)
{
    registry_->addRelationship(account, user, type, timestamp);
}

// An unknown id gives a null account, not an exception.
boost::shared_ptr<Account> Core::findAccount(const boost::uuids::uuid& id)
{
    const boost::shared_ptr<AccountContext> context = registry_->find(id);
    return context ? context->account() : boost::shared_ptr<Account>();
}

// The returned vector belongs to the caller. Accounts added or removed afterwards do not change
// it, so it can be walked while the registry moves on.
std::vector<boost::shared_ptr<Account>> Core::accounts()
{
    std::vector<boost::shared_ptr<Account>> result;
    for (const boost::shared_ptr<AccountContext>& context : registry_->contexts())
        result.push_back(context->account());
    return result;
}

unsigned Core::accountsCount() const
{
    return static_cast<unsigned>(registry_->size());
}

// False covers two cases: the account is switched off, or it has no context at all.
bool Core::accountEnabled(const boost::shared_ptr<const Account>& account) const
{
    const boost::shared_ptr<AccountContext> context = accountContext(account).lock();
    return context && context->enabled();
}

bool Core::accountDisposing(const boost::shared_ptr<const Account>& account) const
{
    // Only an account on its way out: one being removed (its context
    // stopped) or already let go. A bare account is not disposing.
    const auto impl = boost::dynamic_pointer_cast<const AccountImpl>(account);
    // Asked before the registry, because an account already let go may have no context left there.
    // For an account of another type the cast gives null and the context alone decides; with no
    // context either, the answer is false.
    if (impl && impl->disposed())
        return true;
    const boost::shared_ptr<AccountContext> context = accountContext(account).lock();
    return context && context->disposing();
}

// A reference cannot stand for nothing, so a missing context or a missing event log is an
// exception here. The local shared pointer ends on return and does not extend the life of the log.
LabeledTimingEvents& Core::events(const boost::shared_ptr<Account>& account)
{
    const boost::shared_ptr<AccountContext> context = accountContext(account).lock();
    if (!context || !context->timingEvents())
        BOOST_THROW_EXCEPTION(std::runtime_error("Core: broken account context"));
    // The context owns its log; callers use it while the account is live.
    return *context->timingEvents();
}

// Only the missing context is checked. The queue pointer is passed on as the context gives it.
boost::shared_ptr<ActionsQueueAccount> Core::actionsQueueAccountPtr(const boost::shared_ptr<Account>& account)
{
    const boost::shared_ptr<AccountContext> context = accountContext(account).lock();
    if (!context)
        BOOST_THROW_EXCEPTION(std::runtime_error("Core: broken account context"));
    return context->actionsQueueAccountPtr();
}

// Falls back to a fake list, so callers can use the result without a null check. blackList() and
// unfollowList() return null in the same situation.
boost::shared_ptr<RelationshipUsers> Core::following(const boost::shared_ptr<Account>& account)
{
    const boost::shared_ptr<AccountContext> context = accountContext(account).lock();
    return context ? context->following() : RelationshipUsers::createFake();
}

// Has the same fake fallback as following().
boost::shared_ptr<RelationshipUsers> Core::followers(const boost::shared_ptr<Account>& account)
{
    const boost::shared_ptr<AccountContext> context = accountContext(account).lock();
    return context ? context->followers() : RelationshipUsers::createFake();
}

// --- the account's black and unfollow lists
// -----------------------------------------------------------------------------

namespace
{

// Runs call on the account's registered context; nothing when there is none.
// A failure is logged under the operation's name and gives fallback.
template <class Result, class Call>
Result onAccountContext(Core& core, const boost::shared_ptr<Account>& account, const char* operation,
                        Result fallback, Call&& call)
{
    // The try covers both the lookup and the call, so an exception from either ends as a log line
    // and the fallback. The methods that return void therefore give their callers no sign of a
    // failure.
    try
    {
        // The locked pointer is held until the call returns, so the context cannot be destroyed
        // while it is being used.
        const boost::shared_ptr<AccountContext> context = core.accountContext(account).lock();
        // Result is deduced from the fallback, and the call must return something that converts to
        // it. A missing context gives the fallback with no log line, which tells it apart from a
        // failure when reading the log.
        return context ? call(*context) : fallback;
    }
    catch (...)
    {
        core.log()->write(LogLevel::Error, "Core",
                          std::string(operation) + " error: " + velquor::details::currentExceptionText());
        return fallback;
    }
}

} // namespace

// Each call makes a new UsersList over the context's black list. The result is null when the
// account has no context or the creation throws, so callers have to check it. The fallback is
// spelled out as a typed empty pointer because a bare nullptr would give the helper the wrong
// Result type.
boost::shared_ptr<RelationshipUsers> Core::blackList(const boost::shared_ptr<Account>& account)
{
    return onAccountContext(
        *this, account, "blackList", boost::shared_ptr<RelationshipUsers>(),
        [this](AccountContext& context)
        { return UsersList::create(shared_from_this(), context.account(), context.blackList()); });
}

// Works like blackList(), including the null result.
boost::shared_ptr<RelationshipUsers> Core::unfollowList(const boost::shared_ptr<Account>& account)
{
    return onAccountContext(
        *this, account, "unfollowList", boost::shared_ptr<RelationshipUsers>(),
        [this](AccountContext& context)
        { return UsersList::create(shared_from_this(), context.account(), context.unfollowList()); });
}

void Core::addToBlackList(const boost::shared_ptr<Account>& account, const boost::shared_ptr<User>& user)
{
    // The helper needs a value to return, so the lambda gives true and the result is dropped.
    // Capturing user by reference is enough because the lambda runs before this call ends.
    onAccountContext(*this, account, "addToBlackList", false,
                     [&user](AccountContext& context)
                     {
                         context.blackList()->add(user);
                         return true;
                     });
}

void Core::addToBlackList(const boost::shared_ptr<Account>& account, const boost::shared_ptr<Photo>& photo)
{
    onAccountContext(*this, account, "addToBlackList", false,
                     [&photo](AccountContext& context)
                     {
                         context.blackList()->add(photo);
                         return true;
                     });
}

void Core::removeFromBlackList(const boost::shared_ptr<Account>& account, const boost::shared_ptr<User>& user)
{
    onAccountContext(*this, account, "removeFromBlackList", false,
                     [&user](AccountContext& context)
                     {
                         context.blackList()->remove(user);
                         return true;
                     });
}

// A missing context and a failed removal both return normally; only the failure is logged.
void Core::removeFromUnfollowList(const boost::shared_ptr<Account>& account,
                                  const boost::shared_ptr<User>& user)
{
    onAccountContext(*this, account, "removeFromUnfollowList", false,
                     [&user](AccountContext& context)
                     {
                         context.unfollowList()->remove(user);
                         return true;
                     });
}

// An account without a context uses the Core's own cache, which the constructor creates. Such
// accounts therefore share one cache, while each registered account gets the one from its context.
boost::shared_ptr<UserCache> Core::userCache(const boost::shared_ptr<Account>& account) const
{
    const boost::shared_ptr<AccountContext> context = accountContext(account).lock();
    return context ? context->userCache() : userCache_;
}

// An empty result means either that there are no tasks or that the account has no context.
std::vector<boost::shared_ptr<SearchTask>> Core::searchTasks(const boost::shared_ptr<Account>& account) const
{
    const boost::shared_ptr<AccountContext> context = accountContext(account).lock();
    return context ? context->searchTasks().get() : std::vector<boost::shared_ptr<SearchTask>>();
}

// Empty has the same two meanings as in searchTasks().
std::vector<boost::shared_ptr<ActionsTask>> Core::actionTasks(const boost::shared_ptr<Account>& account) const
{
    const boost::shared_ptr<AccountContext> context = accountContext(account).lock();
    return context ? context->actionTasks().get() : std::vector<boost::shared_ptr<ActionsTask>>();
}

// Host and port are changed under one lock, so they are replaced as a pair.
void Core::setInfoServiceHost(const std::string& host, unsigned short port)
{
    std::lock_guard<std::mutex> lock(mutex_);
    infoHost_ = host;
    infoPort_ = port;
}

std::string Core::infoServiceHost() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return infoHost_;
}

// Locks separately from infoServiceHost(). Values read through the two calls belong together only
// if no setInfoServiceHost() comes between them, so set the address before the readers start.
unsigned short Core::infoServicePort() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return infoPort_;
}

} // namespace instagramcommunity
} // namespace velquor
