#pragma once

// A stored user list (black list, unfollow list) seen through the
// relationship-list interface: one (user, action) report per call on the
// engine main thread, and attributes kept per account and list kind.

#include <mutex>

#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include <velquor/EnableAttribute.h>
#include <velquor/inheritable_enable_shared_from_this.h>
#include <velquor/instagramcommunity/accounts/RelationshipUsers.h>
#include <velquor/instagramcommunity/db/DatabaseEntries.h>

namespace velquor
{
namespace instagramcommunity
{

class UsersListInternal;
class WorkerServices;

class UsersList : public RelationshipUsers,
                  public inheritable_enable_shared_from_this<UsersList>,
                  public EnableAttribute
{
public:
    static boost::shared_ptr<RelationshipUsers> create(const boost::shared_ptr<WorkerServices>& core,
                                                       const boost::shared_ptr<Account>& account,
                                                       const boost::shared_ptr<UsersListInternal>& list);

    // Replays the loaded members (action Load), then reports the list's
    // additions and removals.
    void startEx(const BatchCallback& callback) override;
    // Report (user, Add) and (user, Remove); the stored list is unchanged.
    void add(const boost::shared_ptr<User>& user) override;
    void remove(const boost::shared_ptr<User>& user) override;
    void load(const boost::shared_ptr<User>& user);
    void pause() override;
    void resume() override;
    void attribute(const std::string& name, const std::string& value) override;
    std::string attribute(const std::string& name) const override;

    boost::shared_ptr<UsersListInternal> list() const;

protected:
    UsersList(const boost::shared_ptr<WorkerServices>& core, const boost::shared_ptr<Account>& account);

private:
    void connect(const boost::shared_ptr<UsersListInternal>& list);
    void loadAttributes();
    void performAction(const boost::shared_ptr<User>& user, Action action);

    boost::weak_ptr<UsersListInternal> list_;
    const boost::weak_ptr<WorkerServices> core_;
    const boost::weak_ptr<Account> account_;
    mutable std::mutex mutex_;
    BatchCallback callback_;
    bool connected_ = false;
    DatabaseRelationshipType type_ = DatabaseRelationshipType::BlackList;
};

} // namespace instagramcommunity
} // namespace velquor
