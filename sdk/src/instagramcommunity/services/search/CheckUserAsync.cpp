/*
 * Looks up a single user by name and reports it once as a finished search. A request posts
 * lookUp() to the executor, which builds a user record from the name and hands it to a refresh;
 * when the refresh ends, handle() passes that record on. The core is held weakly, so a request
 * fails, or a posted lookup quietly ends, once the core is gone.
 */
#include <velquor/instagramcommunity/services/search/CheckUserAsync.h>

#include "../../../details/MakeSharedHelper.h"

#include "records/details/UserImpl.h"
#include <velquor/AsyncContext.h>
#include <velquor/instagramcommunity/accounts/RefreshHelper.h>
#include <velquor/instagramcommunity/accounts/SearchResult.h>
#include <velquor/instagramcommunity/common/WorkerServices.h>
#include <velquor/instagramcommunity/records/User.h>

namespace velquor
{
namespace instagramcommunity
{

boost::shared_ptr<CheckUserAsync> CheckUserAsync::create(const boost::shared_ptr<WorkerServices>& core,
                                                         const boost::shared_ptr<Account>& account,
                                                         const std::string& username)
{
    return details::makeShared<CheckUserAsync>(core, account, username);
}

CheckUserAsync::CheckUserAsync(const boost::shared_ptr<WorkerServices>& core,
                               const boost::shared_ptr<Account>& account, const std::string& username)
    : core_(core), account_(account), username_(username)
{
}

CheckUserAsync::~CheckUserAsync() = default;

void CheckUserAsync::handle(const Callback& callback, const boost::shared_ptr<User>& user,
                            const boost::system::error_code& error, bool finished)
{
    if (callback)
        callback(SearchResult::create(user), error, finished);
}

// There is no progress to rewind: each accepted request starts a lookup of its own.
void CheckUserAsync::restartImpl() {}

bool CheckUserAsync::continueProcessImpl(const Callback& callback)
{
    const boost::shared_ptr<WorkerServices> core = core_.lock();
    if (!core)
        return false;
    // Keeps this object alive until the posted lookup has started, even if the caller lets go of
    // it meanwhile.
    const boost::shared_ptr<CheckUserAsync> self = shared_from_this();
    core->executor().runAsync([self, callback] { self->lookUp(callback); });
    return true;
}

void CheckUserAsync::lookUp(const Callback& callback)
{
    // Locked anew because the core may have gone between the post and this call; in that case the
    // callback is not called.
    const boost::shared_ptr<WorkerServices> core = core_.lock();
    if (!core)
        return;
    // The same record goes to the refresh and into the callback below, so whatever the refresh
    // fills in is visible in the reported result. As the reported error is always clear, a caller
    // has to judge by the user's fields.
    const boost::shared_ptr<User> user =
        User::create(UserImpl::create(core, account_, username_, std::string()));
    RefreshHelper::Settings settings;
    settings.update = false;
    settings.updateOwner = false;
    settings.retry = false;
    settings.retryOnTooManyRequests = true;
    settings.downloadUserThumbnail = true;
    // The refresh's outcome is not the answer: the user as the engine then
    // knows it is.
    RefreshHelper::create(core, account_, settings, user,
                          [callback, user](const boost::system::error_code&)
                          { handle(callback, user, boost::system::error_code(), true); });
}

void CheckUserAsync::writeStateImpl(KeyValueMap&) const {}

void CheckUserAsync::applySettingsImpl(const KeyValueMap&) {}

} // namespace instagramcommunity
} // namespace velquor
