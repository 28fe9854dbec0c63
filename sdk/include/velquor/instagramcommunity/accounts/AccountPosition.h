#pragma once

// An account's own position, for the screens that show and set it. Accounts
// without a login of their own (the bare ones) have none and keep none.

#include <boost/shared_ptr.hpp>

#include <velquor/instagramcommunity/common/GeoPosition.h>

namespace velquor
{
namespace instagramcommunity
{

class Account;

// An unset position for a bare or empty account.
GeoPosition accountLocation(const boost::shared_ptr<Account>& account);
// Replaces the position; the caller stores the account.
void setAccountLocation(const boost::shared_ptr<Account>& account, const GeoPosition& position);
// The account follows the computer's current position again: a valid
// answer of the engine becomes its position and is stored.
void resetAccountLocation(const boost::shared_ptr<Account>& account);

} // namespace instagramcommunity
} // namespace velquor
