// The Core's photo check: only the newest request is answered, and requests
// are spaced from the last answer.

#include "core/details/PhotoCheck.h"

#include <atomic>

#include <boost/enable_shared_from_this.hpp>
#include <boost/exception/diagnostic_information.hpp>
#include <boost/format.hpp>
#include <boost/make_shared.hpp>

#include <velquor/Log.h>
#include <velquor/instagramcommunity/common/EngineUtils.h>
#include <velquor/instagramcommunity/records/Photo.h>
#include <velquor/instagramcommunity/records/Refresh.h>

namespace velquor
{
namespace instagramcommunity
{

// One request, kept alive by the worker's current_ and by the scheduled call. It refers to the
// worker weakly, because the worker holds it and a strong pointer back would form a cycle.
class CheckPhotoWorker::CheckImpl : public boost::enable_shared_from_this<CheckImpl>
{
public:
    CheckImpl(const boost::shared_ptr<CheckPhotoWorker>& worker, const boost::shared_ptr<Account>& account,
              const std::string& code, const CheckPhotoCallback& callback)
        : worker_(worker), account_(account), code_(code), callback_(callback)
    {
    }

    // Only raises a flag that answer() reads later. The flag is atomic because the two can run on
    // different threads.
    void cancel() { cancelled_.exchange(true); }

    // A replaced request still runs; only its answer is withheld.
    void perform()
    {
        const boost::shared_ptr<CheckPhotoWorker> worker = worker_.lock();
        if (!worker)
            return;
        // Keeps the request alive until the reply comes, even if a newer one has taken its place
        // in current_ by then.
        const boost::shared_ptr<CheckImpl> self = shared_from_this();
        worker->checkImpl(account_, code_,
                          [self](CheckResult result, boost::shared_ptr<Photo> photo)
                          { self->answer(result, photo); });
    }

private:
    void answer(CheckResult result, const boost::shared_ptr<Photo>& photo)
    {
        // Returns before answered(), so a replaced request does not move the time from which the
        // next one is spaced.
        if (cancelled_)
            return;
        // The time is stored before the callback runs, so a check started from inside the callback
        // is already spaced from this answer. If the worker is gone, the callback still gets its
        // result.
        if (const boost::shared_ptr<CheckPhotoWorker> worker = worker_.lock())
            worker->answered();
        callback_(result, photo);
    }

    boost::weak_ptr<CheckPhotoWorker> worker_;
    boost::shared_ptr<Account> account_;
    std::string code_;
    CheckPhotoCallback callback_;
    std::atomic<bool> cancelled_{false};
};

void CheckPhotoWorker::check(const boost::shared_ptr<Account>& account, const std::string& code,
                             const CheckPhotoCallback& callback, std::chrono::milliseconds spacing)
{
    const boost::shared_ptr<Core> core = core_.lock();
    if (!core)
        return;
    const auto request = boost::make_shared<CheckImpl>(shared_from_this(), account, code, callback);
    std::chrono::nanoseconds wait(0);
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Cancelling and replacing happen under one lock, so of several simultaneous calls only
        // the last stays uncancelled. An answered request also stays in current_; cancelling it
        // has no effect.
        if (current_)
            current_->cancel();
        current_ = request;
        const auto now = std::chrono::system_clock::now();
        // The minimum time means that nothing has been answered yet. With a spacing of 2000 ms, an
        // answer 500 ms ago gives a wait of 1500 ms, and one 2500 ms ago gives none. A request
        // still unanswered causes no delay.
        if (lastAnswer_ != std::chrono::system_clock::time_point::min() && lastAnswer_ + spacing > now)
            wait = lastAnswer_ + spacing - now;
    }
    core->runAsyncTimeout(wait, [request] { request->perform(); });
}

void CheckPhotoWorker::answered()
{
    std::lock_guard<std::mutex> guard(lock_);
    lastAnswer_ = std::chrono::system_clock::now();
}

void CheckPhotoWorker::checkImpl(const boost::shared_ptr<Account>& account, const std::string& code,
                                 const CheckPhotoCallback& answer)
{
    const boost::shared_ptr<Core> core = core_.lock();
    if (!core)
        return;
    const boost::shared_ptr<Photo> photo = Photo::create(core, account, code);
    RefreshSettings settings;
    settings.postPage = 1;
    const boost::weak_ptr<Core> weak = core_;
    // The callback captures photo, which keeps it alive during the refresh and lets the id be read
    // afterwards. The Core is captured weakly, as it is needed only for logging.
    photo->refreshData(settings,
                       [weak, photo, answer](const RefreshResult& refreshed)
                       {
                           const boost::system::error_code& error = refreshed.response.error;
                           try
                           {
                               // The two specific errors must be tested before the general one,
                               // which would otherwise report them as NoUserId. A refresh without
                               // an error that leaves the id empty also ends as NoUserId.
                               if (isHttpNotFound(error))
                                   answer(CheckResult::PageNotFound, boost::shared_ptr<Photo>());
                               else if (isTooManyRequestsError(error))
                                   answer(CheckResult::TooManyRequests, boost::shared_ptr<Photo>());
                               else if (error || photo->id().empty())
                                   answer(CheckResult::NoUserId, boost::shared_ptr<Photo>());
                               else
                                   answer(CheckResult::Accessible, photo);
                           }
                           catch (...)
                           {
                               // Catches what the caller's callback throws too, since answer runs
                               // it. If the Core is already gone, the exception is dropped without
                               // a log entry.
                               if (const boost::shared_ptr<Core> core = weak.lock())
                                   core->log()->write(LogLevel::Error, "CheckPhotoWorker",
                                                      boost::format("Unexpected exception in callback: %1%") %
                                                          boost::current_exception_diagnostic_information());
                           }
                       });
}

} // namespace instagramcommunity
} // namespace velquor
