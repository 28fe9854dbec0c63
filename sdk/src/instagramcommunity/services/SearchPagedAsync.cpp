/*
 * Drives searches that are written as coroutines, leaving the steps themselves to the derived run.
 * An ask queues process, which checks engine and account and enters run; the reply to send enters
 * it again. A null coroutine_ means that the run is over: finish releases it, and restartImpl puts
 * a new one in place.
 */
#include <velquor/instagramcommunity/services/SearchPagedAsync.h>

#include <boost/asio/coroutine.hpp>
#include <boost/exception/diagnostic_information.hpp>
#include <boost/make_shared.hpp>

#include <velquor/AsyncContext.h>
#include <velquor/instagramcommunity/accounts/ICHttpRequestPerform.h>
#include <velquor/instagramcommunity/accounts/SearchResult.h>
#include <velquor/instagramcommunity/common/Account.h>
#include <velquor/instagramcommunity/common/ErrorCategories.h>
#include <velquor/instagramcommunity/common/WorkerServices.h>

namespace velquor
{
namespace instagramcommunity
{

SearchPagedAsync::SearchPagedAsync(const boost::shared_ptr<WorkerServices>& core,
                                   const boost::shared_ptr<Account>& account)
    : core_(core), account_(account), coroutine_(boost::make_shared<boost::asio::coroutine>())
{
}

SearchPagedAsync::~SearchPagedAsync() = default;

void SearchPagedAsync::restartImpl()
{
    coroutine_ = boost::make_shared<boost::asio::coroutine>();
}

// False tells the caller that no callback will come, because the run is over or the engine is
// gone.
bool SearchPagedAsync::continueProcessImpl(const Callback& callback)
{
    const boost::shared_ptr<WorkerServices> core = core_.lock();
    if (!core || !coroutine_)
        return false;
    const boost::shared_ptr<SearchPagedAsync> self = shared_from_this();
    core->executor().runAsync([self, callback] { self->process(callback); });
    return true;
}

void SearchPagedAsync::finish(const Callback& callback, const boost::system::error_code& error)
{
    // Released before the report, so a caller that asks again from inside
    // its callback is told at once that the run is over.
    coroutine_.reset();
    if (callback)
        callback(SearchResult::create(), error, true);
}

void SearchPagedAsync::process(const Callback& callback)
{
    const boost::shared_ptr<WorkerServices> core = core_.lock();
    if (!core || !coroutine_)
        return;
    // The coroutine is left alone here, so each further ask gets the same answer while the account
    // is being disposed of.
    if (account_ && core->accountDisposing(account_))
    {
        if (callback)
            callback(SearchResult::create(), make_error_code(error::general::account_removed), true);
        return;
    }
    // The run may release its coroutine (finish) while it is inside it.
    const boost::shared_ptr<boost::asio::coroutine> keep = coroutine_;
    // On leaving, reenter may still write to the coroutine, which is why process holds it beyond
    // finish.
    try
    {
        run(core, callback);
    }
    catch (...)
    {
        stepFailed(*core, boost::current_exception_diagnostic_information());
        // Unequal if the run has already finished or been restarted, for instance when the final
        // callback itself threw. A second final report is avoided that way.
        if (coroutine_ == keep)
            finish(callback, make_error_code(error::general::unexpected));
    }
}

// Expects request_ to be filled in. The handler holds this object, so it outlives the request, and
// stores the reply before run looks at it.
void SearchPagedAsync::send(const boost::shared_ptr<WorkerServices>& core, const Callback& callback)
{
    const boost::shared_ptr<SearchPagedAsync> self = shared_from_this();
    ICHttpRequestPerform::create(core, account_)
        ->perform(request_,
                  [self, callback](const http::HttpSimpleResponse& reply)
                  {
                      self->response_ = reply;
                      self->process(callback);
                  });
}

} // namespace instagramcommunity
} // namespace velquor
