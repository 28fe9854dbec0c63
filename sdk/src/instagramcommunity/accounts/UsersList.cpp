#include <velquor/instagramcommunity/UsersList.h>

#include <boost/make_shared.hpp>

#include <velquor/instagramcommunity/UsersListInternal.h>

namespace velquor
{
namespace instagramcommunity
{

boost::shared_ptr<RelationshipUsers> UsersList::create(const boost::shared_ptr<Core>& core,
                                                       const boost::shared_ptr<Account>& account,
                                                       const boost::shared_ptr<UsersListInternal>& list)
{
    return boost::make_shared<UsersList>(core, account, list);
}

UsersList::UsersList(const boost::shared_ptr<Core>& core, const boost::shared_ptr<Account>& account,
                     const boost::shared_ptr<UsersListInternal>& list)
    : core_(core), account_(account), list_(list)
{
}

const boost::shared_ptr<UsersListInternal>& UsersList::list() const
{
    return list_;
}

} // namespace instagramcommunity
} // namespace velquor
