#pragma once

// Whether a user, or a post's owner, is on one of the account's stored lists.

#include <boost/shared_ptr.hpp>

namespace velquor
{
namespace instagramcommunity
{

class Account;
class EngineServices;
class Photo;
class User;

namespace details
{

// The black list when blackList is set, else the unfollow list; false when
// the account has no live context.
bool onAccountList(const boost::shared_ptr<EngineServices>& core, const boost::shared_ptr<Account>& account,
                   const boost::shared_ptr<User>& user, const boost::shared_ptr<Photo>& photo,
                   bool blackList);
// The account has a session id (a login of its own).
bool hasSession(const boost::shared_ptr<Account>& account);

} // namespace details
} // namespace instagramcommunity
} // namespace velquor
