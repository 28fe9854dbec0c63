#pragma once

// Why an account's last login step failed, for a screen that says more than
// "not logged in": the transport's failure (no connection, a proxy that
// refused or went silent, a time-out) or the HTTP status the site answered.
// And the login's pause before it asks the site again, which tests shorten.

#include <chrono>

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
// That failure came at the proxy the step went through (connecting to it or
// in its handshake), before the site was reached: a status in it is the
// proxy's refusal, not the site's answer. Read as lastLoginError is.
bool lastLoginFailedAtProxy(const boost::shared_ptr<Account>& account);

// For the next login step of the account (70 s unless set); nothing for an
// account without a login of its own.
void setLoginRetryPause(const boost::shared_ptr<Account>& account, std::chrono::nanoseconds pause);

} // namespace instagramcommunity
} // namespace velquor
