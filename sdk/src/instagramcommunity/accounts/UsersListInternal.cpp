#include <velquor/instagramcommunity/UsersListInternal.h>

#include "records/details/UserImpl.h"
#include <velquor/Log.h>
#include <velquor/instagramcommunity/Account.h>
#include <velquor/instagramcommunity/Core.h>
#include <velquor/instagramcommunity/Database.h>
#include <velquor/instagramcommunity/Photo.h>
#include <velquor/instagramcommunity/User.h>

#include <algorithm>
#include <ctime>

#include <boost/make_shared.hpp>

#include "../../details/CurrentException.h"

namespace velquor
{
namespace instagramcommunity
{

boost::shared_ptr<UsersListInternal> UsersListInternal::create(const boost::shared_ptr<Core>& core,
                                                               const boost::shared_ptr<Account>& account,
                                                               DatabaseRelationshipType type)
{
    return boost::make_shared<UsersListInternal>(core, account, type);
}

UsersListInternal::UsersListInternal(const boost::shared_ptr<Core>& core,
                                     const boost::shared_ptr<Account>& account, DatabaseRelationshipType type)
    : core_(core), account_(account), type_(type)
{
}

UsersListInternal::~UsersListInternal() = default;

void UsersListInternal::load()
{
    const boost::shared_ptr<Core> core = core_.lock();
    const boost::shared_ptr<Account> account = account_.lock();
    if (!core || !account || !account->identifier())
        return;
    try
    {
        const std::vector<DatabaseUserEntry> rows =
            core->database().loadRelationshipUsers(*account->identifier(), type_);
        std::vector<boost::shared_ptr<User>> users;
        std::set<std::string> ids;
        for (const DatabaseUserEntry& row : rows)
        {
            const boost::shared_ptr<User> user = User::create(UserImpl::create(core, account, row));
            if (!user || user->userId().empty())
                continue;
            if (ids.insert(user->userId()).second)
                users.push_back(user);
        }
        std::lock_guard<std::mutex> lock(mutex_);
        users_.swap(users);
        ids_.swap(ids);
    }
    catch (...)
    {
        core->log()->write(LogLevel::Error, "UsersListInternal",
                           "start error: " + velquor::details::currentExceptionText());
    }
}

void UsersListInternal::add(const boost::shared_ptr<User>& user)
{
    const boost::shared_ptr<Core> core = core_.lock();
    const boost::shared_ptr<Account> account = account_.lock();
    if (!core || !account || !user || user->userId().empty())
        return;
    if (account->identifier())
    {
        const boost::shared_ptr<User::Impl>& impl = user->getImpl();
        if (!impl->hasDatabaseId())
            impl->writeToDb();
        DatabaseRelationshipEntry row;
        row.accountId = account->identifier();
        row.timestamp = static_cast<std::int64_t>(std::time(nullptr));
        row.username = user->userName();
        row.instagramId = user->userId();
        row.userId = impl->databaseId();
        row.relationshipType = type_;
        core->database().updateRelationship(row);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (ids_.insert(user->userId()).second)
        users_.push_back(user);
}

void UsersListInternal::remove(const boost::shared_ptr<User>& user)
{
    const boost::shared_ptr<Core> core = core_.lock();
    const boost::shared_ptr<Account> account = account_.lock();
    if (!core || !account || !user)
        return;
    const std::string id = user->userId();
    if (account->identifier())
    {
        const boost::shared_ptr<User::Impl>& impl = user->getImpl();
        if (impl && impl->hasDatabaseId())
            core->database().removeRelationship(*account->identifier(), *impl->databaseId(), type_);
        else
            core->database().removeRelationship(*account->identifier(), user->userName(), type_);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    ids_.erase(id);
    users_.erase(std::remove_if(users_.begin(), users_.end(),
                                [&](const boost::shared_ptr<User>& held) { return held->userId() == id; }),
                 users_.end());
}

void UsersListInternal::add(const boost::shared_ptr<Photo>& photo)
{
    if (photo)
        add(photo->user());
}

bool UsersListInternal::check(const std::string& userId) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return !userId.empty() && ids_.count(userId) != 0;
}

bool UsersListInternal::check(const boost::shared_ptr<User>& user) const
{
    return user && check(user->userId());
}

DatabaseRelationshipType UsersListInternal::type() const
{
    return type_;
}

std::vector<boost::shared_ptr<User>> UsersListInternal::users() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return users_;
}

} // namespace instagramcommunity
} // namespace velquor
