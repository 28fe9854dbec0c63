#pragma once

// An ordered set shared between threads, with a capacity: inserting into a
// full set waits until another thread erases a value. Used to bound the
// number of requests in flight.

#include <cassert>
#include <cstdint>
#include <memory>
#include <set>

namespace velquor
{
namespace utils
{
namespace details
{

// The mutex and condition variable of a ConcurrentSet. They are Boost.Thread's
// (the wait must be an interruption point), kept out of this header so that
// its users do not compile the thread library.
class SetGuard
{
public:
    SetGuard();
    ~SetGuard();
    SetGuard(const SetGuard&) = delete;
    SetGuard& operator=(const SetGuard&) = delete;

    // Under the lock: waits while `mustWait(context)` holds (an interruption
    // point), then runs `change(context)`; when that returns true, the lock
    // is released and every waiter woken.
    void run(void* context, bool (*mustWait)(void*), bool (*change)(void*));

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace details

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
        Call call{this, &value};
        guard_.run(
            &call,
            [](void* c)
            {
                const ConcurrentSet& set = *static_cast<Call*>(c)->set;
                return set.values_.size() >= set.capacity_;
            },
            [](void* c)
            {
                Call& call = *static_cast<Call*>(c);
                return call.set->values_.insert(*call.value).second;
            });
    }

    void erase(const T& value)
    {
        Call call{this, &value};
        guard_.run(&call, nullptr,
                   [](void* c)
                   {
                       Call& call = *static_cast<Call*>(c);
                       if (call.set->values_.empty())
                           return false;
                       call.set->values_.erase(*call.value);
                       return true;
                   });
    }

private:
    struct Call
    {
        ConcurrentSet* set;
        const T* value;
    };

    std::set<T> values_;
    details::SetGuard guard_;
    const std::uint32_t capacity_;
};

} // namespace utils
} // namespace velquor
