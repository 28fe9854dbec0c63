/*
 * Runs a change under a mutex, optionally after waiting until a condition on the caller's context
 * clears. Waiters are woken only when the change reports true.
 */
#include "velquor/ConcurrentSet.h"

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/locks.hpp>
#include <boost/thread/mutex.hpp>

namespace velquor
{
namespace utils
{
namespace details
{

struct SetGuard::Impl
{
    boost::condition_variable changed;
    boost::mutex mutex;
};

SetGuard::SetGuard() : impl_(new Impl) {}

SetGuard::~SetGuard() = default;

void SetGuard::run(void* context, bool (*mustWait)(void*), bool (*change)(void*))
{
    boost::unique_lock<boost::mutex> lock(impl_->mutex);
    if (mustWait)
    {
        // Checked again after each wake-up, which may be spurious or come too late.
        while (mustWait(context))
            impl_->changed.wait(lock);
    }
    if (!change(context))
        return;
    lock.unlock();
    impl_->changed.notify_all();
}

} // namespace details
} // namespace utils
} // namespace velquor
