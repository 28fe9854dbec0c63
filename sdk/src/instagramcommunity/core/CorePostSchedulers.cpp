/*
 * Calls for one account go through passToScheduler, which finds the scheduler by way of the
 * account's context, runs the given lambda on it and turns a missing scheduler or an exception
 * into a fallback value. Callers therefore get no exception from the scheduler, and cannot tell
 * from the result alone whether it was missing or failed; only the failure is logged. The posting
 * priority and the behavior after an error belong to the Core as a whole: they are stored as
 * integers in the Core and handed to the accounts' schedulers through tasks_.
 */
#include <velquor/instagramcommunity/core/Core.h>

// The Core's post schedulers: each call goes to the account's own scheduler.

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <future>
#include <stdexcept>

#include <openssl/evp.h>

#include <boost/exception/diagnostic_information.hpp>
#include <boost/format.hpp>
#include <boost/make_shared.hpp>
#include <boost/throw_exception.hpp>
#include <nlohmann/json.hpp>

#include <velquor/Log.h>
#include <velquor/http/HttpApplicationContext.h>
#include <velquor/http/HttpConnectionSettings.h>
#include <velquor/instagram/InternalSettigns.h>
#include <velquor/instagramcommunity/accounts/AccountContext.h>
#include <velquor/instagramcommunity/accounts/ICHttpRequestPerform.h>
#include <velquor/instagramcommunity/accounts/RelationshipUsers.h>
#include <velquor/instagramcommunity/actions/ActionsQueueAccount.h>
#include <velquor/instagramcommunity/actions/ActionsTask.h>
#include <velquor/instagramcommunity/common/ApplicationSettings.h>
#include <velquor/instagramcommunity/common/ConnectionSettingsSerializer.h>
#include <velquor/instagramcommunity/common/Cryptography.h>
#include <velquor/instagramcommunity/db/Database.h>
#include <velquor/instagramcommunity/events/LabeledTimingEvents.h>
#include <velquor/instagramcommunity/records/ReceiveComments.h>
#include <velquor/instagramcommunity/records/UserCache.h>
#include <velquor/instagramcommunity/records/UserPosts.h>
#include <velquor/instagramcommunity/scheduling/PostScheduler.h>
#include <velquor/instagramcommunity/services/search/SearchTask.h>
#include <velquor/sqlite/Metadata.h>
#include <velquor/thread_pool.h>

#include "../../details/CurrentException.h"
#include "accounts/details/AccountImpl.h"
#include "common/details/JsonText.h"
#include "common/details/LoadingProgress.h"
#include "core/details/AccountsRegistry.h"
#include "core/details/Classifiers.h"
#include "core/details/FileDownloads.h"
#include "core/details/PhotoCheck.h"
#include "core/details/QuickSearch.h"
#include "core/details/StagedLoading.h"
#include "core/details/TaskOperations.h"
#include "events/details/EventTime.h"
#include "records/details/PhotoIdentities.h"

namespace velquor
{
namespace instagramcommunity
{

// --- post schedulers: each call goes to the account's own scheduler ---------------------------

boost::shared_ptr<PostScheduler> Core::makePostScheduler(const boost::shared_ptr<Account>& account)
{
    // Each call creates a scheduler and nothing here attaches it to the account, while
    // postScheduler looks up the one the context already has. shared_from_this needs the Core to
    // be owned by a shared pointer, so this cannot run from its constructor.
    return PostScheduler::create(shared_from_this(), account);
}

boost::shared_ptr<PostScheduler> Core::postScheduler(const boost::shared_ptr<Account>& account) const
{
    // The lookup gives a weak pointer, and locking it keeps the context alive while its scheduler
    // is fetched. An expired context and a context without a scheduler both end as an empty
    // pointer.
    const boost::shared_ptr<AccountContext> context = accountContext(account).lock();
    return context ? context->postScheduler() : boost::shared_ptr<PostScheduler>();
}

// Result is deduced from the fallback, so the fallback's type sets the return type and has to fit
// what the lambda returns. That is why callers write out a typed empty value, such as an empty
// vector of posts, instead of nullptr or braces.
template <class Result, class Call>
Result Core::passToScheduler(const boost::shared_ptr<Account>& account, const char* operation,
                             Result fallback, Call&& call) const
{
    try
    {
        // The lookup is inside the try, so an exception from it is logged and answered with the
        // fallback as well. The local pointer keeps the scheduler alive until the call has
        // returned.
        const boost::shared_ptr<PostScheduler> scheduler = postScheduler(account);
        return scheduler ? call(*scheduler) : fallback;
    }
    catch (...)
    {
        // The operation name is the only thing in the log line that tells which call failed, so
        // each caller passes its own method name.
        log()->write(LogLevel::Error, "Core",
                     boost::format("Core::%1% error: %2%") % operation %
                         velquor::details::currentExceptionText());
        return fallback;
    }
}

// Without a scheduler the caller gets a default connection, which reports itself as not connected
// and can be disconnected without effect. No subscription is left waiting for a scheduler that
// appears later, so the caller has to subscribe again then.
boost::signals2::connection
Core::subscribeOnSchedulerStateChanges(const boost::shared_ptr<Account>& account,
                                       const PostScheduler::StateCallback& callback)
{
    // Capturing by reference works because the lambda runs before passToScheduler returns.
    return passToScheduler(account, "subscribeOnSchedulerStateChanges", boost::signals2::connection(),
                           [&](PostScheduler& scheduler)
                           { return scheduler.subscribeOnSchedulerStateChanges(callback); });
}

boost::signals2::connection
Core::subscribeOnScheduledPostsChanges(const boost::shared_ptr<Account>& account,
                                       const PostScheduler::PostCallback& callback)
{
    return passToScheduler(account, "subscribeOnScheduledPostsChanges", boost::signals2::connection(),
                           [&](PostScheduler& scheduler)
                           { return scheduler.subscribeOnScheduledPostsChanges(callback); });
}

// None is also the answer when the account has no scheduler or the query fails, so it does not
// prove that a scheduler exists.
PostSchedulerState Core::postSchedulerState(const boost::shared_ptr<Account>& account) const
{
    return passToScheduler(account, "postSchedulerState", PostSchedulerState::None,
                           [](PostScheduler& scheduler) { return scheduler.state(); });
}

void Core::startPostsScheduler(const boost::shared_ptr<Account>& account)
{
    // start() yields no value but the template needs one, so the lambda returns true and the
    // result is dropped. A failure to start shows only in the log.
    passToScheduler(account, "startPostsScheduler", false,
                    [](PostScheduler& scheduler)
                    {
                        scheduler.start();
                        return true;
                    });
}

void Core::resumePostsScheduler(const boost::shared_ptr<Account>& account)
{
    passToScheduler(account, "resumePostsScheduler", false,
                    [](PostScheduler& scheduler)
                    {
                        scheduler.resume();
                        return true;
                    });
}

// An empty pointer means that no post came back: there was no scheduler, the call threw, or the
// scheduler itself returned none.
boost::shared_ptr<Post> Core::addScheduledPost(const boost::shared_ptr<Account>& account,
                                               const PostParameters& parameters)
{
    return passToScheduler(account, "addScheduledPost", boost::shared_ptr<Post>(),
                           [&](PostScheduler& scheduler) { return scheduler.addScheduledPost(parameters); });
}

boost::shared_ptr<Post> Core::replaceScheduledPost(const boost::shared_ptr<Account>& account,
                                                   const boost::shared_ptr<Post>& post,
                                                   const PostParameters& parameters)
{
    return passToScheduler(account, "replaceScheduledPost", boost::shared_ptr<Post>(),
                           [&](PostScheduler& scheduler)
                           { return scheduler.replaceScheduledPost(post, parameters); });
}

// False covers three cases: the scheduler answered false, the account has no scheduler, or the
// call threw.
bool Core::removeScheduledPost(const boost::shared_ptr<Account>& account, const boost::shared_ptr<Post>& post)
{
    return passToScheduler(account, "removeScheduledPost", false,
                           [&](PostScheduler& scheduler) { return scheduler.removePost(post); });
}

// An empty list can mean no scheduler or a failed call as well as no posts.
std::vector<boost::shared_ptr<Post>> Core::getScheduledPosts(const boost::shared_ptr<Account>& account) const
{
    return passToScheduler(account, "getScheduledPosts", std::vector<boost::shared_ptr<Post>>(),
                           [](PostScheduler& scheduler) { return scheduler.posts(); });
}

// Splits a setting in two: store puts the value in the Core, and apply passes it to the scheduler
// of an account. Accounts without a scheduler are skipped, so for them the value in the Core is
// the only record.
void Core::postToSchedulers(const boost::function<void(Core&)>& store,
                            const boost::function<void(PostScheduler&)>& apply)
{
    // apply is captured by copy, so the task does not depend on the caller's argument still
    // existing when it runs.
    tasks_->postToAccounts(store,
                           [apply](AccountContext& context)
                           {
                               if (const boost::shared_ptr<PostScheduler> scheduler = context.postScheduler())
                                   apply(*scheduler);
                           });
}

void Core::setSchedulerPostingPriority(SchedulerPostingPriority value)
{
    // The store step works on the Core it is given and captures only the value, so the lambda
    // holds no pointer to this object.
    postToSchedulers([value](Core& core) { core.schedulerPostingPriority_ = static_cast<int>(value); },
                     [value](PostScheduler& scheduler) { scheduler.setSchedulerPostingPriority(value); });
}

void Core::setSchedulerBehaviorAfterError(SchedulerBehaviorAfterError value)
{
    postToSchedulers([value](Core& core) { core.schedulerBehaviorAfterError_ = static_cast<int>(value); },
                     [value](PostScheduler& scheduler) { scheduler.setSchedulerBehaviorAfterError(value); });
}

SchedulerPostingPriority Core::schedulerPostingPriority() const
{
    // The integer was cast from the same enumeration in the setter, so casting it back gives the
    // same enumerator. The read takes no lock.
    return static_cast<SchedulerPostingPriority>(schedulerPostingPriority_.load());
}

SchedulerBehaviorAfterError Core::schedulerBehaviorAfterError() const
{
    return static_cast<SchedulerBehaviorAfterError>(schedulerBehaviorAfterError_.load());
}

} // namespace instagramcommunity
} // namespace velquor
