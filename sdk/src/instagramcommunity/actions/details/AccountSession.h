#pragma once

// Whether an account can act on the site now.

#include <boost/shared_ptr.hpp>

namespace velquor
{
namespace instagramcommunity
{

class Account;

namespace details
{

// The account has a session id (a login of its own).
bool hasSession(const boost::shared_ptr<Account>& account);

} // namespace details
} // namespace instagramcommunity
} // namespace velquor
