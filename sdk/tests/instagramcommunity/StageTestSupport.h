#pragma once

// Drives a search stage the way its owner does: one continueProcess at a
// time, the next only after the report of the previous one came.

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sys/resource.h>

#include <gtest/gtest.h>

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/system/error_code.hpp>
#include <boost/weak_ptr.hpp>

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

// CPU time the whole process has used so far.
inline std::chrono::microseconds processCpuTime()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return std::chrono::seconds(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           std::chrono::microseconds(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// Waits for the future while the process works: a stage downloading and
// converting on a slow machine (a sanitizer, other work) may take minutes
// for one report, but one that lost its report leaves the process idle. A
// deadline passed with less than a second of CPU used meanwhile (an idle
// engine uses milliseconds) ends the wait.
template <class T> bool waitWhileWorking(std::future<T>& future)
{
    constexpr std::chrono::seconds kWork(1);
    for (auto used = processCpuTime(); future.wait_for(testkit::kDeadline) != std::future_status::ready;)
    {
        const auto now = processCpuTime();
        if (now - used < kWork)
            return false;
        used = now;
    }
    return true;
}

// The reports, each read by `read(result, error, final)`, until a final one
// or `most` of them; a stage that refuses or stays silent fails the test.
template <class Report, class Read>
std::vector<Report> driveStage(SearchAsyncBase& stage, Read read, std::size_t most = 100000)
{
    std::vector<Report> reports;
    while (reports.size() < most)
    {
        auto promise = std::make_shared<std::promise<std::pair<Report, bool>>>();
        auto future = promise->get_future();
        const bool asked = stage.continueProcess(
            [promise, read](const boost::shared_ptr<SearchResult>& result,
                            const boost::system::error_code& error, bool final) {
                promise->set_value({read(result, error, final), final});
            });
        if (!asked || !waitWhileWorking(future))
        {
            ADD_FAILURE() << "no report after " << reports.size();
            break;
        }
        const auto report = future.get();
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
