/*
 * Paces a search and keeps passing errors from the caller. A request goes to the inner stage and
 * deliver() gets the answer: it is handed on, after pause_ if one is set, or the request is
 * repeated later if it failed. Both waits go through arm() and share timer_, so a new one replaces
 * the old. Once the account is being removed, the search ends with account_removed in place of a
 * result.
 */
#include <velquor/instagramcommunity/services/search/SearchAsyncModerate.h>

#include "../../../details/MakeSharedHelper.h"

#include <algorithm>

#include <boost/format.hpp>

#include <velquor/AsyncContext.h>
#include <velquor/Log.h>
#include <velquor/instagramcommunity/accounts/SearchResult.h>
#include <velquor/instagramcommunity/common/Account.h>
#include <velquor/instagramcommunity/common/CoreSettings.h>
#include <velquor/instagramcommunity/common/ErrorCategories.h>
#include <velquor/instagramcommunity/common/WorkerServices.h>

namespace velquor
{
namespace instagramcommunity
{

namespace
{

const char* const kSearchAsyncModerateCategory = "SearchAsyncModerate";

boost::system::error_code accountRemoved()
{
    return make_error_code(error::general::account_removed);
}

// The account's work ends once it is being removed; an account object that
// is gone says nothing.
bool removing(const WorkerServices& core, const boost::weak_ptr<Account>& account)
{
    const boost::shared_ptr<Account> alive = account.lock();
    return alive && core.accountDisposing(alive);
}

} // namespace

boost::shared_ptr<SearchAsyncModerate>
SearchAsyncModerate::create(const boost::shared_ptr<WorkerServices>& core,
                            const boost::shared_ptr<Account>& account,
                            const boost::shared_ptr<SearchAsyncBase>& inner, std::chrono::nanoseconds pause)
{
    return velquor::details::makeShared<SearchAsyncModerate>(core, account, inner, pause);
}

SearchAsyncModerate::SearchAsyncModerate(const boost::shared_ptr<WorkerServices>& core,
                                         const boost::shared_ptr<Account>& account,
                                         const boost::shared_ptr<SearchAsyncBase>& inner,
                                         std::chrono::nanoseconds pause)
    : core_(core), account_(account), inner_(inner), pause_(pause)
{
}

SearchAsyncModerate::~SearchAsyncModerate()
{
    // A waiting retry holds the stage alive, so what can still be pending here is a pause; its
    // answer is dropped with the stage.
    if (timer_)
        timer_->cancel();
}

void SearchAsyncModerate::restartImpl()
{
    if (inner_)
        inner_->restart();
}

void SearchAsyncModerate::writeStateImpl(KeyValueMap& state) const
{
    if (inner_)
        inner_->writeState(state);
}

void SearchAsyncModerate::applySettingsImpl(const KeyValueMap& settings)
{
    if (inner_)
        inner_->applySettings(settings);
}

bool SearchAsyncModerate::continueProcessImpl(const Callback& callback)
{
    if (!inner_)
        return false;
    const boost::shared_ptr<WorkerServices> core = core_.lock();
    if (!core)
        return false;
    if (removing(*core, account_))
    {
        // This callback runs inside the call, before false is returned, so here false does not
        // mean that the caller got no answer.
        if (callback)
            callback(boost::shared_ptr<SearchResult>(), accountRemoved(), true);
        return false;
    }
    const boost::shared_ptr<SearchAsyncModerate> self = shared_from_this();
    return inner_->continueProcess([self, callback](const boost::shared_ptr<SearchResult>& result,
                                                    const boost::system::error_code& error, bool finished)
                                   { self->deliver(callback, result, error, finished); });
}

void SearchAsyncModerate::deliver(const Callback& callback, const boost::shared_ptr<SearchResult>& result,
                                  const boost::system::error_code& error, bool finished)
{
    const boost::shared_ptr<WorkerServices> core = core_.lock();
    if (!core)
        return;
    // Checked again because removal may have begun while the inner stage was working; the result
    // is then dropped.
    if (removing(*core, account_))
    {
        if (callback)
            callback(boost::shared_ptr<SearchResult>(), accountRemoved(), true);
        return;
    }
    // An error that also ends the search is not retried, and after kMaxRetries the error itself is
    // handed on. The count then goes back to zero, so the next request has all its retries.
    if (!error || finished || retries_ >= kMaxRetries)
    {
        retries_ = 0;
        if (pause_ > std::chrono::nanoseconds::zero())
            arm(pause_,
                [callback, result, error, finished]
                {
                    if (callback)
                        callback(result, error, finished);
                });
        else if (callback)
            callback(result, error, finished);
        return;
    }
    // Counted first, so the first wait is one full step and not zero. The wait grows by a step
    // each time up to the cap: a step of 10 seconds and a cap of 3, for example, would give 10,
    // 20, 30 and again 30 seconds.
    ++retries_;
    const std::chrono::nanoseconds delay =
        core->settings()->regularHttpModerateDuration() * std::min(retries_, kMaxDelayFactor);
    core->log()->write(LogLevel::Warning, kSearchAsyncModerateCategory,
                       boost::format("Error %1% (%2%), Retry after %3% sec; Max retry count %4%") %
                           error.value() % error.message() %
                           std::chrono::duration_cast<std::chrono::seconds>(delay).count() % kMaxRetries);
    const boost::shared_ptr<SearchAsyncModerate> self = shared_from_this();
    arm(delay,
        [self, callback]
        {
            if (const boost::shared_ptr<WorkerServices> core = self->core_.lock())
                core->log()->write(LogLevel::Trace, kSearchAsyncModerateCategory,
                                   boost::format("Run continueProcess (%1%)") %
                                       boost::system::error_code().message());
            // Goes through continueProcessImpl() and not straight to the inner stage, so the
            // account is checked again after the wait.
            self->continueProcessImpl(callback);
        });
}

void SearchAsyncModerate::arm(std::chrono::nanoseconds delay, const AsyncContext::Task& task)
{
    const boost::shared_ptr<WorkerServices> core = core_.lock();
    // With the engine gone the task is dropped, and the callback inside it is not called.
    if (!core)
        return;
    // One request at a time: a wait still pending belongs to an answer that
    // is no longer wanted.
    if (timer_)
        timer_->cancel();
    // Kept so that the next arm() or the destructor can cancel the wait.
    timer_ = core->executor().runAsyncTimeout(delay, task);
}

} // namespace instagramcommunity
} // namespace velquor
