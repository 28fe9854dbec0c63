#pragma once

// Letting go of an account that the engine does not keep (a login that was
// not added): a logged-in account and its own user record refer to each
// other, so the owner breaks the link before dropping its last reference. A
// login step still under way finds the account disposed and builds no user
// record.

#include <boost/shared_ptr.hpp>

namespace velquor
{
namespace instagramcommunity
{

class Account;

// Nothing for an account without a login of its own or a null pointer.
void disposeAccount(const boost::shared_ptr<Account>& account);

} // namespace instagramcommunity
} // namespace velquor
