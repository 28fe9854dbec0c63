#pragma once

// Waiting in threaded tests. Every wait has the one deadline below, long
// enough never to pass on a loaded machine, so that a fault fails the test
// instead of hanging it.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace velquor
{
namespace testkit
{

// Bounds a wait that should end with an event; a passing test never reaches
// it. Generous, because a loaded sanitized machine moves 50 MB through a
// loopback transfer in well over ten seconds.
constexpr std::chrono::milliseconds kDeadline(30000);

// Closed until the test opens it; waiters pass once it is open.
class Gate
{
public:
    // Notifies under the lock: a waiter that wakes and destroys the gate
    // cannot race the notification.
    void open()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

    // False when the deadline passed with the gate still closed.
    bool wait(std::chrono::milliseconds timeout = kDeadline)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, timeout, [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

// Polls until the condition holds or the deadline passes; for states that
// offer nothing to wait on. A few quick looks, then a look every
// millisecond: a wait of seconds spent yielding keeps a core busy, which two
// tests on a two-core machine take from each other and from the threads they
// wait on.
inline bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout = kDeadline)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (int looks = 0; !condition(); ++looks)
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        if (looks < 64)
            std::this_thread::yield();
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Collects values that callbacks deliver on other threads.
template <class T> class Recorder
{
public:
    // Notifies under the lock, like Gate::open.
    void add(const T& value)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        values_.push_back(value);
        changed_.notify_all();
    }

    void clear()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        values_.clear();
    }

    std::vector<T> values() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return values_;
    }

    // Until `done` holds for the values so far; false when the deadline
    // passed first.
    bool waitUntil(const std::function<bool(const std::vector<T>&)>& done,
                   std::chrono::milliseconds timeout = kDeadline)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return done(values_); });
    }

    // Until at least `count` values arrived.
    bool waitForCount(std::size_t count, std::chrono::milliseconds timeout = kDeadline)
    {
        return waitUntil([count](const std::vector<T>& values) { return values.size() >= count; }, timeout);
    }

    // Until `value` is among the values.
    bool waitFor(const T& value, std::chrono::milliseconds timeout = kDeadline)
    {
        return waitUntil([&value](const std::vector<T>& values)
                         { return std::find(values.begin(), values.end(), value) != values.end(); },
                         timeout);
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<T> values_;
};

} // namespace testkit
} // namespace velquor
