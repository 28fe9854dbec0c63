/*
 * Collects the single comments of ParseCommentsAsync into batches and delivers them through a
 * future or a callback. Both forms of receive share step, which asks the stage for one result, and
 * handle, which stores it and either asks again or delivers. The stage is kept between batches, so
 * repeated callback calls continue where the last batch stopped. The mutex guards the stage and
 * the promise and is not recursive, so step, which locks it through stage(), must be called with
 * it free.
 */
#include "services/details/ReceiveCommentsImpl.h"

#include <stdexcept>

#include <boost/make_shared.hpp>

#include <velquor/KeyValueMap.h>
#include <velquor/instagramcommunity/accounts/SearchResult.h>
#include <velquor/instagramcommunity/common/WorkerServices.h>
#include <velquor/instagramcommunity/records/Comment.h>
#include <velquor/instagramcommunity/records/Photo.h>
#include <velquor/instagramcommunity/services/ParseCommentsAsync.h>

namespace velquor
{
namespace instagramcommunity
{

namespace
{

// The value stays in the state shared with the future, so the promise may go away on return.
std::future<ReceiveComments::Comments> readyEmpty()
{
    std::promise<ReceiveComments::Comments> promise;
    promise.set_value(ReceiveComments::Comments());
    return promise.get_future();
}

} // namespace

boost::shared_ptr<ReceiveComments> ReceiveCommentsImpl::create(const boost::shared_ptr<WorkerServices>& core,
                                                               const boost::shared_ptr<Account>& account,
                                                               const std::string& code)
{
    return boost::make_shared<ReceiveComments>(boost::make_shared<ReceiveCommentsImpl>(core, account, code));
}

// A null photo gives an empty code, which ParseCommentsAsync turns down as invalid_argument when
// it is first asked.
boost::shared_ptr<ReceiveComments> ReceiveCommentsImpl::create(const boost::shared_ptr<WorkerServices>& core,
                                                               const boost::shared_ptr<Account>& account,
                                                               const boost::shared_ptr<Photo>& photo)
{
    return create(core, account, photo ? photo->code() : std::string());
}

ReceiveCommentsImpl::ReceiveCommentsImpl(const boost::shared_ptr<WorkerServices>& core,
                                         const boost::shared_ptr<Account>& account, const std::string& code)
    : core_(core), account_(account), code_(code)
{
}

ReceiveCommentsImpl::~ReceiveCommentsImpl() = default;

// Serves one batch per object. promise_ is not cleared once made, so a second call throws even if
// the first future has been read. If an earlier callback run reached the end, the future is ready
// at once and empty.
std::future<ReceiveComments::Comments> ReceiveCommentsImpl::receive()
{
    const boost::shared_ptr<WorkerServices> core = core_.lock();
    if (!core)
        return readyEmpty();
    std::future<Comments> future;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (promise_)
            throw std::runtime_error("Invalid call");
        if (finished_)
        {
            stage_.reset();
            return readyEmpty();
        }
    }
    if (!stage())
        makeStage(core);
    {
        // The future is taken before step, which may deliver before it returns.
        std::lock_guard<std::mutex> lock(mutex_);
        promise_ = std::make_unique<std::promise<Comments>>();
        future = promise_->get_future();
    }
    const boost::shared_ptr<ReceiveCommentsImpl> self = shared_from_this();
    step([self](const Comments& batch, bool) { self->fulfil(batch); });
    return future;
}

// Each call gives one batch; the caller repeats it until finished is true. With the engine gone
// the callback runs at once, inside this call.
void ReceiveCommentsImpl::receive(const Callback& callback)
{
    const boost::shared_ptr<WorkerServices> core = core_.lock();
    if (!core)
    {
        if (callback)
            callback(Comments(), true);
        return;
    }
    if (!stage())
        makeStage(core);
    const boost::shared_ptr<ReceiveCommentsImpl> self = shared_from_this();
    step(
        [self, callback](const Comments& batch, bool finished)
        {
            // Dropped first: a callback that asks again reads from the start.
            if (finished)
                self->dropStage();
            if (callback)
                callback(batch, finished);
        });
}

// Wakes a waiter on the future with an empty batch. Without a stage, a batch still being collected
// stops at its next step and is not delivered.
void ReceiveCommentsImpl::release()
{
    fulfil(Comments());
    dropStage();
}

// The empty state makes the new stage begin at the first page.
void ReceiveCommentsImpl::makeStage(const boost::shared_ptr<WorkerServices>& core)
{
    const boost::shared_ptr<ParseCommentsAsync> made =
        ParseCommentsAsync::create(core, account_, code_, KeyValueMap());
    std::lock_guard<std::mutex> lock(mutex_);
    stage_ = made;
    // A new run: the end of the previous one must not mark its first batch
    // as the last.
    finished_ = false;
}

// Returns a copy, so the stage stays alive for the caller even if dropStage runs meanwhile.
boost::shared_ptr<ParseCommentsAsync> ReceiveCommentsImpl::stage() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return stage_;
}

void ReceiveCommentsImpl::dropStage()
{
    std::lock_guard<std::mutex> lock(mutex_);
    stage_.reset();
}

void ReceiveCommentsImpl::step(const Delivery& delivery)
{
    const boost::shared_ptr<ReceiveCommentsImpl> self = shared_from_this();
    const boost::shared_ptr<ParseCommentsAsync> current = stage();
    if (!current)
        return;
    const bool asked = current->continueProcess(
        [self, delivery](const boost::shared_ptr<SearchResult>& result, const boost::system::error_code&,
                         bool final) { self->handle(result, final, delivery); });
    if (!asked)
    {
        // The stage will not answer (its engine is gone): what was collected
        // is the last batch, rather than a reader that never delivers.
        finished_ = true;
        Comments batch;
        batch.swap(batch_);
        delivery(batch, true);
    }
}

// The error code is not passed on. A non-final one, such as too many requests, brings no comment,
// and the next step makes the stage start its pause.
void ReceiveCommentsImpl::handle(const boost::shared_ptr<SearchResult>& result, bool final,
                                 const Delivery& delivery)
{
    if (final)
        finished_ = true;
    if (result)
        if (const boost::shared_ptr<Comment> comment = result->comment())
            batch_.push_back(comment);
    // If kBatch were 3, seven comments would come as 3, 3 and 1, the last marked finished. Six
    // would come as 3, 3 and an empty finished batch, because the stage reports its end
    // separately.
    if (final || batch_.size() >= kBatch)
    {
        Comments batch;
        // Emptied before the delivery, since the callback may ask for the next batch from inside.
        batch.swap(batch_);
        delivery(batch, finished_);
        return;
    }
    step(delivery);
}

// The first value wins: release and a finished batch can both get here, and setting a promise
// twice throws.
void ReceiveCommentsImpl::fulfil(const Comments& comments)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!promise_ || promiseSet_)
        return;
    promiseSet_ = true;
    promise_->set_value(comments);
}

} // namespace instagramcommunity
} // namespace velquor
