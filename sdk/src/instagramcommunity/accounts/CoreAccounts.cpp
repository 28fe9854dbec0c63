// The Core's accounts registry and the pass-throughs to each account's post
// scheduler.

#include <velquor/instagramcommunity/Core.h>

#include "accounts/details/AccountImpl.h"
#include "records/details/UserImpl.h"
#include <velquor/Log.h>
#include <velquor/instagramcommunity/AccountContext.h>
#include <velquor/instagramcommunity/ActionsQueueAccount.h>
#include <velquor/instagramcommunity/ActionsTask.h>
#include <velquor/instagramcommunity/ActionsTasksManager.h>
#include <velquor/instagramcommunity/DataWorker.h>
#include <velquor/instagramcommunity/Database.h>
#include <velquor/instagramcommunity/LabeledTimingEvents.h>
#include <velquor/instagramcommunity/RelationshipUsers.h>
#include <velquor/instagramcommunity/SearchTask.h>
#include <velquor/instagramcommunity/User.h>
#include <velquor/instagramcommunity/UsersListInternal.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <stdexcept>

#include <boost/format.hpp>
#include <boost/make_shared.hpp>
#include <boost/throw_exception.hpp>

#include "../../details/CurrentException.h"
#include "core/details/LoadingProgress.h"

namespace velquor
{
namespace instagramcommunity
{

namespace
{

// Start and limit handed to the progress helpers in loadAccounts(): progress is raised to 7 before
// the first row, and 49 is passed as the limit with each later increase.
const unsigned kAccountsFirst = 7;
const unsigned kAccountsLast = 49;

std::string lowerCase(std::string text)
{
    // The lambda takes an unsigned char because std::tolower is undefined for negative values,
    // which a plain char can hold for non-ASCII bytes. The conversion works byte by byte, so it is
    // no full Unicode lowering.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// A registered account's id is read on the engine's threads without a lock
// (its activity poll, the context look-ups), so it is written only when it
// changes: on the first add, before anyone else sees the account.
void adoptDatabaseId(AccountImpl& account, const boost::uuids::uuid& id)
{
    if (account.databaseId() != id)
        account.databaseId(id);
}

} // namespace

// --- registry ---------------------------------------------------------------------------

std::unique_lock<std::mutex> Core::lockAccounts() const
{
    // The methods here reach accounts_ through this lock. The mutex is not recursive: a caller
    // that still holds the result must not call registeredContext(), accountContext() or anything
    // else that locks the registry, or it would block on itself.
    std::unique_lock<std::mutex> lock(accountsMutex_);
    // Until mainThreadSet_ is true no thread counts as the engine's, and a closed gate then holds
    // back every caller.
    const bool engineThread = mainThreadSet_ && std::this_thread::get_id() == mainThreadId_;
    // The wait gives up the mutex while the gate is closed, so the engine thread can still get in
    // and work on the registry. It owns the mutex again when it returns, and the predicate covers
    // spurious wake-ups and a gate that was closed again in between.
    if (!engineThread)
        accountsGateOpened_.wait(lock, [this] { return !accountsGateClosed_; });
    return lock;
}

// Taking the mutex means a thread already inside the registry finishes first. From then on
// lockAccounts() makes threads other than the engine's wait until openAccountsGate(), so a close
// without a later open would block them for good.
void Core::closeAccountsGate()
{
    std::lock_guard<std::mutex> lock(accountsMutex_);
    accountsGateClosed_ = true;
}

// Ends the wait in lockAccounts(). The flag changes under the same mutex that the waiters test it
// with; otherwise a wake-up could fall between their test and their sleep and be lost.
void Core::openAccountsGate()
{
    {
        std::lock_guard<std::mutex> lock(accountsMutex_);
        accountsGateClosed_ = false;
    }
    // Sent after the inner scope has released the mutex, so woken threads don't run straight into
    // a held lock. Several threads may be waiting, hence notify_all.
    accountsGateOpened_.notify_all();
}

// Returns a null pointer for an unknown id. The shared pointer is copied while the lock is held,
// so the context stays alive for the caller even if removalCompleted() erases the entry right
// afterwards.
boost::shared_ptr<AccountContext> Core::registeredContext(const boost::uuids::uuid& id) const
{
    const std::unique_lock<std::mutex> lock = lockAccounts();
    const auto found = accounts_.find(id);
    return found == accounts_.end() ? boost::shared_ptr<AccountContext>() : found->second;
}

// Takes a snapshot, so callers can loop over the contexts and call into them without holding the
// registry lock. A context in the result may have left the registry by the time it is used.
std::vector<boost::shared_ptr<AccountContext>> Core::registeredContexts() const
{
    std::vector<boost::shared_ptr<AccountContext>> contexts;
    const std::unique_lock<std::mutex> lock = lockAccounts();
    contexts.reserve(accounts_.size());
    for (const auto& entry : accounts_)
        contexts.push_back(entry.second);
    return contexts;
}

// Finds or creates the context for an id. When the id is already registered, the existing context
// is returned and the account passed in is not attached to it. The Core must be owned by a shared
// pointer, as shared_from_this() needs one.
boost::shared_ptr<AccountContext> Core::registerContext(const boost::uuids::uuid& id,
                                                        const boost::shared_ptr<Account>& account)
{
    if (const boost::shared_ptr<AccountContext> registered = registeredContext(id))
        return registered;
    // Made outside the lock: the context reaches back into the Core.
    const boost::shared_ptr<AccountContext> made = boost::make_shared<AccountContext>(shared_from_this(), account);
    // Locked after the new context was declared, so locals unwind in the right order: if emplace
    // finds the id taken, the mutex is released first and the unused context is destroyed after
    // that, outside the lock.
    const std::unique_lock<std::mutex> lock = lockAccounts();
    // Another thread may have registered the id meanwhile; its context wins.
    return accounts_.emplace(id, made).first->second;
}

// Does nothing for an account without a live context; onUpdated is then never handed on.
void Core::watchActivity(const boost::shared_ptr<Account>& account, const boost::function<void()>& onUpdated)
{
    if (const boost::shared_ptr<AccountContext> context = accountContext(account).lock())
        context->pollActivityFeed(onUpdated);
}

// Looks the account up by id in the registry first, then by object address in contexts_, which
// also serves accounts that have no id or are not registered. The result is weak, so callers must
// lock() it and test for null, which covers both a missing and an expired context.
boost::weak_ptr<AccountContext> Core::accountContext(const boost::shared_ptr<const Account>& account) const
{
    if (!account)
        return boost::weak_ptr<AccountContext>();
    if (const boost::optional<boost::uuids::uuid> id = account->identifier())
        if (const boost::shared_ptr<AccountContext> context = registeredContext(*id))
            return context;
    // contexts_ is guarded by mutex_, not by accountsMutex_. registeredContext() has already
    // released the registry lock here, so the two mutexes are taken one after the other and not
    // nested.
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = contexts_.find(account.get());
    return found == contexts_.end() ? boost::weak_ptr<AccountContext>() : found->second;
}

// Records a context under its account's address. Only weak pointers are kept, so the map does not
// prolong a context's life.
void Core::registerAccountContext(const boost::shared_ptr<Account>& account,
                                  const boost::weak_ptr<AccountContext>& context)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Expired entries are swept on each registration, which keeps the map from growing with dead
    // accounts. erase() returns the next iterator, so the loop advances by itself only past
    // entries it keeps.
    for (auto it = contexts_.begin(); it != contexts_.end();)
        it = it->second.expired() ? contexts_.erase(it) : std::next(it);
    // Assignment rather than insertion: a new account may be allocated at the address of a
    // destroyed one, and its context must replace whatever the key held.
    contexts_[account.get()] = context;
}

// Stores the account, registers its context and then saves its own user. A null account, or one
// that is not an AccountImpl, gives false, and so does a failed account row. A failure while
// saving the user is only logged, and the result is still true.
bool Core::addAccount(boost::shared_ptr<Account> account)
{
    const boost::shared_ptr<AccountImpl> impl = boost::dynamic_pointer_cast<AccountImpl>(account);
    if (!impl)
        return false;
    boost::uuids::uuid id;
    try
    {
        // The database comes first because the id it returns is the registry key.
        id = database().updateAccount(impl->toDatabaseEntry());
        adoptDatabaseId(*impl, id);
    }
    catch (...)
    {
        // Registering anyway would leave an account that vanishes at the
        // next start.
        log()->write(LogLevel::Error,
                     "Can't add account entry to database: " + velquor::details::currentExceptionText());
        return false;
    }
    // If this id was registered before, the existing context comes back, and the calls below act
    // on that one.
    const boost::shared_ptr<AccountContext> context = registerContext(id, account);
    context->setActionsIntensity(actionsItensity());
    try
    {
        const boost::shared_ptr<User> user = account->user();
        if (user)
        {
            const boost::shared_ptr<User::Impl>& record = user->getImpl();
            DownloadedMedia picture = record->downloadedMedia();
            if (!picture.path().empty())
            {
                // The picture is saved before the user: its row id goes into the media object and
                // back into the record, so the record already refers to the stored picture when
                // writeToDb() runs.
                picture.databaseId(database().updateDownloadedMedia(picture.toDatabaseEntry()));
                record->setDownloadedMedia(picture);
            }
            record->writeToDb();
            context->setSelfUser(user);
            // Runs after writeToDb() because the relationship row takes the user's databaseId()
            // from the record.
            addToRelationshipUsers(account, user, DatabaseRelationshipType::SelfUser,
                                   static_cast<long long>(std::time(nullptr)));
        }
    }
    catch (...)
    {
        log()->write(LogLevel::Error,
                     "Can't add self user enrty to databse: " + velquor::details::currentExceptionText());
    }
    // A context whose removal is under way has no poll left to start.
    if (!activityFeedDisabled() && !context->disposing())
        context->runPermanentActivityPoll();
    return true;
}

// Rewrites the row of an account that is already stored. The result is false for a null or foreign
// account type, for an account without a row id and for a database error, which is logged and not
// thrown.
bool Core::updateAccount(boost::shared_ptr<Account> account)
{
    const boost::shared_ptr<AccountImpl> impl = boost::dynamic_pointer_cast<AccountImpl>(account);
    if (!impl)
        return false;
    try
    {
        const DatabaseAccountEntry row = impl->toDatabaseEntry();
        // addAccount() uses the same database call to add new accounts, so one that was never
        // stored has to stop here instead of being added by an update.
        if (!row.id)
            return false;
        adoptDatabaseId(*impl, database().updateAccount(row));
        log()->write(LogLevel::Trace, boost::format("Account enrty updated (%1%)") % impl->userName());
        return true;
    }
    catch (...)
    {
        log()->write(LogLevel::Error, "Can't update account: " + velquor::details::currentExceptionText());
        return false;
    }
}

// Switches the running context first and then writes the account's row. An account without a
// context still has its row written, and loadAccounts() applies the stored enabled value at the
// next start.
void Core::setAccountEnabled(boost::shared_ptr<Account> account, bool enabled)
{
    if (!account)
        return;
    try
    {
        if (const boost::shared_ptr<AccountContext> context = accountContext(account).lock())
            context->enable(enabled);
        updateAccount(account);
    }
    catch (...)
    {
        log()->write(LogLevel::Error, "Core",
                     "setAccountEnabled: exception: " + velquor::details::currentExceptionText());
    }
}

// Starts a removal and returns true without waiting for its end. Work is stopped and the task
// lists are emptied at once; the registry entry and the database row go in removalCompleted(),
// which the logout callback calls. False means that no live context was found.
bool Core::removeAccount(boost::shared_ptr<Account> account)
{
    const boost::shared_ptr<AccountContext> context = accountContext(account).lock();
    if (!context)
    {
        log()->write(LogLevel::Warning, boost::format("Can't remove account: not found: %1%") %
                                            (account ? account->userName() : std::string()));
        return false;
    }
    context->stop();
    if (const boost::shared_ptr<ActionsQueueAccount> queue = context->actionsQueueAccountPtr())
        queue->stop();
    context->actionTasks().removeAll();
    context->searchTasks().removeAll();
    if (const boost::shared_ptr<AccountImpl> impl = boost::dynamic_pointer_cast<AccountImpl>(account))
    {
        // Copied before the logout starts, so the row can be deleted later whatever has happened
        // to the account object by then.
        const boost::optional<boost::uuids::uuid> id = impl->databaseId();
        // The callback holds the Core weakly, so a pending logout does not keep it alive. If the
        // Core is gone when the logout ends, removalCompleted() is not run.
        const boost::weak_ptr<Core> weak = weak_from_this();
        impl->logout(
            [weak, id](const boost::shared_ptr<Account>& loggedOut)
            {
                if (const boost::shared_ptr<Core> self = weak.lock())
                    self->removalCompleted(loggedOut, id);
            });
    }
    return true;
}

// Second half of removeAccount(): unregister, dispose the account, release the context, then
// delete the row. Expects a non-null account.
void Core::removalCompleted(const boost::shared_ptr<Account>& account,
                            const boost::optional<boost::uuids::uuid>& id)
{
    log()->write(LogLevel::Info, "Core", "Logout complete");
    std::size_t left = 0;
    // Takes over the registry's reference so that the context is not destroyed inside the locked
    // block below. Its destructor could otherwise run with the mutex held and block if it came
    // back to the registry.
    boost::shared_ptr<AccountContext> erased;
    {
        const std::unique_lock<std::mutex> lock = lockAccounts();
        if (const boost::optional<boost::uuids::uuid> key = account->identifier())
        {
            const auto found = accounts_.find(*key);
            if (found != accounts_.end())
            {
                erased = found->second;
                accounts_.erase(found);
            }
        }
        // Counted under the same lock as the erase, so the final log line reports the size right
        // after this removal and not a later one.
        left = accounts_.size();
    }
    // The account and its own user hold each other until told.
    if (const boost::shared_ptr<AccountImpl> impl = boost::dynamic_pointer_cast<AccountImpl>(account))
        impl->dispose();
    erased.reset();
    log()->write(LogLevel::Info, "Core", "Remove account from database");
    // Without an id there is no row to delete. A failed delete is logged, but the account has
    // already left the registry and is not put back.
    if (id)
    {
        try
        {
            database().removeAccount(*id);
        }
        catch (...)
        {
            log()->write(LogLevel::Error, "Can't remove account entry form databse: " +
                                              velquor::details::currentExceptionText());
        }
    }
    log()->write(LogLevel::Info, "Core", boost::format("%1% accounts remain") % left);
}

// Empties the registry in memory and disposes the accounts; the database is not touched, so the
// stored rows can be loaded again.
void Core::clearAccounts()
{
    std::map<boost::uuids::uuid, boost::shared_ptr<AccountContext>> accounts;
    {
        const std::unique_lock<std::mutex> lock = lockAccounts();
        // The swap keeps the locked part short and leaves accounts_ empty at once. dispose() then
        // runs without the lock, and the local map keeps the contexts alive until the loop is
        // done.
        accounts.swap(accounts_);
    }
    for (const auto& entry : accounts)
        if (const auto impl = boost::dynamic_pointer_cast<AccountImpl>(entry.second->account()))
            impl->dispose();
}

boost::shared_ptr<Account> Core::findAccount(const boost::uuids::uuid& id)
{
    const boost::shared_ptr<AccountContext> context = registeredContext(id);
    return context ? context->account() : boost::shared_ptr<Account>();
}

// The registry is a map keyed by id, so the accounts come in id order, not in the order they were
// added.
std::vector<boost::shared_ptr<Account>> Core::accounts()
{
    std::vector<boost::shared_ptr<Account>> result;
    for (const boost::shared_ptr<AccountContext>& context : registeredContexts())
        result.push_back(context->account());
    return result;
}

unsigned Core::accountsCount() const
{
    const std::unique_lock<std::mutex> lock = lockAccounts();
    return static_cast<unsigned>(accounts_.size());
}

// An account without a live context counts as not enabled.
bool Core::accountEnabled(const boost::shared_ptr<const Account>& account) const
{
    const boost::shared_ptr<AccountContext> context = accountContext(account).lock();
    return context && context->enabled();
}

// An account without a live context counts as disposing, the opposite default to accountEnabled(),
// so that callers leave it alone.
bool Core::accountDisposing(const boost::shared_ptr<const Account>& account) const
{
    const boost::shared_ptr<AccountContext> context = accountContext(account).lock();
    return !context || context->disposing();
}

// Returns a reference and so has no empty value to fall back on: a missing context or log throws
// std::runtime_error.
LabeledTimingEvents& Core::events(const boost::shared_ptr<Account>& account)
{
    const boost::shared_ptr<AccountContext> context = accountContext(account).lock();
    if (!context || !context->timingEvents())
        BOOST_THROW_EXCEPTION(std::runtime_error("Core: broken account context"));
    // The context owns its log; callers use it while the account is live.
    return *context->timingEvents();
}

// Throws without a context, unlike the list getters below. With one, the pointer may still be
// null, which is why removeAccount() tests it before use.
boost::shared_ptr<ActionsQueueAccount> Core::actionsQueueAccountPtr(const boost::shared_ptr<Account>& account)
{
    const boost::shared_ptr<AccountContext> context = accountContext(account).lock();
    if (!context)
        BOOST_THROW_EXCEPTION(std::runtime_error("Core: broken account context"));
    return context->actionsQueueAccountPtr();
}

// Without a live context the caller gets the result of createFake() instead of an exception;
// followers() does the same.
boost::shared_ptr<RelationshipUsers> Core::following(const boost::shared_ptr<Account>& account)
{
    const boost::shared_ptr<AccountContext> context = accountContext(account).lock();
    return context ? context->following() : RelationshipUsers::createFake();
}

boost::shared_ptr<RelationshipUsers> Core::followers(const boost::shared_ptr<Account>& account)
{
    const boost::shared_ptr<AccountContext> context = accountContext(account).lock();
    return context ? context->followers() : RelationshipUsers::createFake();
}

// Falls back to the Core's own cache when the account has no live context.
boost::shared_ptr<UserCache> Core::userCache(const boost::shared_ptr<Account>& account) const
{
    const boost::shared_ptr<AccountContext> context = accountContext(account).lock();
    return context ? context->userCache() : userCache_;
}

// An empty list can mean no tasks or no live context; actionTasks() below behaves the same way.
std::vector<boost::shared_ptr<SearchTask>> Core::searchTasks(const boost::shared_ptr<Account>& account) const
{
    const boost::shared_ptr<AccountContext> context = accountContext(account).lock();
    return context ? context->searchTasks().get() : std::vector<boost::shared_ptr<SearchTask>>();
}

std::vector<boost::shared_ptr<ActionsTask>> Core::actionTasks(const boost::shared_ptr<Account>& account) const
{
    const boost::shared_ptr<AccountContext> context = accountContext(account).lock();
    return context ? context->actionTasks().get() : std::vector<boost::shared_ptr<ActionsTask>>();
}

// Writes one row linking an account to a user. The account needs an id, since the row is keyed to
// it; bad arguments and database errors end in the log, not in an exception.
void Core::addToRelationshipUsers(const boost::shared_ptr<Account>& account,
                                  const boost::shared_ptr<User>& user, DatabaseRelationshipType type,
                                  long long timestamp)
{
    if (!user || !account || !account->identifier())
    {
        log()->write(LogLevel::Error, "Core", "addToRelationshipUsers error: invalid argument");
        return;
    }
    try
    {
        DatabaseRelationshipEntry row;
        row.accountId = account->identifier();
        // A user without a record leaves userId unset, and the row then identifies the user by
        // instagramId and username alone.
        if (user->getImpl())
            row.userId = user->getImpl()->databaseId();
        row.instagramId = user->userId();
        // Stored in lower case, so "Some_User" and "some_user" give the same stored name.
        row.username = lowerCase(user->userName());
        row.timestamp = timestamp;
        row.relationshipType = type;
        database().updateRelationship(row);
    }
    catch (...)
    {
        log()->write(LogLevel::Error, "Core",
                     "addToRelationshipUsers error: " + velquor::details::currentExceptionText());
    }
}

// Rebuilds the registry from the database at start. It throws on any thread but the main one, and
// an error from the database or from a context is not caught here, so it ends the loading.
void Core::loadAccounts(const OnLoadingProgress& progress)
{
    if (!inMainThread())
        BOOST_THROW_EXCEPTION(std::runtime_error("Core::loadAccounts: invalid thread"));
    const std::vector<DatabaseAccountEntry> rows = database().loadAccounts();
    const unsigned count = static_cast<unsigned>(rows.size());
    const unsigned step = calcProgressStep(kAccountsFirst, kAccountsLast, count);
    const unsigned divider = calcSimpleDividerForProgressInterval(kAccountsFirst, kAccountsLast, count, step);
    raiseProgress(kAccountsFirst);
    const boost::shared_ptr<Core> self = shared_from_this();
    std::size_t number = 0;
    for (const DatabaseAccountEntry& row : rows)
    {
        ++number;
        if (!row.id)
        {
            log()->write(LogLevel::Warning, "Invalid 'account' entry loaded from db: empty id");
        }
        else
        {
            // The account object is built from its row, and the context is registered before its
            // data is loaded. An id that is already registered keeps its existing context, which
            // is then loaded again.
            const boost::shared_ptr<AccountContext> context =
                registerContext(*row.id, AccountImpl::create(self, row));
            context->loadSelfUser();
            context->blackList()->load();
            context->unfollowList()->load();
            context->loadAffectedPhotos();
            context->loadAffectedUsers();
            context->setActionsIntensity(actionsItensity());
            if (!activityFeedDisabled())
                context->runPermanentActivityPoll();
            context->queryInfo();
            // The stored flag is a number, and any non-zero value enables the account. This comes
            // after the lists and the own user are loaded, and the tasks manager is initialised
            // last.
            context->enable(row.enabled != 0);
            context->actionsTasksManagerPtr()->init();
        }
        // Skipped rows count too, so progress keeps pace with the row number. With a divider of 3
        // and 10 rows, it advances after rows 3, 6 and 9. The increase happens even if no callback
        // was given.
        if (number % divider == 0)
        {
            const unsigned value = increaseProgress(step, kAccountsLast);
            if (progress)
                progress(value, CoreLoadingState::Accounts);
        }
    }
    keepPositionsFresh();
}

// Host and port change under one lock. The getters below take the same lock and return copies, so
// no reader sees a half-written host string.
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

unsigned short Core::infoServicePort() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return infoPort_;
}

// --- post schedulers --------------------------------------------------------------------

template <class Result, class Call>
Result Core::passToScheduler(const boost::shared_ptr<Account>& account, const char* operation,
                             Result fallback, Call&& call) const
{
    // Common path for the scheduler calls: find the account's context, then its scheduler, and run
    // the call on it. A missing context or scheduler gives the fallback silently, while an
    // exception gives it with a log entry naming the operation. Result is deduced from the
    // fallback argument, so passing false makes it bool.
    try
    {
        // This local pointer keeps the context alive for the whole call, even if the account is
        // removed meanwhile on another thread.
        const boost::shared_ptr<AccountContext> context = accountContext(account).lock();
        if (!context)
            return fallback;
        const boost::shared_ptr<PostScheduler> scheduler = context->postScheduler();
        return scheduler ? call(*scheduler) : fallback;
    }
    catch (...)
    {
        log()->write(LogLevel::Error, "Core",
                     boost::format("Core::%1% error: %2%") % operation %
                         velquor::details::currentExceptionText());
        return fallback;
    }
}

// The fallback is a default-constructed connection, which reports itself as not connected; callers
// can test connected() to learn whether the subscription took place.
boost::signals2::connection
Core::subscribeOnSchedulerStateChanges(const boost::shared_ptr<Account>& account,
                                       const boost::function<void(PostSchedulerState)>& callback)
{
    // Capturing by reference is enough here because passToScheduler() runs the lambda before it
    // returns.
    return passToScheduler(account, "subscribeOnSchedulerStateChanges", boost::signals2::connection(),
                           [&](PostScheduler& scheduler)
                           { return scheduler.subscribeOnSchedulerStateChanges(callback); });
}

boost::signals2::connection Core::subscribeOnScheduledPostsChanges(
    const boost::shared_ptr<Account>& account,
    const boost::function<void(const boost::shared_ptr<Post>&, const boost::system::error_code&,
                               const boost::system::error_code&)>& callback)
{
    return passToScheduler(account, "subscribeOnScheduledPostsChanges", boost::signals2::connection(),
                           [&](PostScheduler& scheduler)
                           { return scheduler.subscribeOnScheduledPostsChanges(callback); });
}

PostSchedulerState Core::postSchedulerState(const boost::shared_ptr<Account>& account) const
{
    return passToScheduler(account, "postSchedulerState", PostSchedulerState::None,
                           [](PostScheduler& scheduler) { return scheduler.state(); });
}

// The bool exists only because passToScheduler() needs a result type; it is dropped, so callers
// are not told when nothing was started. resumePostsScheduler() works the same way.
void Core::startPostsScheduler(const boost::shared_ptr<Account>& account)
{
    passToScheduler(account, "startPostsScheduler", false,
                    [](PostScheduler& scheduler)
                    {
                        scheduler.start();
                        return true;
                    });
}

void Core::resumePostsScheduler(const boost::shared_ptr<Account>& account)
{
    passToScheduler(account, "resumePostsScheduler", false,
                    [](PostScheduler& scheduler)
                    {
                        scheduler.resume();
                        return true;
                    });
}

// A null post stands for a missing context or scheduler or a logged exception, as in
// replaceScheduledPost().
boost::shared_ptr<Post> Core::addScheduledPost(const boost::shared_ptr<Account>& account,
                                               const PostParameters& parameters)
{
    return passToScheduler(account, "addScheduledPost", boost::shared_ptr<Post>(),
                           [&](PostScheduler& scheduler) { return scheduler.addScheduledPost(parameters); });
}

boost::shared_ptr<Post> Core::replaceScheduledPost(const boost::shared_ptr<Account>& account,
                                                   const boost::shared_ptr<Post>& post,
                                                   const PostParameters& parameters)
{
    return passToScheduler(account, "replaceScheduledPost", boost::shared_ptr<Post>(),
                           [&](PostScheduler& scheduler)
                           { return scheduler.replaceScheduledPost(post, parameters); });
}

// False covers a missing context or scheduler and a logged exception as well as the scheduler's
// own refusal.
bool Core::removeScheduledPost(const boost::shared_ptr<Account>& account, const boost::shared_ptr<Post>& post)
{
    return passToScheduler(account, "removeScheduledPost", false,
                           [&](PostScheduler& scheduler) { return scheduler.removePost(post); });
}

// An empty list does not prove that nothing is scheduled, since it is also the fallback.
std::vector<boost::shared_ptr<Post>> Core::getScheduledPosts(const boost::shared_ptr<Account>& account) const
{
    return passToScheduler(account, "getScheduledPosts", std::vector<boost::shared_ptr<Post>>(),
                           [](PostScheduler& scheduler) { return scheduler.posts(); });
}

// Pairs a change to the Core's own setting with the same change on the accounts' schedulers,
// through postToAccounts(). Contexts without a scheduler are passed over.
void Core::postToSchedulers(const boost::function<void(Core&)>& store,
                            const boost::function<void(PostScheduler&)>& apply)
{
    // apply is captured by value, so the closure does not depend on the caller's function object
    // still existing when it runs.
    postToAccounts(store,
                   [apply](AccountContext& context)
                   {
                       if (const boost::shared_ptr<PostScheduler> scheduler = context.postScheduler())
                           apply(*scheduler);
                   });
}

// The value is kept in the Core as an int and also handed to the schedulers.
// setSchedulerBehaviorAfterError() follows the same pattern.
void Core::setSchedulerPostingPriority(SchedulerPostingPriority value)
{
    postToSchedulers([value](Core& core) { core.schedulerPostingPriority_ = static_cast<int>(value); },
                     [value](PostScheduler& scheduler) { scheduler.setSchedulerPostingPriority(value); });
}

void Core::setSchedulerBehaviorAfterError(SchedulerBehaviorAfterError value)
{
    postToSchedulers([value](Core& core) { core.schedulerBehaviorAfterError_ = static_cast<int>(value); },
                     [value](PostScheduler& scheduler) { scheduler.setSchedulerBehaviorAfterError(value); });
}

// Reads the Core's stored value and asks no scheduler. The load needs no lock, and the cast
// reverses the one in the setter.
SchedulerPostingPriority Core::schedulerPostingPriority() const
{
    return static_cast<SchedulerPostingPriority>(schedulerPostingPriority_.load());
}

SchedulerBehaviorAfterError Core::schedulerBehaviorAfterError() const
{
    return static_cast<SchedulerBehaviorAfterError>(schedulerBehaviorAfterError_.load());
}

} // namespace instagramcommunity
} // namespace velquor
