/*
 * Keeps the users that stand in one relationship type to an account, in memory and in the
 * database, and signals each change. load() joins relationship rows with user rows into entries_
 * and collects the user ids in ids_, the set that membership checks use. An added user is first
 * refreshed, then written to the database, then entered in ids_, and only then announced; removal
 * follows the same order without the refresh. The mutex spans the database write and the change of
 * ids_, so the two go together.
 */
#include <velquor/instagramcommunity/accounts/UsersListInternal.h>

#include "accounts/details/RelationshipRows.h"
#include "records/details/UserImpl.h"
#include <velquor/Log.h>
#include <velquor/instagramcommunity/accounts/RefreshHelper.h>
#include <velquor/instagramcommunity/common/Account.h>
#include <velquor/instagramcommunity/common/WorkerServices.h>
#include <velquor/instagramcommunity/db/DataWorker.h>
#include <velquor/instagramcommunity/db/Database.h>
#include <velquor/instagramcommunity/records/Photo.h>
#include <velquor/instagramcommunity/records/User.h>

#include <stdexcept>

#include <boost/format.hpp>
#include <vector>

#include "../../details/CurrentException.h"
#include "../../details/MakeSharedHelper.h"

namespace velquor
{
namespace instagramcommunity
{

namespace
{

RefreshHelper::Settings usersListRefreshSettings()
{
    RefreshHelper::Settings settings;
    settings.retry = false;
    settings.downloadUserThumbnail = true;
    return settings;
}

} // namespace

boost::shared_ptr<UsersListInternal> UsersListInternal::create(const boost::shared_ptr<WorkerServices>& core,
                                                               const boost::shared_ptr<Account>& account,
                                                               DatabaseRelationshipType type)
{
    return velquor::details::makeShared<UsersListInternal>(core, account, type);
}

UsersListInternal::UsersListInternal(const boost::shared_ptr<WorkerServices>& core,
                                     const boost::shared_ptr<Account>& account, DatabaseRelationshipType type)
    : core_(core), account_(account), type_(type)
{
}

UsersListInternal::~UsersListInternal() = default;

// Runs to completion once. An exception leaves loaded_ false, so a later call tries again. The
// loaded signal is raised with mutex_ held, so a slot must not call check(), add() or remove() on
// the same thread: the mutex is not recursive.
void UsersListInternal::load()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (loaded_)
        return;
    const boost::shared_ptr<Account> account = account_.lock();
    const boost::shared_ptr<WorkerServices> core = core_.lock();
    if (!account || !core)
        return;
    try
    {
        const boost::optional<boost::uuids::uuid> accountId = account->identifier();
        if (!accountId)
        {
            // An account without an identifier has no rows to read, so the list counts as loaded
            // and empty.
            loaded_ = true;
            return;
        }
        // First half of the join, keyed by the user's row id. A row for user A with time 100 gives
        // A the entry {100, no user}; the next loop fills in the user. Rows without a user id are
        // skipped.
        for (const DatabaseRelationshipEntry& row : core->database().loadRelationships(*accountId, type_))
            if (row.userId)
                entries_.emplace(*row.userId, Entry{row.timestamp, nullptr});
        for (const DatabaseUserEntry& row : core->database().loadRelationshipUsers(*accountId, type_))
        {
            const boost::shared_ptr<User> user = User::create(UserImpl::create(core, account, row));
            if (row.id)
                entries_[*row.id].user = user;
        }
        for (const auto& entry : entries_)
        {
            // A relationship row whose user row did not turn up has no user to announce.
            if (!entry.second.user)
                continue;
            ids_.insert(entry.second.user->userId());
            loadedSignal()(entry.second.user);
        }
        loaded_ = true;
    }
    catch (...)
    {
        core->log()->write(LogLevel::Error, "UsersListInternal",
                           "start error: " + velquor::details::currentExceptionText());
    }
}

// This check only saves a needless refresh. The same user may be added while the refresh is under
// way, so onRefreshed() checks again. The captured self keeps the list alive until then.
void UsersListInternal::add(const boost::shared_ptr<User>& user)
{
    if (!user || check(user))
        return;
    const boost::shared_ptr<UsersListInternal> self = shared_from_this();
    // The error code is ignored, so a failed refresh still leads to onRefreshed(), which works
    // with whatever the record holds.
    RefreshHelper::create(core_.lock(), account_.lock(), usersListRefreshSettings(), user,
                          [self, user](const boost::system::error_code&) { self->onRefreshed(user); });
}

void UsersListInternal::add(const boost::shared_ptr<Photo>& photo)
{
    if (!photo)
        return;
    const boost::shared_ptr<UsersListInternal> self = shared_from_this();
    // The owner is read from the photo only after its refresh, and is then refreshed in turn by
    // the other add(). A photo that still has no user ends there, as that overload ignores null.
    RefreshHelper::create(core_.lock(), account_.lock(), usersListRefreshSettings(), photo,
                          [self, photo](const boost::system::error_code&) { self->add(photo->user()); });
}

void UsersListInternal::onRefreshed(const boost::shared_ptr<User>& user)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const std::string id = user->userId();
        // An empty id cannot serve as a key, and an id already present means another add()
        // finished first.
        if (id.empty() || ids_.count(id) != 0)
            return;
        // ids_ changes only after the write succeeded, so a failed write leaves the user out and a
        // later add() can try again.
        if (!updateDb(user, Added))
            return;
        ids_.insert(id);
    }
    // Raised after the lock is released, so slots may call back into the list.
    addedSignal()(user);
}

void UsersListInternal::remove(const boost::shared_ptr<User>& user)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!checkImpl(user))
            return;
        // On a database error the user stays in ids_ and no signal is raised, so memory still
        // agrees with the row.
        if (!updateDb(user, Removed))
            return;
        ids_.erase(user->userId());
    }
    removedSignal()(user);
}

// Returns false only when an exception was caught. Missing services or a missing account count as
// success, and the change is then kept in memory only. The caller must hold mutex_.
bool UsersListInternal::updateDb(const boost::shared_ptr<User>& user, UpdateDbType kind)
{
    const boost::shared_ptr<WorkerServices> core = core_.lock();
    const boost::shared_ptr<Account> account = account_.lock();
    if (!user || !core || !account)
        return true;
    try
    {
        const boost::shared_ptr<User::Impl>& impl = user->getImpl();
        if (kind == Added)
        {
            Database& database = core->database();
            DownloadedMedia picture = impl->downloadedMedia();
            // The picture is stored first, so that its row id is already set on the user when
            // writeToDb() runs.
            picture.databaseId(database.updateDownloadedMedia(picture.toDatabaseEntry()));
            impl->setDownloadedMedia(picture);
            impl->writeToDb();
            if (!impl->hasDatabaseId())
            {
                // writeToDb logs its own failure and leaves the user without a row.
                if (account->identifier())
                    throw std::runtime_error("the user's row was not written");
                return true;
            }
            // One time value goes to both the user record and the relationship row, so the two
            // agree.
            const long long now = relationshipNow();
            impl->setFollowingTime(now);
            if (account->identifier() && !storeRelationshipRow(database, *account, user, type_, now))
                throw std::runtime_error("the relationship row was not written");
        }
        else if (const boost::optional<boost::uuids::uuid> accountId = account->identifier())
        {
            // Any record of the user may come here, not only the one the list
            // stored: the row is found by the user's id, the record's own row
            // id only helps.
            const OptionalUuid userRow = impl ? impl->databaseId() : OptionalUuid();
            // Zero removed rows only cause a warning. The function still returns true, so the
            // caller drops the user from ids_ instead of keeping one that storage does not have.
            if (core->database().removeRelationshipOfUser(*accountId, user->userId(), userRow, type_) == 0)
                core->log()->write(LogLevel::Warning, "UsersListInternal",
                                   boost::format("updateDb: no stored row of user %1% (%2%) to remove") %
                                       user->userId() % user->userName());
        }
        return true;
    }
    catch (...)
    {
        core->log()->write(LogLevel::Error, "UsersListInternal",
                           "updateDb error: " + velquor::details::currentExceptionText());
        return false;
    }
}

// The caller must hold mutex_. The test for an empty id matters because load() puts ids into the
// set without checking them.
bool UsersListInternal::checkImpl(const std::string& userId) const
{
    return !userId.empty() && ids_.count(userId) != 0;
}

bool UsersListInternal::checkImpl(const boost::shared_ptr<User>& user) const
{
    return user && checkImpl(user->userId());
}

bool UsersListInternal::check(const std::string& userId) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return checkImpl(userId);
}

bool UsersListInternal::check(const boost::shared_ptr<User>& user) const
{
    if (!user)
        return false;
    // The id is read before locking, so the mutex covers only the set lookup.
    const std::string id = user->userId();
    std::lock_guard<std::mutex> lock(mutex_);
    return checkImpl(id);
}

DatabaseRelationshipType UsersListInternal::type() const
{
    return type_;
}

// Replays the users that load() put into entries_ without touching the database; before a load
// there is nothing to raise. As in load(), slots run with mutex_ held and must not call back into
// the locking methods.
void UsersListInternal::receive()
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& entry : entries_)
        if (entry.second.user)
            loadedSignal()(entry.second.user);
}

} // namespace instagramcommunity
} // namespace velquor
