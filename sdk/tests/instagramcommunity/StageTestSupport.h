#pragma once

// Drives a search stage the way its owner does: one continueProcess at a
// time, the next only after the report of the previous one came, waiting on
// the engine's clock.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <boost/enable_shared_from_this.hpp>
#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/system/error_code.hpp>
#include <boost/weak_ptr.hpp>

#include <velquor/AsyncContext.h>
#include <velquor/KeyValueMap.h>
#include <velquor/instagramcommunity/accounts/SearchAsyncBase.h>
#include <velquor/instagramcommunity/accounts/SearchResult.h>
#include <velquor/instagramcommunity/core/Core.h>
#include <velquor/testkit/Waiting.h>

namespace velquor
{
namespace instagramcommunity
{
namespace test
{

// A stage may go this long without a report on the engine's own clock:
// longer than the engine's wait for a network reply (30 s) and than any pause
// the tests arm, so a stage idle on a timer or a reply still reports in time.
constexpr std::chrono::seconds kStageQuiet(90);
// One period of that clock: a marker timer run on the engine main thread.
constexpr std::chrono::milliseconds kEngineTick(500);

// The reports, each read by `read(result, error, final)`, until a final one
// or `most` of them. The wait for each report goes by the engine's clock:
// marker timers armed one after another on its main thread. A stage that
// refuses, or that goes kStageQuiet of that clock without a report (idle
// forever, or busy in a loop that never reports), fails the test; so does an
// engine whose main thread runs no marker for testkit::kDeadline after it
// was due (a step spinning or blocked there), at once. However slow the
// machine, a stage working toward its report or waiting on the engine's
// timers or the network passes.
template <class Report, class Read>
std::vector<Report> driveStage(AsyncContext& engine, SearchAsyncBase& stage, Read read,
                               std::size_t most = 100000)
{
    // Shared with the callbacks, which may come after a failed wait.
    struct Wait
    {
        std::mutex mutex;
        std::condition_variable changed;
        boost::optional<std::pair<Report, bool>> report;
        int ticks = 0;
    };
    std::vector<Report> reports;
    while (reports.size() < most)
    {
        const auto wait = std::make_shared<Wait>();
        const bool asked = stage.continueProcess(
            [wait, read](const boost::shared_ptr<SearchResult>& result,
                         const boost::system::error_code& error, bool final)
            {
                std::pair<Report, bool> report{read(result, error, final), final};
                std::lock_guard<std::mutex> lock(wait->mutex);
                wait->report = std::move(report);
                wait->changed.notify_all();
            });
        if (!asked)
        {
            ADD_FAILURE() << "the stage refused to answer after " << reports.size() << " reports";
            break;
        }
        std::string failure;
        std::chrono::milliseconds quiet{0};
        std::unique_lock<std::mutex> lock(wait->mutex);
        for (int seen = 0; !wait->report;)
        {
            if (quiet >= kStageQuiet)
            {
                failure = "no report in " + std::to_string(quiet.count() / 1000) + " s of the engine's time";
                break;
            }
            lock.unlock();
            const auto due = std::chrono::steady_clock::now() + kEngineTick;
            const AsyncTimerPtr tick =
                engine.runAsyncTimeoutWeak(kEngineTick,
                                           [wait]
                                           {
                                               std::lock_guard<std::mutex> lock(wait->mutex);
                                               ++wait->ticks;
                                               wait->changed.notify_all();
                                           });
            lock.lock();
            if (!tick)
            {
                failure = "the engine was disposed";
                break;
            }
            if (!wait->changed.wait_until(lock, due + testkit::kDeadline,
                                          [&] { return wait->report || wait->ticks > seen; }))
            {
                failure = "the engine main thread ran nothing for " +
                          std::to_string(testkit::kDeadline.count() / 1000) +
                          " s after a timer was due: a step spins or blocks there";
                break;
            }
            seen = wait->ticks;
            quiet += kEngineTick;
        }
        if (!wait->report)
        {
            ADD_FAILURE() << "no report after " << reports.size() << ": " << failure;
            break;
        }
        const std::pair<Report, bool> report = *wait->report;
        lock.unlock();
        reports.push_back(report.first);
        if (report.second)
            break;
    }
    return reports;
}

// A stage below the one under test: each request gets the next scripted
// report, on the engine main thread.
class ScriptedStage : public SearchAsyncBase, public boost::enable_shared_from_this<ScriptedStage>
{
public:
    struct Step
    {
        Step(boost::shared_ptr<SearchResult> result, boost::system::error_code error, bool finished,
             std::shared_ptr<testkit::Gate> hold = nullptr)
            : result(std::move(result)), error(error), finished(finished), hold(std::move(hold))
        {
        }

        boost::shared_ptr<SearchResult> result;
        boost::system::error_code error;
        bool finished = false;
        // Answered only once this gate opens.
        std::shared_ptr<testkit::Gate> hold;
    };

    ScriptedStage(const boost::shared_ptr<Core>& core, std::vector<Step> steps)
        : core_(core), steps_(std::move(steps))
    {
    }
    ~ScriptedStage() override
    {
        // The holding thread may drop the last reference to this stage
        // itself (through the callback it carried): it cannot join itself.
        if (holder_.joinable())
        {
            if (holder_.get_id() == std::this_thread::get_id())
                holder_.detach();
            else
                holder_.join();
        }
    }

    // Whether a restart goes back to the first step.
    bool resetOnRestart = true;
    std::atomic<int> asked{0};
    // Answers the stage above has taken (its callback returned).
    const std::shared_ptr<std::atomic<int>> answered = std::make_shared<std::atomic<int>>(0);
    std::atomic<int> restarts{0};
    KeyValueMap applied;

protected:
    void restartImpl() override
    {
        ++restarts;
        if (resetOnRestart)
            next_ = 0;
    }
    bool continueProcessImpl(const Callback& callback) override
    {
        ++asked;
        const boost::shared_ptr<Core> core = core_.lock();
        if (!core || next_ >= steps_.size())
            return false;
        const Step step = steps_[next_++];
        if (step.hold)
        {
            // The step held before has been answered by now.
            if (holder_.joinable())
                holder_.join();
            holder_ = std::thread(
                [weak = core_, callback, step, answered = answered]
                {
                    step.hold->wait();
                    if (const boost::shared_ptr<Core> core = weak.lock())
                        core->runAsync(
                            [callback, step, answered]
                            {
                                callback(step.result, step.error, step.finished);
                                ++*answered;
                            });
                });
            return true;
        }
        core->runAsync(
            [callback, step, answered = answered]
            {
                callback(step.result, step.error, step.finished);
                ++*answered;
            });
        return true;
    }
    void writeStateImpl(KeyValueMap& state) const override
    {
        state.set("scripted.next", std::to_string(next_));
    }
    void applySettingsImpl(const KeyValueMap& settings) override { applied = settings; }

private:
    boost::weak_ptr<Core> core_;
    std::vector<Step> steps_;
    std::size_t next_ = 0;
    std::thread holder_;
};

} // namespace test
} // namespace instagramcommunity
} // namespace velquor
