/*
 * Runs tasks and timeouts on two pools beside an HTTP context, all of which can be torn down while
 * other threads still use the object. Each use tries the shared side of one lock without waiting
 * for it, while dispose takes the exclusive side and destroys the parts. Once dispose has asked
 * for the lock, posted tasks are dropped, armTimeout returns null and the service getters throw.
 */
#include "velquor/AsyncContext.h"

#include <condition_variable>
#include <optional>
#include <shared_mutex>
#include <stdexcept>

#include <boost/asio/system_timer.hpp>
#include <boost/make_shared.hpp>
#include <boost/throw_exception.hpp>

#include "velquor/http/HttpApplicationContext.h"
#include "velquor/thread_pool.h"

namespace velquor
{

namespace
{

const char kDeadlockMessage[] = "AsyncContext: deadlock detected";
const char kDisposedMessage[] = "AsyncContext: disposed";

// A reader/writer lock with strict writer preference: from the moment a
// writer asks, no new reader is admitted until it has held and released the
// lock. (Boost's shared_mutex on POSIX lets readers in again once the last
// reader leaves before the writer wakes.) Readers only ever try.
class ContextLock
{
public:
    bool try_lock_shared()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (writer_)
            return false;
        ++readers_;
        return true;
    }

    void unlock_shared()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Both waits in lock() share changed_, so one wake-up is not enough: it could go to a
        // writer still waiting for writer_ to clear and leave the one waiting for the readers
        // asleep.
        if (--readers_ == 0 && writer_)
            changed_.notify_all();
    }

    // Claims writer_ first, which makes try_lock_shared fail from then on, and then waits for the
    // readers already inside. With two of them readers_ goes 2, 1, 0, and only the last one to
    // leave wakes the writer. A thread that holds a shared lock itself would wait here for ever.
    void lock()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return !writer_; });
        writer_ = true;
        changed_.wait(lock, [this] { return readers_ == 0; });
    }

    void unlock()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            writer_ = false;
        }
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    unsigned readers_ = 0;
    bool writer_ = false;
};

typedef std::shared_lock<ContextLock> SharedTry;

template <class Part> Part& engagedOrThrow(std::optional<Part>& part)
{
    if (!part)
        BOOST_THROW_EXCEPTION(std::runtime_error(kDisposedMessage));
    return *part;
}

} // namespace

// --- AsyncTimer ------------------------------------------------------------------

struct AsyncTimer::Wait
{
    Wait(boost::shared_ptr<AsyncTimer> owner, boost::asio::io_context& io)
        : owner(std::move(owner)), timer(io)
    {
        std::lock_guard<std::mutex> lock(this->owner->mutex_);
        this->owner->wait_ = this;
    }

    // Clears the back pointer so that a later cancel finds nothing. The guard unlocks before the
    // members are destroyed, so the mutex is free when owner may release the last reference to its
    // AsyncTimer.
    ~Wait()
    {
        std::lock_guard<std::mutex> lock(owner->mutex_);
        owner->wait_ = nullptr;
    }

    const boost::shared_ptr<AsyncTimer> owner;
    boost::asio::system_timer timer;
};

void AsyncTimer::cancel()
{
    // The mutex keeps the Wait alive between the test and the cancel. A cancelled handler gets an
    // error and returns; one already queued after expiry still runs its task.
    std::lock_guard<std::mutex> lock(mutex_);
    if (wait_)
        wait_->timer.cancel();
}

// --- AsyncContext ----------------------------------------------------------------

// Members are destroyed in reverse: processing pool, working pool, HTTP
// context, then the lock.
struct AsyncContext::Impl
{
    mutable ContextLock lock;
    std::optional<http::HttpApplicationContext> http;
    std::optional<thread_pool> working;
    std::optional<thread_pool> processing;

    void post(std::optional<thread_pool>& pool, Task task)
    {
        // Held across the post, so dispose cannot destroy the pool meanwhile.
        SharedTry shared(lock, std::try_to_lock);
        if (shared.owns_lock() && pool)
            pool->post(std::move(task));
    }
};

AsyncContext::AsyncContext(ExceptionHandler handler) : impl_(new Impl)
{
    impl_->http.emplace(handler);
    impl_->working.emplace(1, handler);
    impl_->processing.emplace(1, handler);
}

AsyncContext::~AsyncContext() = default;

void AsyncContext::dispose()
{
    // Destroying the working pool discards pending timer waits, each holding
    // a strong reference to this object; one of them must not be the last.
    const boost::shared_ptr<MultipleInheritableEnableSharedFromThis> self = weak_from_this().lock();

    // Declared after self, so it unlocks before self can release the last reference and destroy
    // the Impl that contains the lock.
    std::unique_lock<ContextLock> lock(impl_->lock);
    impl_->processing.reset();
    impl_->working.reset();
    impl_->http.reset();
}

bool AsyncContext::disposed() const
{
    // While dispose is still at work the lock is refused and the answer is false; it turns true
    // when dispose has finished.
    SharedTry lock(impl_->lock, std::try_to_lock);
    return lock.owns_lock() && !impl_->working;
}

boost::asio::io_context& AsyncContext::getHttpService()
{
    return getHttpContext().ioContext();
}

boost::asio::io_context& AsyncContext::getWorkingService()
{
    SharedTry lock(impl_->lock, std::try_to_lock);
    if (!lock.owns_lock())
        BOOST_THROW_EXCEPTION(std::runtime_error(kDeadlockMessage));
    return engagedOrThrow(impl_->working).getIoService();
}

http::HttpApplicationContext& AsyncContext::getHttpContext()
{
    SharedTry lock(impl_->lock, std::try_to_lock);
    if (!lock.owns_lock())
        BOOST_THROW_EXCEPTION(std::runtime_error(kDeadlockMessage));
    return engagedOrThrow(impl_->http);
}

void AsyncContext::postWorking(Task task) const
{
    impl_->post(impl_->working, std::move(task));
}

void AsyncContext::postProcessing(Task task) const
{
    impl_->post(impl_->processing, std::move(task));
}

AsyncTimerPtr AsyncContext::armTimeout(std::chrono::nanoseconds delay, Task task, bool holdContext)
{
    SharedTry lock(impl_->lock, std::try_to_lock);
    if (!lock.owns_lock() || !impl_->working)
        return AsyncTimerPtr();

    const AsyncTimerPtr timer(new AsyncTimer);
    auto wait = boost::make_shared<AsyncTimer::Wait>(timer, impl_->working->getIoService());
    wait->timer.expires_after(std::chrono::duration_cast<boost::asio::system_timer::duration>(delay));
    const boost::shared_ptr<AsyncContext> self = shared_from_this();
    const boost::weak_ptr<AsyncContext> weak = self;
    // The handler owns the Wait, and with it the timer, until it has run or is discarded with its
    // io_context. The returned AsyncTimer only points back at the Wait, so dropping it does not
    // cancel the timeout.
    wait->timer.async_wait(
        [held = holdContext ? self : boost::shared_ptr<AsyncContext>(), weak, wait,
         task = std::move(task)](const boost::system::error_code& error)
        {
            // Cancelled or discarded: nothing runs; nor once an unheld
            // context is gone.
            if (error)
                return;
            if (const boost::shared_ptr<AsyncContext> context = weak.lock())
                context->runAsync(task);
        });
    return timer;
}

} // namespace velquor
