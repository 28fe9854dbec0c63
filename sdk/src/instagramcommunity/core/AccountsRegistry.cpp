// The Core's accounts registry: the map of account contexts with its loading
// gate, and adding, restoring, enabling and removing accounts.

#include "core/details/AccountsRegistry.h"

#include "accounts/details/AccountImpl.h"
#include "accounts/details/RelationshipRows.h"
#include "records/details/UserImpl.h"
#include <velquor/Log.h>
#include <velquor/instagramcommunity/accounts/AccountContext.h>
#include <velquor/instagramcommunity/accounts/RelationshipUsers.h>
#include <velquor/instagramcommunity/accounts/UsersListInternal.h>
#include <velquor/instagramcommunity/actions/ActionsQueueAccount.h>
#include <velquor/instagramcommunity/actions/ActionsTask.h>
#include <velquor/instagramcommunity/actions/ActionsTasksManager.h>
#include <velquor/instagramcommunity/db/DataWorker.h>
#include <velquor/instagramcommunity/db/Database.h>
#include <velquor/instagramcommunity/records/User.h>
#include <velquor/instagramcommunity/services/search/SearchTask.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <stdexcept>
#include <thread>

#include <boost/format.hpp>
#include <boost/make_shared.hpp>
#include <boost/throw_exception.hpp>

#include "../../details/CurrentException.h"
#include "common/details/LoadingProgress.h"

namespace velquor
{
namespace instagramcommunity
{

namespace
{

// The account stage's share of the loading progress: load() raises the progress to the lower value
// before the first row and passes the upper one as the limit of each increase.
const unsigned kAccountsFirst = 7;
const unsigned kAccountsLast = 49;

// A registered account's id is read on the engine's threads without a lock
// (its activity poll, the context look-ups), so it is written only when it
// changes: on the first add, before anyone else sees the account.
void adoptDatabaseId(AccountImpl& account, const boost::uuids::uuid& id)
{
    // When the database hands back the id the account already has, this stays a pure read and
    // cannot race with those threads.
    if (account.databaseId() != id)
        account.databaseId(id);
}

} // namespace

// Only the reference is kept, so the registry must not outlive its Core. The shared pointer to the
// Core is taken later, in registerContext(), remove() and load(), because it exists only once the
// Core is owned by one.
AccountsRegistry::AccountsRegistry(Core& core) : core_(core) {}

// --- the map --------------------------------------------------------------------------------

std::unique_lock<std::mutex> AccountsRegistry::lock() const
{
    // The lock moves out to the caller, which holds the mutex for as long as its local lives. The
    // mutex is not recursive: code holding this lock must not call find(), contexts(), ids(),
    // size() or attach(), or it blocks on itself.
    std::unique_lock<std::mutex> lock(mutex_);
    // Engine threads pass a closed gate. load() reaches the map through this same method, so a
    // loading thread that had to wait here would wait for a gate that opens only after its own
    // work. The wait gives up the mutex while it sleeps, so the engine can go on filling the map.
    if (!core_.onEngineThread())
        gateOpened_.wait(lock, [this] { return !gateClosed_; });
    return lock;
}

void AccountsRegistry::closeGate()
{
    // From here on, threads outside the engine sleep in lock() until openGate(), so each close
    // needs its open on failure paths too. The look-up of bare accounts in contextOf() and
    // attach() take the mutex directly and are not held back.
    std::lock_guard<std::mutex> lock(mutex_);
    gateClosed_ = true;
}

void AccountsRegistry::openGate()
{
    {
        // The flag changes under the mutex, so a thread that has just tested it and is about to
        // sleep cannot miss the change.
        std::lock_guard<std::mutex> lock(mutex_);
        gateClosed_ = false;
    }
    // Notified after the mutex is free, so that woken threads can take it at once; all of them,
    // since any number may be waiting for the same gate.
    gateOpened_.notify_all();
}

boost::shared_ptr<AccountContext> AccountsRegistry::find(const boost::uuids::uuid& id) const
{
    // An unknown id gives an empty pointer. A found context is shared with the caller and stays
    // alive after the lock is gone, even if the account is removed meanwhile.
    const std::unique_lock<std::mutex> locked = lock();
    const auto found = accounts_.find(id);
    return found == accounts_.end() ? boost::shared_ptr<AccountContext>() : found->second;
}

std::vector<boost::shared_ptr<AccountContext>> AccountsRegistry::contexts() const
{
    std::vector<boost::shared_ptr<AccountContext>> contexts;
    // The caller gets a snapshot and can walk it without the lock, calling back into the registry
    // as it likes. Contexts come in the order of their ids, not of their adding, and one of them
    // may leave the map while the caller still works on it.
    const std::unique_lock<std::mutex> locked = lock();
    contexts.reserve(accounts_.size());
    for (const auto& entry : accounts_)
        contexts.push_back(entry.second);
    return contexts;
}

std::vector<boost::uuids::uuid> AccountsRegistry::ids() const
{
    std::vector<boost::uuids::uuid> ids;
    // A snapshot in the same order as contexts(); an id in it may be gone by the time it is passed
    // to find().
    const std::unique_lock<std::mutex> locked = lock();
    ids.reserve(accounts_.size());
    for (const auto& entry : accounts_)
        ids.push_back(entry.first);
    return ids;
}

std::size_t AccountsRegistry::size() const
{
    // Goes through the gate as well, so a thread outside the engine does not count a half-loaded
    // map.
    const std::unique_lock<std::mutex> locked = lock();
    return accounts_.size();
}

boost::weak_ptr<AccountContext>
AccountsRegistry::contextOf(const boost::shared_ptr<const Account>& account) const
{
    // Two look-ups follow: by id among the registered accounts, then by address among those given
    // to attach(). An account that has an id but is not in the map still gets the second one.
    if (!account)
        return boost::weak_ptr<AccountContext>();
    if (const boost::optional<boost::uuids::uuid> id = account->identifier())
        if (const boost::shared_ptr<AccountContext> context = find(*id))
            return context;
    // Bare accounts never wait for a loading run.
    const std::lock_guard<std::mutex> locked(mutex_);
    // The key is the account object's address, so a second object for the same person is not found
    // here. The entry is weak: a hit may still lock to nothing, and callers have to check.
    const auto found = attached_.find(account.get());
    return found == attached_.end() ? boost::weak_ptr<AccountContext>() : found->second;
}

void AccountsRegistry::attach(const boost::shared_ptr<Account>& account,
                              const boost::weak_ptr<AccountContext>& context)
{
    // The registry does not own what is attached; whoever calls this keeps the context alive.
    const std::lock_guard<std::mutex> locked(mutex_);
    // Each call first sweeps out entries whose context is gone, so the map does not grow with
    // every bare account ever attached. erase() returns the next valid iterator, which is why the
    // loop header does not advance.
    for (auto it = attached_.begin(); it != attached_.end();)
        it = it->second.expired() ? attached_.erase(it) : std::next(it);
    attached_[account.get()] = context;
}

boost::shared_ptr<AccountContext> AccountsRegistry::registerContext(const boost::uuids::uuid& id,
                                                                    const boost::shared_ptr<Account>& account)
{
    // The usual case for a repeated add: the context already there is returned and the account
    // passed in is not used. The lock taken by find() is released again before a new context is
    // made.
    if (const boost::shared_ptr<AccountContext> registered = find(id))
        return registered;
    // Made outside the lock: a new context reaches back into the Core.
    const auto made = boost::make_shared<AccountContext>(core_.shared_from_this(), account);
    // Declared after the new context, so it is released first on return: if the other thread's
    // context stays, the spare one is destroyed with the mutex already free and may reach into the
    // Core.
    const std::unique_lock<std::mutex> locked = lock();
    // Another thread may have registered the id meanwhile; its context stays.
    return accounts_.emplace(id, made).first->second;
}

// --- account operations ---------------------------------------------------------------------

bool AccountsRegistry::add(const boost::shared_ptr<Account>& account)
{
    // A null account and one of another implementation both fail the cast and are refused before
    // anything is stored.
    const boost::shared_ptr<AccountImpl> impl = boost::dynamic_pointer_cast<AccountImpl>(account);
    if (!impl)
        return false;
    boost::uuids::uuid id;
    try
    {
        // The row comes first because the database returns the id under which the map keeps the
        // account.
        id = core_.database().updateAccount(impl->toDatabaseEntry());
        adoptDatabaseId(*impl, id);
    }
    catch (...)
    {
        // Registering anyway would leave an account that vanishes at the
        // next start.
        core_.log()->write(LogLevel::Error, "Can't add account entry to database: " +
                                                velquor::details::currentExceptionText());
        return false;
    }
    const boost::shared_ptr<AccountContext> context = registerContext(id, account);
    context->setActionsIntensity(core_.actionsItensity());
    // The account is registered by now, so a failure in storing its own user is only logged and
    // add() still returns true. The steps after the failing one are skipped.
    try
    {
        const boost::shared_ptr<User> user = account->user();
        if (user)
        {
            const boost::shared_ptr<User::Impl>& record = user->getImpl();
            DownloadedMedia picture = record->downloadedMedia();
            // An empty path means there is no picture file to record, so no media row is written.
            if (!picture.path().empty())
            {
                // The media row is written before the user's, so that the record already holds the
                // picture's id when writeToDb() runs.
                picture.databaseId(core_.database().updateDownloadedMedia(picture.toDatabaseEntry()));
                record->setDownloadedMedia(picture);
            }
            record->writeToDb();
            context->setSelfUser(user);
            // Catches its own errors, so a relationship row that cannot be stored does not undo
            // the steps above.
            addRelationship(account, user, DatabaseRelationshipType::SelfUser,
                            static_cast<long long>(std::time(nullptr)));
        }
    }
    catch (...)
    {
        core_.log()->write(LogLevel::Error, "Can't add self user enrty to databse: " +
                                                velquor::details::currentExceptionText());
    }
    // A context whose removal is under way has no poll left to start.
    if (!core_.activityFeedDisabled() && !context->disposing())
        context->runPermanentActivityPoll();
    return true;
}

bool AccountsRegistry::update(const boost::shared_ptr<Account>& account)
{
    const boost::shared_ptr<AccountImpl> impl = boost::dynamic_pointer_cast<AccountImpl>(account);
    if (!impl)
        return false;
    try
    {
        const DatabaseAccountEntry row = impl->toDatabaseEntry();
        // An account without an id has never been stored. Turning it away here keeps update() from
        // inserting a row that no context stands for; that is the work of add().
        if (!row.id)
            return false;
        adoptDatabaseId(*impl, core_.database().updateAccount(row));
        core_.log()->write(LogLevel::Trace, boost::format("Account enrty updated (%1%)") % impl->userName());
        return true;
    }
    catch (...)
    {
        core_.log()->write(LogLevel::Error,
                           "Can't update account: " + velquor::details::currentExceptionText());
        return false;
    }
}

void AccountsRegistry::setEnabled(const boost::shared_ptr<Account>& account, bool enabled)
{
    if (!account)
        return;
    try
    {
        // An account without a context is not an error: the switch is skipped and the row is still
        // written.
        if (const boost::shared_ptr<AccountContext> context = contextOf(account).lock())
            context->enable(enabled);
        // update() logs its own failures and its result is dropped here. load() passes the row's
        // enabled column to enable() at the next start.
        update(account);
    }
    catch (...)
    {
        core_.log()->write(LogLevel::Error, "Core",
                           "setAccountEnabled: exception: " + velquor::details::currentExceptionText());
    }
}

bool AccountsRegistry::remove(const boost::shared_ptr<Account>& account)
{
    // Removal takes two steps. This method stops the account's work and asks for a logout;
    // removalCompleted() takes it out of the map and the database once the logout reports back.
    // Until then find() still returns the context, and a result of true means begun, not finished.
    const boost::shared_ptr<AccountContext> context = contextOf(account).lock();
    if (!context)
    {
        // A null account ends up here too, as contextOf() gives it no context, hence the test
        // before its name is read.
        core_.log()->write(LogLevel::Warning, boost::format("Can't remove account: not found: %1%") %
                                                  (account ? account->userName() : std::string()));
        return false;
    }
    // The context and its action queue are stopped before the task lists are emptied, so the work
    // is halted before its tasks go away.
    context->stop();
    if (const boost::shared_ptr<ActionsQueueAccount> queue = context->actionsQueueAccountPtr())
        queue->stop();
    context->actionTasks().removeAll();
    context->searchTasks().removeAll();
    if (const boost::shared_ptr<AccountImpl> impl = boost::dynamic_pointer_cast<AccountImpl>(account))
    {
        // Copied now and carried by the callback, so the database row can still be found whatever
        // state the account is in after the logout.
        const boost::optional<boost::uuids::uuid> id = impl->databaseId();
        // The callback may run late. A weak pointer keeps a pending logout from holding the Core
        // alive, and if the Core is gone by then the callback does nothing.
        const boost::weak_ptr<Core> weak = core_.weak_from_this();
        impl->logout(
            [weak, id](const boost::shared_ptr<Account>& loggedOut)
            {
                if (const boost::shared_ptr<Core> core = weak.lock())
                    core->registry_->removalCompleted(loggedOut, id);
            });
    }
    return true;
}

void AccountsRegistry::removalCompleted(const boost::shared_ptr<Account>& account,
                                        const boost::optional<boost::uuids::uuid>& id)
{
    core_.log()->write(LogLevel::Info, "Core", "Logout complete");
    // Marked before it leaves the map: a caller that no longer finds it
    // must already see it as gone.
    const boost::shared_ptr<AccountImpl> impl = boost::dynamic_pointer_cast<AccountImpl>(account);
    if (impl)
        impl->markDisposed();
    std::size_t left = 0;
    // Declared outside the block so that the context is not destroyed under the mutex: its
    // clean-up may call back into the registry, which would block on the lock held here.
    boost::shared_ptr<AccountContext> erased;
    {
        const std::unique_lock<std::mutex> locked = lock();
        // The map is searched by the account's identifier, while the database row goes by the id
        // saved in remove(). An account missing from the map is no error; the rest still runs.
        if (const boost::optional<boost::uuids::uuid> key = account->identifier())
        {
            const auto found = accounts_.find(*key);
            if (found != accounts_.end())
            {
                erased = found->second;
                accounts_.erase(found);
            }
        }
        // Counted under the same lock as the erase; the log line at the end reports this number
        // even if accounts are added in between.
        left = accounts_.size();
    }
    // The account and its own user hold each other until told.
    if (impl)
        impl->dispose();
    // Gives up the registry's last hold on the context, after the account has been disposed and
    // outside the lock. Others who got it from find() may keep it alive longer.
    erased.reset();
    core_.log()->write(LogLevel::Info, "Core", "Remove account from database");
    // Empty for an account that had no database id when the removal began, in which case there is
    // no row to delete.
    if (id)
    {
        try
        {
            core_.database().removeAccount(*id);
        }
        catch (...)
        {
            core_.log()->write(LogLevel::Error, "Can't remove account entry form databse: " +
                                                    velquor::details::currentExceptionText());
        }
    }
    core_.log()->write(LogLevel::Info, "Core", boost::format("%1% accounts remain") % left);
}

void AccountsRegistry::clear()
{
    // The map is swapped out under the lock and taken apart after it: other threads see an empty
    // registry at once, and dispose() and the contexts' destructors run without the mutex.
    // Database rows are not touched, so the accounts load again at the next start.
    std::map<boost::uuids::uuid, boost::shared_ptr<AccountContext>> accounts;
    {
        const std::unique_lock<std::mutex> locked = lock();
        accounts.swap(accounts_);
    }
    for (const auto& entry : accounts)
        if (const auto impl = boost::dynamic_pointer_cast<AccountImpl>(entry.second->account()))
            impl->dispose();
}

void AccountsRegistry::addRelationship(const boost::shared_ptr<Account>& account,
                                       const boost::shared_ptr<User>& user, DatabaseRelationshipType type,
                                       long long timestamp)
{
    // The account needs an identifier as well as being non-null. A bad argument is logged and
    // ignored, and nothing is thrown, which add() relies on.
    if (!user || !account || !account->identifier())
    {
        core_.log()->write(LogLevel::Error, "Core", "addToRelationshipUsers error: invalid argument");
        return;
    }
    try
    {
        storeRelationshipRow(core_.database(), *account, user, type, timestamp);
    }
    catch (...)
    {
        core_.log()->write(LogLevel::Error, "Core",
                           "addToRelationshipUsers error: " + velquor::details::currentExceptionText());
    }
}

void AccountsRegistry::load(const OnLoadingProgress& progress)
{
    // Unlike the other account operations here, this one lets errors reach its caller: the wrong
    // thread throws, and so does a failure half-way. Accounts registered before the failure stay,
    // and the next run passes over them.
    if (!core_.inMainThread())
        BOOST_THROW_EXCEPTION(std::runtime_error("Core::loadAccounts: invalid thread"));
    const std::vector<DatabaseAccountEntry> rows = core_.database().loadAccounts();
    const unsigned count = static_cast<unsigned>(rows.size());
    // The interval is 42 points wide. Ten accounts give a step of 42 / 10 = 4; a hundred give 0,
    // which is raised to 1.
    const unsigned step = calcProgressStep(kAccountsFirst, kAccountsLast, count);
    // With ten accounts the steps add up to 40, less than twice the interval, so every row is
    // reported. With a hundred they add up to 100, more than 84, so the divider is 100 / 42 = 2
    // and every second row is reported.
    const unsigned divider = calcSimpleDividerForProgressInterval(kAccountsFirst, kAccountsLast, count, step);
    core_.raiseProgress(kAccountsFirst);
    const boost::shared_ptr<Core> core = core_.shared_from_this();
    std::size_t number = 0;
    for (const DatabaseAccountEntry& row : rows)
    {
        // Counts skipped rows as well, since step and divider were worked out from all rows; the
        // progress moves on past bad or known ones.
        ++number;
        if (!row.id)
        {
            core_.log()->write(LogLevel::Warning, "Invalid 'account' entry loaded from db: empty id");
        }
        else if (find(*row.id))
        {
            // Registered by an earlier run that failed after it, or added
            // since: its lists and polls run already.
        }
        else
        {
            // The context is in the map before its lists are read, so the account can be found
            // while it is still loading. Should one of the calls below throw, a later run sees it
            // as registered and does not repeat them.
            const boost::shared_ptr<AccountContext> context =
                registerContext(*row.id, AccountImpl::create(core, row));
            context->loadSelfUser();
            context->blackList()->load();
            context->unfollowList()->load();
            context->loadAffectedPhotos();
            context->loadAffectedUsers();
            context->setActionsIntensity(core_.actionsItensity());
            if (!core_.activityFeedDisabled())
                context->runPermanentActivityPoll();
            context->queryInfo();
            // The column is a number; anything but zero means enabled.
            context->enable(row.enabled != 0);
            context->actionsTasksManagerPtr()->init();
        }
        if (number % divider == 0)
        {
            // The Core's progress advances even when the caller gave no callback; only the report
            // is optional.
            const unsigned value = core_.increaseProgress(step, kAccountsLast);
            if (progress)
                progress(value, CoreLoadingState::Accounts);
        }
    }
    // Runs once after the loop, also when the database held no accounts.
    core_.keepPositionsFresh();
}

} // namespace instagramcommunity
} // namespace velquor
