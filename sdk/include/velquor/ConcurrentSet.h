#pragma once

// An ordered set shared between threads, with a capacity: inserting into a
// full set waits until another thread erases a value. Used to bound the
// number of requests in flight.

#include <cassert>
#include <cstdint>
#include <set>

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/locks.hpp>
#include <boost/thread/mutex.hpp>

namespace velquor
{
namespace utils
{

template <class T> class ConcurrentSet
{
public:
    explicit ConcurrentSet(std::uint32_t capacity) : capacity_(capacity) { assert(capacity >= 1); }

    ConcurrentSet(const ConcurrentSet&) = delete;
    ConcurrentSet& operator=(const ConcurrentSet&) = delete;

    // Waits while the set is full, then adds the value unless it is already
    // there. The wait is an interruption point (boost::thread::interrupt),
    // which is how an owner ends a thread still waiting for room.
    void insert(const T& value)
    {
        boost::unique_lock<boost::mutex> lock(mutex_);
        while (values_.size() >= capacity_)
            changed_.wait(lock);
        if (!values_.insert(value).second)
            return;
        lock.unlock();
        changed_.notify_all();
    }

    void erase(const T& value)
    {
        boost::unique_lock<boost::mutex> lock(mutex_);
        if (values_.empty())
            return;
        values_.erase(value);
        lock.unlock();
        changed_.notify_all();
    }

private:
    std::set<T> values_;
    boost::condition_variable changed_;
    const std::uint32_t capacity_;
    boost::mutex mutex_;
};

} // namespace utils
} // namespace velquor
