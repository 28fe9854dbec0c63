#pragma once

// Small synchronisation helpers for threaded tests. Every wait has a
// generous time-out so that a fault fails the test instead of hanging it.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

namespace velquor
{
namespace testing
{

constexpr std::chrono::seconds kLongWait(10);
// How long a test waits to conclude that something does not happen.
constexpr std::chrono::milliseconds kAbsenceWait(200);

// Closed until the test opens it; waiters pass once it is open.
class Gate
{
public:
    void open()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }

    bool wait(std::chrono::milliseconds timeout = kLongWait)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, timeout, [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

// arrive() returns true once `parties` threads have arrived, false when the
// time-out passes first.
class Rendezvous
{
public:
    explicit Rendezvous(int parties) : parties_(parties) {}

    bool arrive(std::chrono::milliseconds timeout = kLongWait)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        ++arrived_;
        changed_.notify_all();
        return changed_.wait_for(lock, timeout, [this] { return arrived_ >= parties_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    const int parties_;
    int arrived_ = 0;
};

// Held by something whose lifetime a test watches: tells when it is freed.
struct DestructionProbe
{
    std::promise<void> freed;
    ~DestructionProbe() { freed.set_value(); }
};

// Spins until the condition holds or the time-out passes; for states that
// offer nothing to wait on.
inline bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout = kLongWait)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

} // namespace testing
} // namespace velquor
