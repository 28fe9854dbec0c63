#pragma once

// Reading the reports of a one-off search task that looks up one user name:
// whether the user exists and whether the account may see the user's posts.

#include <string>

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include <velquor/instagramcommunity/accounts/TaskState.h>
#include <velquor/instagramcommunity/services/search/CheckResult.h>

namespace velquor
{
class Log;

namespace instagramcommunity
{

class SearchResult;

// The task callback for a check of userName by the account whose own user
// name is ownUserName. The first user result answers (NoUserId without an
// Instagram id, PrivateNotFollowed for a private user the account does not
// follow and that is not the account itself, else Accessible); an empty
// result once the task is no longer in progress answers NotFound. Only the
// first answer reaches the callback, logged as "Check user <name>: <value>".
boost::function<void(boost::shared_ptr<SearchResult>, TaskState, bool)>
checkUserReporter(const boost::shared_ptr<velquor::Log>& log, const std::string& userName,
                  const std::string& ownUserName, const boost::function<void(CheckResult)>& callback);

} // namespace instagramcommunity
} // namespace velquor
