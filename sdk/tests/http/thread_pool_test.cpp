/*
 * Pins down how thread_pool runs, resizes and ends its workers. Tasks report back through
 * promises, gates and meetings, so the tests wait for events rather than guess at timing. Many
 * tasks capture locals of the test by reference, so a test has to see them finish before those
 * locals go. The last tests cover shutdown: from another thread, from a task of the pool, and by
 * destroying the pool inside its own task.
 */
#include "velquor/thread_pool.h"

#include <atomic>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/thread/exceptions.hpp>
#include <boost/thread/thread.hpp>
#include <gtest/gtest.h>

#include "ThreadTestSupport.h"

namespace velquor
{
namespace
{

using testkit::Gate;
using testkit::Rendezvous;

// Number of non-overlapping occurrences of needle in text.
int countOf(const std::string& text, const std::string& needle)
{
    int count = 0;
    // The needle must not be empty: the search would then find the same position again and never
    // end.
    for (auto pos = text.find(needle); pos != std::string::npos; pos = text.find(needle, pos + needle.size()))
        ++count;
    return count;
}

TEST(ThreadPool, OneWorkerRunsTasksInPostingOrderOffTheCallerThread)
{
    thread_pool pool(1);
    const int kTasks = 200;
    // Needs no lock: the single worker does all the writing, and the test reads after the promise
    // set by the last task.
    std::vector<int> order;
    std::vector<boost::thread::id> ids;
    std::promise<void> done;
    for (int i = 0; i < kTasks; ++i)
    {
        pool.post(
            [&, i]
            {
                order.push_back(i);
                ids.push_back(boost::this_thread::get_id());
                if (i == kTasks - 1)
                    done.set_value();
            });
    }
    ASSERT_EQ(done.get_future().wait_for(testkit::kLongWait), std::future_status::ready);

    ASSERT_EQ(order.size(), static_cast<std::size_t>(kTasks));
    for (int i = 0; i < kTasks; ++i)
        EXPECT_EQ(order[i], i);
    EXPECT_NE(ids.front(), boost::this_thread::get_id());
    for (const auto& id : ids)
        EXPECT_EQ(id, ids.front());
}

TEST(ThreadPool, EscapingExceptionIsReportedOnceAndTheWorkerGoesOn)
{
    struct Case
    {
        const char* name;
        std::function<void()> thrower;
        const char* expectedText;
        bool withHandler;
    };
    const Case cases[] = {
        {"std exception, handler", [] { throw std::runtime_error("task failed: boom"); }, "task failed: boom",
         true},
        {"std exception, no handler", [] { throw std::runtime_error("task failed: boom"); },
         "task failed: boom", false},
        {"not a std exception", [] { throw 42; }, "", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<boost::exception_ptr> reported;
        std::vector<boost::thread::id> reportThreads;
        thread_pool::exception_handler handler;
        if (c.withHandler)
        {
            handler = [&](boost::exception_ptr e)
            {
                reported.push_back(e);
                reportThreads.push_back(boost::this_thread::get_id());
            };
        }

        ::testing::internal::CaptureStderr();
        {
            // One worker: the task after the failing one can only run if the
            // same worker survived.
            thread_pool pool(1, handler);
            std::promise<void> next;
            pool.post(c.thrower);
            pool.post([&] { next.set_value(); });
            // This also waits for the report: a single worker deals with the first task's
            // exception before it takes the second task, so the records read below are complete.
            EXPECT_EQ(next.get_future().wait_for(testkit::kLongWait), std::future_status::ready);
        }
        const std::string err = ::testing::internal::GetCapturedStderr();

        // The message goes to stderr once whether or not a handler is set; the handler does not
        // replace it.
        EXPECT_EQ(countOf(err, "Unexpected exception in working thread: "), 1) << err;
        EXPECT_NE(err.find(c.expectedText), std::string::npos) << err;
        if (!c.withHandler)
            continue;
        ASSERT_EQ(reported.size(), 1u);
        EXPECT_NE(reportThreads.front(), boost::this_thread::get_id());
        ASSERT_TRUE(reported.front());
        if (*c.expectedText != '\0')
        {
            try
            {
                // Rethrowing shows that the handler got the original type. A copy cut down to a
                // base class would end in the catch-all below.
                boost::rethrow_exception(reported.front());
            }
            catch (const std::runtime_error& e)
            {
                EXPECT_STREQ(e.what(), c.expectedText);
            }
            catch (...)
            {
                ADD_FAILURE() << "the handler did not receive the task's std::runtime_error";
            }
        }
    }
}

// Posts n tasks that wait for each other; true when they all met, which
// takes n workers running at once.
bool tasksMeet(thread_pool& pool, int n, std::chrono::milliseconds timeout = testkit::kLongWait)
{
    Rendezvous meeting(n);
    std::vector<std::future<bool>> met;
    for (int i = 0; i < n; ++i)
    {
        // A packaged_task can be moved but not copied; the shared pointer makes the posted lambda
        // copyable.
        auto task = std::make_shared<std::packaged_task<bool()>>([&meeting, timeout]
                                                                 { return meeting.arrive(timeout); });
        met.push_back(task->get_future());
        pool.post([task] { (*task)(); });
    }
    bool all = true;
    // get() stands first so that it runs for each task even after one has failed. The tasks use
    // the meeting in this frame, and returning before all are done would leave them with a
    // dangling reference.
    for (auto& m : met)
        all = m.get() && all;
    return all;
}

TEST(ThreadPool, GrowsToTheRequestedCount)
{
    thread_pool pool(2);
    // Four tasks that wait for each other cannot meet on the two original workers, so the check
    // fails unless two more have started.
    pool.set_threads_count(4);
    EXPECT_TRUE(tasksMeet(pool, 4));
}

TEST(ThreadPool, ShrinkEndsMarkedWorkersOnlyAfterTheirNextTask)
{
    thread_pool pool(3);
    // Marks two of the three workers to leave. The meeting of three below both proves they still
    // serve and gives each of them the task after which it goes.
    pool.set_threads_count(1);

    // Marked workers are idle and stay alive until they finish a task.
    EXPECT_TRUE(tasksMeet(pool, 3));
    // Now the two marked workers have left; one still serves.
    EXPECT_FALSE(tasksMeet(pool, 2, testkit::kAbsenceWait));

    // Growing must start a new worker, since one is left.
    pool.set_threads_count(2);
    EXPECT_TRUE(tasksMeet(pool, 2));
}

TEST(ThreadPool, DisposeDropsQueuedTasksAndOnlyTheFirstCallActs)
{
    // Held by pointer so that the test can destroy the pool midway and look at what became of the
    // queued tasks.
    auto pool = std::make_unique<thread_pool>(1);
    Gate release;
    std::promise<void> started;
    std::atomic<bool> queuedRan(false);
    auto token = std::make_shared<int>(0);

    pool->post(
        [&]
        {
            started.set_value();
            release.wait();
        });
    pool->post([&queuedRan, token] { queuedRan = true; });
    // The worker must be inside the first task before dispose() starts; otherwise that task might
    // be dropped as well.
    started.get_future().wait();

    // Needs a thread of its own: called here, dispose() would block before the gate that frees the
    // worker is opened.
    std::thread disposer([&] { pool->dispose(); });
    // dispose() waits for the running task; let it finish only once the
    // context is stopped, so the queued task must not run.
    EXPECT_TRUE(testkit::eventually([&] { return pool->getIoService().stopped(); }));
    release.open();
    disposer.join();

    pool->dispose();
    pool->post([&queuedRan, token] { queuedRan = true; });
    EXPECT_FALSE(queuedRan);
    // One reference is the local token and two are the queued lambdas, the second of them posted
    // after dispose(): 1 + 2 = 3. Destroying the pool leaves the local one.
    EXPECT_EQ(token.use_count(), 3) << "queued tasks are kept until the pool goes";
    pool.reset();
    EXPECT_FALSE(queuedRan);
    EXPECT_EQ(token.use_count(), 1) << "queued tasks are destroyed with the pool";
}

TEST(ThreadPool, DisposeFromItsOwnTaskFails)
{
    thread_pool pool(2);
    std::promise<std::string> failure;
    pool.post(
        [&]
        {
            try
            {
                // dispose() joins the workers, and the caller is one of them. A thread cannot join
                // itself, so the call throws, and the text travels to the test thread through the
                // promise.
                pool.dispose();
                failure.set_value("no exception");
            }
            catch (const boost::thread_resource_error& e)
            {
                failure.set_value(e.what());
            }
        });
    // Searched for rather than compared, so that further text in the message does not matter.
    EXPECT_NE(failure.get_future().get().find("boost thread: trying joining itself"), std::string::npos);
}

TEST(ThreadPool, DestroyedFromItsOwnTaskFreesItselfOnceTheWorkerHasLeft)
{
    // The handler lives in the pool's state; its probe tells when that state
    // is gone.
    auto probe = std::make_shared<velquor::testkit::DestructionProbe>();
    std::future<void> freed = probe->freed.get_future();
    auto pool = std::make_shared<thread_pool>(1, [probe](boost::exception_ptr) {});
    // Leaves the handler as the sole owner of the probe, so that the probe goes exactly when the
    // handler does. The future had to be taken before this.
    probe.reset();

    std::promise<void> destroyed;
    // Posting signals the context after queuing; let post() return before the
    // pool can go.
    Gate posted;
    pool->post(
        [&]
        {
            posted.wait();
            // The lambda captures the pointer by reference, so this drops the last owner and runs
            // the destructor on the pool's own worker. A captured copy would keep the pool alive
            // through its own task.
            pool.reset();
            destroyed.set_value();
        });
    posted.open();
    // The first wait shows that the destructor returned instead of blocking on its own thread, the
    // second that the state was released afterwards.
    EXPECT_EQ(destroyed.get_future().wait_for(testkit::kLongWait), std::future_status::ready);
    EXPECT_EQ(freed.wait_for(testkit::kLongWait), std::future_status::ready);
}

} // namespace
} // namespace velquor
