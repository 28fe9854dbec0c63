/*
 * Checks on which threads AsyncContext runs its tasks, in what order, and what becomes of them
 * when it is disposed. Tasks run on the context's threads, so most results come back through
 * promises, and await() reads them with a time limit so that a lost task fails the test instead of
 * hanging it. The fixture's handler collects exceptions that escape from tasks, and TearDown()
 * disposes the context while the members its handler uses still exist. Several tests give tasks a
 * shared token and count its owners, to see that dropped tasks are destroyed and not only left
 * unrun. The last part covers shared_from_this() through several bases.
 */
#include "velquor/AsyncContext.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/exception/diagnostic_information.hpp>
#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include "velquor/http/HttpApplicationContext.h"

#include "../ThreadTestSupport.h"
#include "FreedProbe.h"

namespace velquor
{
namespace
{

using std::chrono::milliseconds;
using velquor::testkit::eventually;
using velquor::testkit::kLongWait;

// The tests compare whole messages, so both texts must match those the context throws. This one is
// expected while dispose() is still under way, the other once it has finished.
const char kDeadlock[] = "AsyncContext: deadlock detected";
const char kDisposed[] = "AsyncContext: disposed";

template <class T> T await(std::future<T> future)
{
    // get() alone would block for ever on a task that was dropped. An exception stored in the
    // future is passed on to the caller.
    if (future.wait_for(kLongWait) != std::future_status::ready)
        throw std::runtime_error("timed out");
    return future.get();
}

// The message of the runtime error the call throws; "" when it throws none.
std::string runtimeErrorOf(const std::function<void()>& call)
{
    try
    {
        call();
    }
    catch (const std::runtime_error& e)
    {
        // Only runtime errors are turned into text; an exception of another kind goes on to the
        // caller.
        return e.what();
    }
    return "";
}

class AsyncContextTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // Disposing twice does no harm, so tests are free to call dispose() themselves.
        if (context)
            context->dispose();
    }

    std::vector<std::string> errors()
    {
        // The handler writes from the context's threads, so callers get a copy made under the
        // lock.
        std::lock_guard<std::mutex> lock(mutex);
        return errors_;
    }

    std::thread::id workingThreadId()
    {
        std::promise<std::thread::id> id;
        // Works only before dispose(): a dropped task would never set the promise, and await()
        // would throw after its time limit.
        context->runAsync([&] { id.set_value(std::this_thread::get_id()); });
        return await(id.get_future());
    }

    // The order matters: the test of a dispose under way uses getters[1], the working service. The
    // lambdas read context only when called, so it may be declared further down.
    const std::vector<std::pair<const char*, std::function<void()>>> getters = {
        {"getHttpService", [this] { context->getHttpService(); }},
        {"getWorkingService", [this] { context->getWorkingService(); }},
        {"getHttpContext", [this] { context->getHttpContext(); }},
    };

    std::mutex mutex;
    std::vector<std::string> errors_;
    // Declared last, so it is destroyed first: its handler uses the mutex and the list above.
    boost::shared_ptr<AsyncContext> context = boost::make_shared<AsyncContext>(
        [this](boost::exception_ptr e)
        {
            std::lock_guard<std::mutex> lock(mutex);
            errors_.push_back(boost::diagnostic_information(e));
        });
};

TEST_F(AsyncContextTest, RunnersRunOnTheirOwnThreadsInPostingOrder)
{
    std::promise<std::thread::id> viaService;
    // Posted straight to the io_context, so the thread is found without runAsync(), which is then
    // checked against it.
    boost::asio::post(context->getWorkingService(),
                      [&] { viaService.set_value(std::this_thread::get_id()); });
    const std::thread::id working = await(viaService.get_future());

    // Needs no lock, because only tasks on the one working thread touch it; the third hands a copy
    // to the test.
    std::vector<int> order;
    std::promise<std::pair<std::thread::id, std::vector<int>>> ranInOrder;
    context->runAsync([&] { order.push_back(1); });
    context->runAsync([&] { order.push_back(2); });
    context->runAsync([&] { ranInOrder.set_value({std::this_thread::get_id(), order}); });

    std::promise<std::thread::id> processing;
    std::promise<std::thread::id> handedBack;
    context->runProcessing(
        [&]
        {
            processing.set_value(std::this_thread::get_id());
            // A task can be sent back from the processing thread, and it must arrive on the
            // working thread.
            context->runAsync([&] { handedBack.set_value(std::this_thread::get_id()); });
        });

    const auto ran = await(ranInOrder.get_future());
    EXPECT_EQ(ran.first, working);
    EXPECT_EQ(ran.second, (std::vector<int>{1, 2}));
    const std::thread::id processingId = await(processing.get_future());
    EXPECT_NE(processingId, working);
    EXPECT_NE(processingId, std::this_thread::get_id());
    EXPECT_NE(working, std::this_thread::get_id());
    EXPECT_EQ(await(handedBack.get_future()), working);
}

TEST_F(AsyncContextTest, AfterDisposeTasksAreDroppedUnrunAndGettersThrow)
{
    EXPECT_FALSE(context->disposed());
    context->dispose();
    EXPECT_TRUE(context->disposed());
    context->dispose();
    EXPECT_TRUE(context->disposed());

    // Each task below holds a copy, so a count of 1 afterwards proves that no task is still stored
    // anywhere.
    auto token = std::make_shared<int>(0);
    bool ran = false;
    context->runAsync([token, &ran] { ran = true; });
    context->runProcessing([token, &ran] { ran = true; });
    // A timer that was not armed comes back as a null pointer.
    EXPECT_FALSE(context->runAsyncTimeout(std::chrono::nanoseconds(0), [token, &ran] { ran = true; }));
    EXPECT_EQ(token.use_count(), 1) << "a dropped task must be destroyed at once";
    EXPECT_FALSE(ran);

    for (const auto& getter : getters)
    {
        SCOPED_TRACE(getter.first);
        EXPECT_EQ(runtimeErrorOf(getter.second), kDisposed);
    }
    // Dropping a task is no error, and the handler hears nothing of it.
    EXPECT_TRUE(errors().empty());
}

TEST_F(AsyncContextTest, WhileDisposeIsUnderWayRunnersDropAndGettersThrow)
{
    // Each field begins with a value that fails the checks below, so the test cannot pass if the
    // task never ran.
    struct Seen
    {
        bool lockTaken = false;
        std::vector<std::string> getterErrors;
        bool disposed = true;
        bool timerArmed = true;
        bool workingStopped = false;
    } seen;
    bool droppedRan = false;
    bool queuedRan = false;
    std::promise<void> started;

    context->runAsync(
        [&]
        {
            // Fetched before dispose() begins, because the getter throws from then on. The
            // reference stays usable, as dispose() waits for this task.
            boost::asio::io_context& working = context->getWorkingService();
            // From here the task occupies the working thread, so the dispose() started by the test
            // is sure to meet it running.
            started.set_value();
            // dispose() holds the lock exclusively from now until this task
            // ends, since it waits for this thread.
            seen.lockTaken = eventually([&] { return !runtimeErrorOf(getters[1].second).empty(); });
            // A getter that waited for the lock here would never return, since dispose() holds it
            // and waits for this very thread. It has to throw at once.
            for (const auto& getter : getters)
                seen.getterErrors.push_back(runtimeErrorOf(getter.second));
            // The context counts as disposed only when dispose() has finished, so the answer is
            // still false here.
            seen.disposed = context->disposed();
            context->runAsync([&] { droppedRan = true; });
            context->runProcessing([&] { droppedRan = true; });
            seen.timerArmed =
                static_cast<bool>(context->runAsyncTimeout(milliseconds(0), [&] { droppedRan = true; }));
            // Tasks queued before dispose() may still run until it stops
            // this pool; hold the thread until then.
            seen.workingStopped = eventually([&] { return working.stopped(); });
        });
    // Queued behind the long task. That task ends only after the pool has stopped, so this one
    // must never run.
    context->runAsync([&] { queuedRan = true; });
    await(started.get_future());

    std::thread disposer([&] { context->dispose(); });
    // dispose() has waited for the task, so after the join its results can be read without a lock.
    disposer.join();

    EXPECT_TRUE(seen.lockTaken);
    EXPECT_TRUE(seen.workingStopped);
    EXPECT_EQ(seen.getterErrors, std::vector<std::string>(getters.size(), kDeadlock));
    EXPECT_FALSE(seen.disposed);
    EXPECT_FALSE(seen.timerArmed);
    EXPECT_FALSE(droppedRan);
    EXPECT_FALSE(queuedRan);
    EXPECT_TRUE(context->disposed());
}

TEST_F(AsyncContextTest, DisposeCancelsDelayedTasks)
{
    auto token = std::make_shared<int>(0);
    bool ran = false;
    // An hour is far longer than the test lasts, so the task could end only through dispose().
    const AsyncTimerPtr timer =
        context->runAsyncTimeout(std::chrono::hours(1), [token, &ran] { ran = true; });
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(context.use_count(), 2) << "the pending wait holds the context";

    context->dispose();

    // The cancelled wait must have let go of both the context and its task by the time dispose()
    // returns.
    EXPECT_EQ(context.use_count(), 1);
    EXPECT_EQ(token.use_count(), 1);
    EXPECT_FALSE(ran);
    // The timer object may outlive its wait, and cancelling it then does nothing.
    timer->cancel();
}

TEST_F(AsyncContextTest, DelayedTasksRunOnTheWorkingThreadAfterTheirDelay)
{
    const milliseconds delay(20);
    const std::thread::id working = workingThreadId();
    struct Case
    {
        const char* unit;
        std::function<AsyncTimerPtr(std::function<void()>)> arm;
    };
    // The same delay is given in four duration types; 0.02 seconds are the 20 ms of the others.
    const Case cases[] = {
        {"nanoseconds", [&](std::function<void()> t)
         { return context->runAsyncTimeout(std::chrono::nanoseconds(delay), t); }},
        {"microseconds", [&](std::function<void()> t)
         { return context->runAsyncTimeout(std::chrono::microseconds(delay), t); }},
        {"milliseconds", [&](std::function<void()> t) { return context->runAsyncTimeout(delay, t); }},
        {"fractional seconds", [&](std::function<void()> t)
         { return context->runAsyncTimeout(std::chrono::duration<double>(0.02), t); }},
    };

    // Taken before the timers are armed, so a correct delay can never measure as too short. Only
    // the lower bound is checked, as a busy machine may run a task late.
    const auto start = std::chrono::steady_clock::now();
    // Sized once and never grown, because the tasks refer to its elements while they wait.
    std::vector<std::promise<std::pair<std::thread::id, std::chrono::steady_clock::time_point>>> ran(
        std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i)
        ASSERT_TRUE(cases[i].arm(
            [&ran, i] {
                ran[i].set_value({std::this_thread::get_id(), std::chrono::steady_clock::now()});
            }));

    for (std::size_t i = 0; i < std::size(cases); ++i)
    {
        SCOPED_TRACE(cases[i].unit);
        const auto result = await(ran[i].get_future());
        EXPECT_EQ(result.first, working);
        EXPECT_GE(result.second - start, delay);
    }
}

TEST_F(AsyncContextTest, AZeroDelayRunsAsANewTaskBehindThoseQueued)
{
    std::vector<std::string> order;
    std::promise<std::vector<std::string>> done;
    context->runAsync(
        [&]
        {
            // Armed from within a task, so the working thread is busy until both new tasks are in
            // place. Otherwise the delayed one might run before the other had been posted.
            context->runAsyncTimeout(std::chrono::nanoseconds(0),
                                     [&]
                                     {
                                         order.push_back("delayed");
                                         done.set_value(order);
                                     });
            // Posted after the timer was armed, yet expected to run first: a zero delay neither
            // runs its task on the spot nor puts it ahead of this one.
            context->runAsync([&] { order.push_back("queued"); });
            order.push_back("arming task");
        });
    EXPECT_EQ(await(done.get_future()), (std::vector<std::string>{"arming task", "queued", "delayed"}));
}

TEST_F(AsyncContextTest, ACancelledTimerNeverRunsItsTask)
{
    bool cancelledRan = false;
    const AsyncTimerPtr cancelled = context->runAsyncTimeout(milliseconds(50), [&] { cancelledRan = true; });
    ASSERT_TRUE(cancelled);
    cancelled->cancel();
    // Due after the cancelled one: by then it would have run.
    std::promise<bool> later;
    // Due at 150 ms against 50 ms. It reads the flag on the working thread, the same one that
    // would have set it, so no lock is needed.
    context->runAsyncTimeout(milliseconds(150), [&] { later.set_value(cancelledRan); });
    EXPECT_FALSE(await(later.get_future()));
    cancelled->cancel();
}

TEST_F(AsyncContextTest, ExceptionsEscapingTasksReachTheHandlerAndThePoolGoesOn)
{
    const std::pair<const char*, std::function<void(std::function<void()>)>> runners[] = {
        {"runAsync", [&](std::function<void()> t) { context->runAsync(t); }},
        {"runProcessing", [&](std::function<void()> t) { context->runProcessing(t); }},
    };
    ::testing::internal::CaptureStderr();
    for (const auto& runner : runners)
    {
        SCOPED_TRACE(runner.first);
        // Errors from the first runner stay in the list, so each round looks only for one more
        // than before.
        const std::size_t before = errors().size();
        std::promise<void> next;
        runner.second([] { throw std::runtime_error("task failed"); });
        // Posted behind the failing task: it shows that the thread survived, and that the handler
        // has already been called when the count is checked.
        runner.second([&] { next.set_value(); });
        await(next.get_future());
        const auto reported = errors();
        ASSERT_EQ(reported.size(), before + 1);
        // The handler stores the full diagnostic text, so the message is searched for within it.
        EXPECT_NE(reported.back().find("task failed"), std::string::npos) << reported.back();
    }
    ::testing::internal::GetCapturedStderr();
}

TEST(AsyncContext, ArmingATimerOnAnUnownedContextThrowsAndReleasesTheLock)
{
    AsyncContext context{AsyncContext::ExceptionHandler()};
    // The context lives on the stack and no shared pointer owns it, so there is no reference for
    // the wait to hold.
    EXPECT_THROW(context.runAsyncTimeout(milliseconds(1), [] {}), boost::bad_weak_ptr);

    std::promise<void> ran;
    context.runAsync([&] { ran.set_value(); });
    await(ran.get_future());
    // dispose() needs the lock exclusively, so it would hang here if the failed call had left it
    // held.
    context.dispose();
    EXPECT_TRUE(context.disposed());
}

TEST(AsyncContext, AWaitHoldingTheLastReferenceEndsTheContextCleanly)
{
    auto probe = std::make_shared<velquor::testkit::FreedProbe>();
    std::future<void> freed = probe->freed.get_future();
    auto context = boost::make_shared<AsyncContext>([probe](boost::exception_ptr) {});
    // From now on only the context's handler holds the probe, which is therefore freed together
    // with the last copy of the handler.
    probe.reset();

    // The wait holds its own reference, so the reset below normally does not end the context.
    ASSERT_TRUE(context->runAsyncTimeout(milliseconds(1), [] {}));
    ::testing::internal::CaptureStdout();
    context.reset();
    // Destroyed on its own working thread once the wait completes; every
    // thread and part is gone once the handler's copies are.
    EXPECT_EQ(freed.wait_for(kLongWait), std::future_status::ready);
    ::testing::internal::GetCapturedStdout();
}

TEST_F(AsyncContextTest, DisposeCompletesWhileOtherThreadsKeepPosting)
{
    auto token = std::make_shared<int>(0);
    std::atomic<int> ran{0};
    std::atomic<bool> posting{true};
    std::vector<std::thread> posters;
    // Each poster keeps its own copy of the token until its thread has ended, so the count at the
    // end is right only after the joins.
    for (int i = 0; i < 3; ++i)
        posters.emplace_back(
            [&, token]
            {
                // The posters go on after dispose() has returned, so the drop of late tasks is
                // tested as well as the change itself.
                while (posting)
                {
                    context->runAsync([token, &ran] { ++ran; });
                    context->runProcessing([token, &ran] { ++ran; });
                    context->runAsyncTimeout(std::chrono::nanoseconds(0), [token, &ran] { ++ran; });
                    // A getter may succeed, meet a dispose under way or come after it, depending
                    // on the moment; no other answer is allowed.
                    const std::string error = runtimeErrorOf([&] { context->getWorkingService(); });
                    EXPECT_TRUE(error.empty() || error == kDeadlock || error == kDisposed) << error;
                }
            });
    // Waits until the threads are busy, so dispose() has to deal with running and queued tasks.
    EXPECT_TRUE(eventually([&] { return ran > 100; }));

    context->dispose();
    // Taken while the posters are still at work; if a later task ran, the two counts would differ
    // after the joins.
    const int ranByDispose = ran;
    EXPECT_TRUE(context->disposed());
    posting = false;
    for (std::thread& t : posters)
        t.join();

    EXPECT_EQ(ran, ranByDispose) << "nothing runs after dispose";
    EXPECT_EQ(token.use_count(), 1) << "every task copy is run or destroyed";
}

// --- shared-from-this through several bases -----------------------------------------

struct Engine : AsyncContext, inheritable_enable_shared_from_this<Engine>
{
    using inheritable_enable_shared_from_this<Engine>::shared_from_this;
    Engine() : AsyncContext(ExceptionHandler()) {}
    // Disposing here, and not only in the base, ends the tasks while the Engine part still exists.
    ~Engine() override { dispose(); }
};

struct Derived;
// Names Derived as the type of its self reference without being one itself, so an object of just
// this type has no valid answer to give.
struct NotDerived : inheritable_enable_shared_from_this<Derived>
{
};
struct Derived : NotDerived
{
};

TEST(InheritableEnableSharedFromThis, EveryBaseSharesOneSelfReference)
{
    const auto engine = boost::make_shared<Engine>();
    const boost::shared_ptr<Engine> asEngine = engine->shared_from_this();
    // Called through the base, this uses the version that belongs to AsyncContext, which must lead
    // to the same owner.
    const boost::shared_ptr<AsyncContext> asContext = static_cast<AsyncContext&>(*engine).shared_from_this();
    EXPECT_EQ(asEngine, engine);
    EXPECT_EQ(asContext.get(), static_cast<AsyncContext*>(engine.get()));
    // The three are engine, asEngine and asContext; a second, separate self reference would not
    // add to this count.
    EXPECT_EQ(engine.use_count(), 3);

    Engine unowned;
    EXPECT_THROW(unowned.shared_from_this(), boost::bad_weak_ptr);
    EXPECT_THROW(static_cast<AsyncContext&>(unowned).shared_from_this(), boost::bad_weak_ptr);

    // The object is owned but is not a Derived, so the result is an empty pointer, neither an
    // exception nor a wrong cast.
    EXPECT_FALSE(boost::make_shared<NotDerived>()->shared_from_this());
    const auto derived = boost::make_shared<Derived>();
    EXPECT_EQ(derived->shared_from_this(), derived);
}

} // namespace
} // namespace velquor
