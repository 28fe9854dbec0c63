#pragma once

// The user interface's view of an account's stored user list (black list,
// unfollow list).

#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include <velquor/instagramcommunity/RelationshipUsers.h>

namespace velquor
{
namespace instagramcommunity
{

class UsersListInternal;

class UsersList : public RelationshipUsers
{
public:
    static boost::shared_ptr<RelationshipUsers> create(const boost::shared_ptr<Core>& core,
                                                       const boost::shared_ptr<Account>& account,
                                                       const boost::shared_ptr<UsersListInternal>& list);

    UsersList(const boost::shared_ptr<Core>& core, const boost::shared_ptr<Account>& account,
              const boost::shared_ptr<UsersListInternal>& list);

    const boost::shared_ptr<UsersListInternal>& list() const;

private:
    boost::weak_ptr<Core> core_;
    boost::weak_ptr<Account> account_;
    boost::shared_ptr<UsersListInternal> list_;
};

} // namespace instagramcommunity
} // namespace velquor
