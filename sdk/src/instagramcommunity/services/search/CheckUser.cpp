/*
 * Builds the callback that boils a search task's reports down to one CheckResult for a user name.
 * A report with a user is judged by the user's id, privacy and follow state; a report without a
 * result counts as not found once the task is no longer in progress. The first answer wins and
 * later reports are ignored.
 */
#include <velquor/instagramcommunity/services/search/CheckUser.h>

#include <atomic>
#include <locale>

#include <boost/make_shared.hpp>
#include <boost/optional/optional.hpp>

#include <velquor/Log.h>
#include <velquor/instagramcommunity/accounts/SearchResult.h>
#include <velquor/instagramcommunity/records/User.h>

namespace velquor
{
namespace instagramcommunity
{

namespace
{

// Compares without regard to case, one char at a time in the global locale, so "Anna" equals
// "ANNA". Unequal lengths return early, which also keeps b[i] in range.
bool sameName(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    const std::locale locale;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::toupper(a[i], locale) != std::toupper(b[i], locale))
            return false;
    return true;
}

} // namespace

boost::function<void(boost::shared_ptr<SearchResult>, TaskState, bool)>
checkUserReporter(const boost::shared_ptr<velquor::Log>& log, const std::string& userName,
                  const std::string& ownUserName, const boost::function<void(CheckResult)>& callback)
{
    // Shared by the task's reports, which come one at a time.
    const auto done = boost::make_shared<std::atomic<bool>>(false);
    // The closure holds the flag by shared pointer, so copies of the function still share one flag
    // and answer once between them.
    return [log, userName, ownUserName, callback, done](boost::shared_ptr<SearchResult> result,
                                                        TaskState state, bool)
    {
        if (*done)
            return;
        boost::optional<CheckResult> answer;
        if (result)
        {
            const boost::shared_ptr<User> user = result->user();
            if (!user)
                return;
            // The order matters: without an id the other fields are not consulted. Unset privacy
            // counts as public and unset following as not followed; the user's own private account
            // still counts as accessible.
            if (user->userId().empty())
                answer = CheckResult::NoUserId;
            else if (user->isPrivate().value_or(false) && !user->followedByMe().value_or(false) &&
                     !sameName(user->userName(), ownUserName))
                answer = CheckResult::PrivateNotFollowed;
            else
                answer = CheckResult::Accessible;
        }
        else if (state.value != TaskState::InProgress)
        {
            answer = CheckResult::NotFound;
        }
        // With no answer yet the flag stays clear, so a later report can still decide.
        if (!answer || done->exchange(true))
            return;
        if (log)
            log->write(LogLevel::Trace,
                       "Check user " + userName + ": " + std::to_string(static_cast<int>(*answer)));
        if (callback)
            callback(*answer);
    };
}

} // namespace instagramcommunity
} // namespace velquor
