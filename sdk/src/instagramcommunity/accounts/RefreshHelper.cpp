/*
 * Brings one user or one photo up to date and reports the final error code through a callback.
 * create() builds the helper and starts refresh(), which either finds the record complete and
 * reports success through handle(), or asks the record to refresh itself. The answer arrives in
 * onRefreshImpl(), which reports it or waits and has refresh() run again. The attempts_ counter
 * and the single timer_ are shared by these steps, so one helper serves one chain at a time. Once
 * the core is gone the chain ends without calling back.
 */
#include <velquor/instagramcommunity/accounts/RefreshHelper.h>

#include <algorithm>
#include <limits>

#include <boost/format.hpp>

#include <velquor/AsyncContext.h>
#include <velquor/Log.h>
#include <velquor/instagramcommunity/common/CoreSettings.h>
#include <velquor/instagramcommunity/common/EngineUtils.h>
#include <velquor/instagramcommunity/common/WorkerServices.h>
#include <velquor/instagramcommunity/records/Photo.h>
#include <velquor/instagramcommunity/records/User.h>

#include "../../details/MakeSharedHelper.h"

namespace velquor
{
namespace instagramcommunity
{

namespace
{

const int kDefaultAttempts = 24;
const int kLongestStep = 5;

} // namespace

// Passing the current value as the fallback keeps the member's default when the key is absent. A
// number that is present counts as true unless it is 0.
RefreshHelper::Settings::Settings(const KeyValueMap& map)
{
    // The order of the reads decides which bad value is reported.
    downloadUserThumbnail = map.getValueOr("downloadUserThumbnail", downloadUserThumbnail ? 1 : 0) != 0;
    retry = map.getValueOr("retry", retry ? 1 : 0) != 0;
    update = map.getValueOr("update", update ? 1 : 0) != 0;
}

RefreshHelper::RefreshHelper(const boost::shared_ptr<WorkerServices>& core,
                             const boost::shared_ptr<Account>& account, const Settings& settings,
                             const boost::shared_ptr<User>& user, const boost::shared_ptr<Photo>& photo)
    : core_(core), account_(account), settings_(settings), user_(user), photo_(photo)
{
}

RefreshHelper::~RefreshHelper()
{
    if (timer_)
        timer_->cancel();
}

boost::shared_ptr<RefreshHelper> RefreshHelper::create(const boost::shared_ptr<WorkerServices>& core,
                                                       const boost::shared_ptr<Account>& account,
                                                       const Settings& settings,
                                                       const boost::shared_ptr<User>& user,
                                                       const Callback& callback)
{
    const boost::shared_ptr<RefreshHelper> helper = velquor::details::makeShared<RefreshHelper>(
        core, account, settings, user, boost::shared_ptr<Photo>());
    // refresh() calls shared_from_this(), so it can start only once a shared_ptr owns the helper.
    // The constructor could not do this.
    helper->refresh(callback);
    return helper;
}

boost::shared_ptr<RefreshHelper> RefreshHelper::create(const boost::shared_ptr<WorkerServices>& core,
                                                       const boost::shared_ptr<Account>& account,
                                                       const Settings& settings,
                                                       const boost::shared_ptr<Photo>& photo,
                                                       const Callback& callback)
{
    const boost::shared_ptr<RefreshHelper> helper = velquor::details::makeShared<RefreshHelper>(
        core, account, settings, boost::shared_ptr<User>(), photo);
    helper->refresh(callback);
    return helper;
}

boost::shared_ptr<RefreshHelper> RefreshHelper::create(const boost::shared_ptr<WorkerServices>& core,
                                                       const boost::shared_ptr<Account>& account,
                                                       const KeyValueMap& settings,
                                                       const boost::shared_ptr<User>& user,
                                                       const Callback& callback)
{
    return create(core, account, Settings(settings), user, callback);
}

boost::shared_ptr<RefreshHelper> RefreshHelper::create(const boost::shared_ptr<WorkerServices>& core,
                                                       const boost::shared_ptr<Account>& account,
                                                       const KeyValueMap& settings,
                                                       const boost::shared_ptr<Photo>& photo,
                                                       const Callback& callback)
{
    return create(core, account, Settings(settings), photo, callback);
}

// The wait grows linearly and then stays flat: with a unit of 10 seconds, attempt 1 waits 10,
// attempt 3 waits 30, and attempts 5 and 24 both wait 50. A zero or negative attempt gives no
// wait.
std::chrono::nanoseconds RefreshHelper::pause(int attempt, std::chrono::nanoseconds unit)
{
    const long long steps = std::max(0, std::min(attempt, kLongestStep));
    const long long most = std::numeric_limits<std::chrono::nanoseconds::rep>::max();
    // Tests by division, since the product itself could overflow, and steps > 0 keeps the divisor
    // from being zero. A wait that does not fit becomes the longest duration.
    if (unit.count() > 0 && steps > 0 && unit.count() > most / steps)
        return std::chrono::nanoseconds::max();
    return unit * steps;
}

bool RefreshHelper::incomplete(const User& user, const Settings& settings)
{
    // update and updateOwner force a refresh even when the record has all its fields. An absent
    // picture counts only if thumbnails were asked for.
    return settings.update || settings.updateOwner || user.userName().empty() || user.userId().empty() ||
           (settings.downloadUserThumbnail && user.profilePicPath().empty());
}

void RefreshHelper::refresh(const Callback& callback)
{
    if (!core_.lock())
        return;
    const boost::shared_ptr<RefreshHelper> self = shared_from_this();
    // The captured self keeps the helper alive until the record answers, even if the caller has
    // dropped the pointer that create() returned.
    const auto outcome = [self, callback](const RefreshResult& result)
    { self->onRefreshImpl(callback, result.response.error); };
    if (photo_)
    {
        const boost::shared_ptr<User> owner = photo_->user();
        // A photo is judged by its owner alone: one without an owner, or with an incomplete one,
        // is refreshed.
        if (owner && !incomplete(*owner, settings_))
        {
            handle(callback, boost::system::error_code());
            return;
        }
        RefreshSettings refresh;
        refresh.downloadThumbnail = true;
        refresh.refreshOwner = settings_.updateOwner;
        photo_->refreshData(refresh, outcome);
        return;
    }
    if (user_ && incomplete(*user_, settings_))
    {
        user_->refreshData(RefreshSettings(), outcome);
        return;
    }
    handle(callback, boost::system::error_code());
}

void RefreshHelper::onRefreshImpl(const Callback& callback, const boost::system::error_code& ec)
{
    const boost::shared_ptr<WorkerServices> core = core_.lock();
    if (!core)
        return;
    // With a limit of 24 the first failure finds attempts_ at 0, and the failure of the 24th retry
    // finds it at 24 and gives up, which makes 25 requests at most.
    int limit = kDefaultAttempts;
    std::chrono::nanoseconds unit = core->settings()->regularHttpModerateDuration();
    retryMaxCount(ec, limit, unit);

    const bool tooMany = isTooManyRequestsError(ec);
    // Success ends the chain, and so does a used-up limit. Below the limit, retry allows another
    // attempt after any error, while retryOnTooManyRequests allows it for that one kind of error.
    const bool giveUp =
        !ec || attempts_ >= limit || (!settings_.retry && (!tooMany || !settings_.retryOnTooManyRequests));
    if (giveUp)
    {
        attempts_ = 0;
        if (callback)
            callback(ec);
        return;
    }

    // Counted before the wait is computed, so the first retry already waits one unit instead of
    // none.
    ++attempts_;
    const std::chrono::nanoseconds wait = pause(attempts_, unit);
    core->log()->write(LogLevel::Warning, "RefreshHelper",
                       (boost::format("Error %1% (%2%), Retry after %3% sec, max retry count: %4%") %
                        ec.value() % ec.message() %
                        std::chrono::duration_cast<std::chrono::seconds>(wait).count() % limit)
                           .str());
    if (timer_)
        timer_->cancel();
    const boost::shared_ptr<RefreshHelper> self = shared_from_this();
    // Empty while the engine is disposed: the chain ends without a report.
    timer_ = core->executor().runAsyncTimeout(wait, [self, callback] { self->refresh(callback); });
}

// Posts the report to the executor instead of calling back from within refresh(), which create()
// runs before the caller has its helper.
void RefreshHelper::handle(const Callback& callback, const boost::system::error_code& ec)
{
    const boost::shared_ptr<WorkerServices> core = core_.lock();
    if (!core)
        return;
    const boost::shared_ptr<RefreshHelper> self = shared_from_this();
    core->executor().runAsync(
        [self, callback, ec]
        {
            self->attempts_ = 0;
            if (callback)
                callback(ec);
        });
}

} // namespace instagramcommunity
} // namespace velquor
