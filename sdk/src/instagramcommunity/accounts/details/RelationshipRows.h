#pragma once

// The one way a relationship row is written for a user.

#include <boost/shared_ptr.hpp>

#include <velquor/instagramcommunity/db/DatabaseEntries.h>

namespace velquor
{
namespace instagramcommunity
{

class Account;
class Database;
class User;

// Inserts or updates the (account, user, type) row; the user name is stored
// in lower case. False when the database could not write it (logged there);
// an account without an id or a null user throws std::invalid_argument.
bool storeRelationshipRow(Database& database, const Account& account, const boost::shared_ptr<User>& user,
                          DatabaseRelationshipType type, long long timestamp);

// Seconds since 1970, UTC.
long long relationshipNow();

} // namespace instagramcommunity
} // namespace velquor
