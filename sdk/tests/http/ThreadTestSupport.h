#pragma once

// Small synchronisation helpers for threaded tests. Every wait has a
// generous time-out so that a fault fails the test instead of hanging it.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include <velquor/testkit/Waiting.h>

namespace velquor
{
namespace testkit
{

using testkit::eventually;
using testkit::Gate;

constexpr std::chrono::milliseconds kLongWait = testkit::kDeadline;
// How long a test waits to conclude that something does not happen.
constexpr std::chrono::milliseconds kAbsenceWait(200);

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

} // namespace testkit
} // namespace velquor
