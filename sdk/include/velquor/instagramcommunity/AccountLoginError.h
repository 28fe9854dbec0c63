#pragma once

// Why an account's last login step failed, for a screen that says more than
// "not logged in": the transport's failure (no connection, a proxy that
// refused or went silent, a time-out) or the HTTP status the site answered.

#include <boost/shared_ptr.hpp>
#include <boost/system/error_code.hpp>

namespace velquor
{
namespace instagramcommunity
{

class Account;

// Empty after a step that logged in, before any step, and for an account
// without a login of its own or a null pointer. Read in the step's callback.
boost::system::error_code lastLoginError(const boost::shared_ptr<Account>& account);

} // namespace instagramcommunity
} // namespace velquor
